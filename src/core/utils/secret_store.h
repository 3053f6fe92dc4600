#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace QKeychain {
class Job;
}

// The desktop's secret store (Secret Service) for credentials, with an in-memory cache that
// every read is served from. Each entry is read from the service once; writes and removals go
// to the cache at once and to the service in the background.
//
// Without a reachable Secret Service the values live in memory for this session only: nothing
// is ever written to a plain file as a substitute.
class SecretStore : public QObject {
    Q_OBJECT
public:
    // The service name the entries are filed under.
    static QString serviceName();

    explicit SecretStore(QObject* parent = nullptr);
    ~SecretStore() override;

    // Reads the entry into the cache unless that was done (or is under way) already; done then
    // runs on the event loop, whether the read found a value, found none or failed.
    void load(const QString& key, std::function<void()> done);
    // Runs done once the entry's read has ended (at once, from the event loop, when it has),
    // without starting that read: for work that must not bring the read forward.
    void whenLoaded(const QString& key, std::function<void()> done);
    bool isLoaded(const QString& key) const;
    // True while the entry's read is under way.
    bool isLoading(const QString& key) const;

    // The cached value; absent when there is none or it was never loaded.
    std::optional<QString> value(const QString& key) const;
    // Caches the text and stores it in the Secret Service, unless the cache holds that text.
    // True when the value changed.
    bool write(const QString& key, const QString& text);
    // Forgets the value and deletes the entry from the Secret Service. Nothing happens when the
    // cache holds no value, so an entry that could not be read is never deleted blindly.
    bool remove(const QString& key);

    // True once the Secret Service proved unreachable; from then on only the cache is used.
    bool sessionOnly() const { return m_sessionOnly; }
    // Reads, writes and removals still waiting for the Secret Service.
    int pendingOperations() const { return m_pending; }

Q_SIGNALS:
    // A read, write or removal ended (ok is false when the Secret Service reported an error,
    // not for a missing entry).
    void operationFinished(const QString& key, bool ok);

private:
    struct Entry {
        std::optional<QString> value;
        bool loaded = false;
        bool loading = false;
        // Set when the value changed while its read was under way; the read's answer is stale.
        bool changedWhileLoading = false;
        std::vector<std::function<void()>> waiting;
    };

    void start(QKeychain::Job* job);
    // Reports a failed job; a Secret Service out of reach switches to the memory-only mode.
    void handleFailure(const QKeychain::Job& job, const QString& operation, const QString& key);
    void finishLoad(const QString& key);

    QHash<QString, Entry> m_entries;
    bool m_sessionOnly = false;
    int m_pending = 0;
};
