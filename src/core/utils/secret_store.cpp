#include "utils/secret_store.h"

#include "extensions/sout_extension.h"
#include "utils/guard.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

// The notice about the memory-only fallback is printed once per process, however many stores
// or operations run into it.
bool g_sessionOnlyNoticePrinted = false;

// Whether a failed job means that no Secret Service can be reached at all (as opposed to an
// entry that is missing or a collection that refuses access). libsecret reports transport
// problems as generic errors, so the bus is asked directly whether anyone provides the service.
bool secretServiceUnreachable(const QKeychain::Job& job) {
    // Only OtherError is ambiguous and needs the checks below. Errors such as a missing entry or
    // denied access come from a service that answered, so they must not switch the store to memory
    // only.
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
        return true;
    case QKeychain::OtherError:
        break;
    default:
        return false;
    }
    const QString message = job.errorString();
    if (message.contains(u"org.freedesktop.DBus.Error"_s) ||
        message.contains(u"D-Bus"_s, Qt::CaseInsensitive) ||
        message.contains(u"DBus"_s, Qt::CaseInsensitive)) {
        return true;
    }
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return true;
    }
    const QString service = u"org.freedesktop.secrets"_s;
    if (bus.interface()->isServiceRegistered(service).value()) {
        return false;
    }
    // A service that is not running but that the bus can start on demand still counts as
    // reachable.
    return !bus.interface()->activatableServiceNames().value().contains(service);
}

} // namespace

QString SecretStore::serviceName() {
    return u"swipeloom"_s;
}

SecretStore::SecretStore(QObject* parent)
    : QObject(parent) {}

SecretStore::~SecretStore() = default;

void SecretStore::whenLoaded(const QString& key, std::function<void()> done) {
    Entry& entry = m_entries[key];
    entry.waiting.push_back(std::move(done));
    if (entry.loaded || m_sessionOnly) {
        entry.loaded = true;
        finishLoad(key);
    }
}

void SecretStore::load(const QString& key, std::function<void()> done) {
    // Creates the entry when the key is new. Callers that arrive during a running read join its
    // waiting list, so one job serves them all.
    Entry& entry = m_entries[key];
    if (done) {
        entry.waiting.push_back(std::move(done));
    }
    if (entry.loading) {
        return;
    }
    if (entry.loaded || m_sessionOnly) {
        // In session-only mode there is nothing to read, so whatever the map holds, possibly no
        // value, counts as the loaded state.
        entry.loaded = true;
        finishLoad(key);
        return;
    }
    entry.loading = true;
    auto* job = new QKeychain::ReadPasswordJob(serviceName(), this);
    job->setKey(key);
    // Using this as the context drops the connection when the store is destroyed, so the handler
    // cannot run on a dead object.
    connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* finished) {
        --m_pending;
        const auto* read = static_cast<QKeychain::ReadPasswordJob*>(finished);
        Entry& current = m_entries[key];
        bool ok = true;
        // A write() or remove() made during the read is newer than what the job brings back, so
        // the result is then discarded.
        if (!current.changedWhileLoading) {
            if (read->error() == QKeychain::NoError) {
                current.value = read->textData();
            } else {
                current.value.reset();
            }
        }
        // A key that was never stored is a normal outcome: the entry ends up loaded without a
        // value, and ok stays true.
        if (read->error() != QKeychain::NoError && read->error() != QKeychain::EntryNotFound) {
            ok = false;
            handleFailure(*read, u"read"_s, key);
        }
        // The flags are settled before the signal goes out, so a listener sees isLoading() false
        // and isLoaded() true.
        current.loading = false;
        current.loaded = true;
        current.changedWhileLoading = false;
        finishLoad(key);
        Q_EMIT operationFinished(key, ok);
    });
    start(job);
}

bool SecretStore::isLoading(const QString& key) const {
    const auto it = m_entries.constFind(key);
    return it != m_entries.cend() && it->loading;
}

bool SecretStore::isLoaded(const QString& key) const {
    const auto it = m_entries.constFind(key);
    return it != m_entries.constEnd() && it->loaded;
}

std::optional<QString> SecretStore::value(const QString& key) const {
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd()) {
        return std::nullopt;
    }
    return it->value;
}

// Returns whether the remembered value changed, not whether it was saved; the outcome of the save
// arrives with operationFinished. If the save fails, the new value stays in memory.
bool SecretStore::write(const QString& key, const QString& text) {
    Entry& entry = m_entries[key];
    // An absent value differs from an empty string, so writing "" to a new key still counts as a
    // change.
    if (entry.value == text) {
        return false;
    }
    entry.value = text;
    if (entry.loading) {
        entry.changedWhileLoading = true;
    }
    if (m_sessionOnly) {
        return true;
    }
    auto* job = new QKeychain::WritePasswordJob(serviceName(), this);
    job->setKey(key);
    job->setTextData(text);
    connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* finished) {
        --m_pending;
        const bool ok = finished->error() == QKeychain::NoError;
        if (!ok) {
            handleFailure(*finished, u"write"_s, key);
        }
        Q_EMIT operationFinished(key, ok);
    });
    start(job);
    return true;
}

bool SecretStore::remove(const QString& key) {
    const auto it = m_entries.find(key);
    // An entry without a value has nothing to remove, unless a read is under way that may still
    // bring one. A key that was never loaded or written therefore returns false and starts no job.
    if (it == m_entries.end() || (!it->value && !it->loading)) {
        return false;
    }
    it->value.reset();
    if (it->loading) {
        it->changedWhileLoading = true;
    }
    if (m_sessionOnly) {
        return true;
    }
    auto* job = new QKeychain::DeletePasswordJob(serviceName(), this);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, key](QKeychain::Job* finished) {
        --m_pending;
        // An entry that is already gone from the keyring is the state the caller wanted, so it
        // counts as success.
        const bool ok = finished->error() == QKeychain::NoError ||
                        finished->error() == QKeychain::EntryNotFound;
        if (!ok) {
            handleFailure(*finished, u"removal"_s, key);
        }
        Q_EMIT operationFinished(key, ok);
    });
    start(job);
    return true;
}

void SecretStore::start(QKeychain::Job* job) {
    // A token must never end up in a plain file, not even when the Secret Service is missing.
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    // Raised once per started job and lowered first thing in that job's finished handler; a new
    // kind of job must do the same to keep the count balanced.
    ++m_pending;
    job->start();
}

void SecretStore::handleFailure(const QKeychain::Job& job, const QString& operation,
                                const QString& key) {
    if (secretServiceUnreachable(job)) {
        // Nothing in this file clears the flag, so the store stays in memory-only mode even if a
        // service appears later.
        m_sessionOnly = true;
        if (!g_sessionOnlyNoticePrinted) {
            g_sessionOnlyNoticePrinted = true;
            SoutExtension::sout(u"No Secret Service reachable ("_s + job.errorString() +
                                u"); credentials are kept in memory for this session only"_s);
        }
        return;
    }
    SoutExtension::sout(u"Secret store "_s + operation + u" of "_s + key + u" failed: "_s +
                        job.errorString());
}

void SecretStore::finishLoad(const QString& key) {
    std::vector<std::function<void()>> waiting;
    // The list is taken out before anything is queued, so each callback runs once and a callback
    // that calls load() again joins a fresh list.
    waiting.swap(m_entries[key].waiting);
    for (auto& callback : waiting) {
        // Queued delivery means a callback runs from the event loop and not inside load(), even
        // when the value was already there. Calls still queued when the store is destroyed are
        // dropped.
        QMetaObject::invokeMethod(
            this,
            [callback = std::move(callback)] {
                Guard::run("Reading the secret store", [&] { callback(); });
            },
            Qt::QueuedConnection);
    }
}
