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
class QUrl;
class QWidget;
class ContentLayoutProvider;
class SchemeForDownload;
struct PreferredPanelsStatus;
enum class PanelType;
class SecretStore;
class GestureProp;
class SchemeTree;
enum class Gesture;
enum class GestureDirection;
enum class GestureType;

// ARGB colour as the desktop and the themes give it (0xAARRGGBB).
using Argb = quint32;

// The application-wide helper: holds the preference store and the secret store, and carries
// helper operations of several areas. Each operation is defined next to the code it serves.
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

    std::optional<QDateTime> lastAuthCheckTime;

    // Name lookups of the scheme records (models/scheme.cpp).
    static Gesture getGestureByName(const QString& name);
    static GestureType getGestureTypeByName(const QString& name);
    static GestureDirection getGestureDirectionByName(const std::optional<QString>& name);
    static std::optional<QString>
    getGestureDirectionName(std::optional<GestureDirection> direction);

    // The first free combination of a tree as a new built-in binding, or nothing when the tree
    // is full (models/scheme_tree.cpp).
    static std::shared_ptr<GestureProp> getNextAvailableGestureProp(const SchemeTree& tree);

    // The desktop's gesture file text for the bindings (utils/apply_scheme_linux.cpp).
    static QByteArray
    transGesturePropsToConfig(const std::vector<std::shared_ptr<GestureProp>>& gestures);

    // The desktop's "qt-active-color" text ("r,g,b,a" 16-bit channels) as a colour; absent for
    // absent text or a text without exactly four parts; throws when a part is not an integer
    // (utils/desktop_settings.cpp).
    static std::optional<Argb> parseQtActiveColor(const std::optional<QString>& text);

    // Opens a link with the desktop's handler (UrlOpener); throws std::runtime_error
    // "Could not launch <href>" when nothing can open it (utils/helper_ui.cpp).
    static void launchURL(const QUrl& href);

    // The side panels that suit a window width (models/content_layout.cpp).
    static PreferredPanelsStatus getPreferredPanelsStatus(int width);
    // Opens the panel for the width of context's window: below 1460 the other side panel closes,
    // from 1460 on it keeps its state (utils/helper_layout_ui.cpp).
    static void openPanel(QWidget* context, PanelType panel, ContentLayoutProvider& layout);
    // Hands a downloaded scheme to the local scheme manager, which stores it as a new local
    // scheme; nothing happens while no manager exists (pages/local_manager.cpp).
    static void handleDownloadScheme(QObject* context, const SchemeForDownload& scheme);

private:
    H();
    struct Private;
    std::unique_ptr<Private> d;
};
