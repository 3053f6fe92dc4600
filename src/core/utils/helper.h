#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSettings;
class QObject;
class SecretStore;

// What the whole application shares: the preference store, the secret store and the root's UI
// context. Helpers of single areas live with the classes they serve.
class H {
public:
    static H& instance();

    H(const H&) = delete;
    H& operator=(const H&) = delete;
    ~H();

    // Opens the preference store (Paths::preferencesFile), then calls done on the event loop.
    // Must complete before anything reads sp().
    void initSharedPreference(std::function<void()> done);
    // Starts reading the access token from the secret store (once; later calls do nothing new).
    // Nothing waits for it: holders made before it ends take the token when it arrives.
    void loadAccessToken();
    // Only the preference store, synchronously: for programs that never touch the token.
    void openPreferenceStore();
    // The preference store; reading it before initSharedPreference completed is a programming
    // error (asserted).
    QSettings& sp() const;
    SecretStore& secretStore() const;

    // The root's UI context (a widget in the window), for whoever needs one without having it.
    void initTopContext(QObject* context);
    QObject* topContext() const;
    bool hasTopContext() const;

    std::optional<QDateTime> lastAuthCheckTime;

private:
    H();
    struct Private;
    std::unique_ptr<Private> d;
};
