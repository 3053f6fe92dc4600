/*
 * Holds the application's shared services in one object, created on first use. The secret store
 * exists from construction, but the preference store has to be opened and the UI context set
 * before their getters are called.
 */
#include "utils/helper.h"

#include "models/configs.h"
#include "utils/file_io.h"
#include "utils/guard.h"
#include "utils/paths.h"
#include "utils/secret_store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTimer>

struct H::Private {
    std::unique_ptr<QSettings> sp;
    std::unique_ptr<SecretStore> secretStore = std::make_unique<SecretStore>();
    // Becomes null by itself when the context is destroyed. The separate flag remembers that one
    // was set, so topContext() then returns null instead of asserting.
    QPointer<QObject> topContext;
    bool topContextSet = false;
};

H& H::instance() {
    static H h;
    return h;
}

H::H()
    : d(std::make_unique<Private>()) {}

H::~H() = default;

void H::openPreferenceStore() {
    // Saves of the file that were cut short leave their temporary file beside it.
    FileIo::removeInterruptedWriteLeftovers(Paths::preferencesFile());
    d->sp = std::make_unique<QSettings>(Paths::preferencesFile(), QSettings::IniFormat);
}

void H::initSharedPreference(std::function<void()> done) {
    openPreferenceStore();
    // The store is already open here; the zero timer only defers done until the caller has
    // returned to the event loop.
    QTimer::singleShot(0, qApp, [done = std::move(done)] {
        if (done) {
            Guard::run("Opening the preferences", done);
        }
    });
}

void H::loadAccessToken() {
    d->secretStore->load(PreferenceKeys::userAccessToken, {});
}

QSettings& H::sp() const {
    Q_ASSERT_X(d->sp, "H::sp", "the preference store is read before initSharedPreference");
    return *d->sp;
}

SecretStore& H::secretStore() const {
    return *d->secretStore;
}

void H::initTopContext(QObject* context) {
    d->topContext = context;
    d->topContextSet = true;
}

QObject* H::topContext() const {
    Q_ASSERT_X(d->topContextSet, "H::topContext", "the UI context is read before initTopContext");
    return d->topContext.data();
}

bool H::hasTopContext() const {
    return d->topContextSet && d->topContext;
}
