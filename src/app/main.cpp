#include "constants.h"
#include "extensions/shared_preferences_extenstion.h"
#include "markdown_renderer/md_image_loader.h"
#include "models/configs.h"
#include "models/content_layout.h"
#include "pages/content.h"
#include "pages/home.h"
#include "pages/my_app.h"
#include "utils/alert_platform.h"
#include "utils/helper.h"
#include "utils/init_linux.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/package_info.h"
#include "utils/secret_store.h"
#include "utils/warm_up.h"
#include "utils/window_geometry.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int tokenReadFallbackMs = 1000;

// Saves what the screen shows of the window once the page has settled: the cross-fade over and
// the description's pictures in (however slow the machine or the web), laid out and painted anew.
void grabWhenSettled(MyApp& root, const QString& path) {
    if (!root.isHomePageUncovered()) {
        QObject::connect(
            &root, &MyApp::homePageUncovered, &root, [&root, path] { grabWhenSettled(root, path); },
            Qt::SingleShotConnection);
        return;
    }
    // The side the right-hand panel shows depends on the token, read after the first frame.
    SecretStore& secrets = H::instance().secretStore();
    if (!secrets.isLoaded(PreferenceKeys::userAccessToken)) {
        secrets.whenLoaded(PreferenceKeys::userAccessToken, [&root, path] {
            QTimer::singleShot(100, &root, [&root, path] { grabWhenSettled(root, path); });
        });
        return;
    }
    MdImageLoader& pictures = MdImageLoader::instance();
    if (!pictures.isIdle()) {
        QObject::connect(
            &pictures, &MdImageLoader::idle, &root, [&root, path] { grabWhenSettled(root, path); },
            Qt::SingleShotConnection);
        return;
    }
    QTimer::singleShot(0, &root, [&root, path] {
        QCoreApplication::sendPostedEvents();
        root.repaint();
        root.screen()->grabWindow(root.winId()).save(path);
        QCoreApplication::quit();
    });
}

// Opt-in hooks for measuring start-up and taking screenshots: quit once the main page has been
// painted (saying so on standard output, for the start-up benchmark to time), optionally saving
// what the screen shows of the window first.
void installFirstFrameHooks(MyApp& root) {
    const bool quit = qEnvironmentVariableIsSet("SWIPELOOM_QUIT_AFTER_FIRST_FRAME");
    const QString screenshot = qEnvironmentVariable("SWIPELOOM_SCREENSHOT");
    if (!quit && screenshot.isEmpty()) {
        return;
    }
    QObject::connect(&root, &MyApp::homePagePainted, &root, [&root, screenshot] {
        if (screenshot.isEmpty()) {
            std::fputs("first frame\n", stdout);
            std::fflush(stdout);
            QCoreApplication::quit();
            return;
        }
        // A screenshot of the right-hand panel ("market" or "me" for its two sides) opens it as
        // its buttons would, once the window has its size (an earlier resize would close it
        // again), and lets it slide in.
        const QString panel = qEnvironmentVariable("SWIPELOOM_SCREENSHOT_PANEL");
        if (panel == u"market"_s || panel == u"me"_s) {
            ContentLayoutProvider& layout = root.homePage()->content()->contentLayoutProvider();
            layout.openPanel(PanelType::market_or_me, root.width());
            layout.setProps({.currentIsMarket = panel == u"market"_s});
            QTimer::singleShot(1000, &root,
                               [&root, screenshot] { grabWhenSettled(root, screenshot); });
            return;
        }
        grabWhenSettled(root, screenshot);
    });
}

// --version and --help answer before anything else starts, so that they work without a display
// or a desktop session. Every other argument is left to Qt (-platform, -style and the like).
std::optional<int> answerInformationalOption(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts(qPrintable(PackageInfo::versionLine(u"swipeloom"_s)));
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(
                "Usage: swipeloom [--version] [--help]\n"
                "\n"
                "Manages the touchpad gesture schemes of the DDE desktop: edit schemes, apply\n"
                "one, share them through the scheme market. The window takes no arguments\n"
                "of its own besides these two; Qt's options (-platform NAME, ...) apply.\n"
                "The same schemes are reachable from a terminal with swipeloom-cli.\n",
                stdout);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = answerInformationalOption(argc, argv)) {
        return *status;
    }
    const std::jthread sharedData = WarmUp::loadSharedData();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"swipeloom"_s);
    QGuiApplication::setApplicationDisplayName(QString());
    QGuiApplication::setDesktopFileName(PackageInfo::desktopId());
    InitLinux::recordPlatformBrightness();
    Notificator::setAlertImpl(std::make_shared<AlertImplQt>());
    Notificator::setToastImpl(std::make_shared<ToastImplQt>());

    std::unique_ptr<MyApp> root;
    Localization::instance().init();
    // Declared after the application object, so that it is joined before the object goes.
    const std::jthread fonts = WarmUp::loadFonts();
    H::instance().initSharedPreference([&root] {
        const int language =
            SharedPreferencesExtenstion::readInt(H::instance().sp(), PreferenceKeys::userLanguage)
                .value_or(0);
        const SupportedLocale locale =
            Constants::localeAt(language).value_or(SupportedLocale::zh_CN);
        WarmUp::start([&root, locale] {
            root = std::make_unique<MyApp>();
            root->setWindowTitle(
                Localization::rawLookup(Constants::localeName(locale), u"app_name"_s));
            root->setMinimumSize(800, 600);
            WindowGeometry::attach(*root, H::instance().sp());
            installFirstFrameHooks(*root);
            // The token is read once the window is up: a slow or locked secret store must not
            // hold the first frame back, and until the page has faded in far enough to be seen
            // the token changes nothing visible. Should no frame come, a timer starts the read.
            QObject::connect(root.get(), &MyApp::homePagePainted, root.get(),
                             [] { H::instance().loadAccessToken(); });
            // The title bar and task switcher take the icon from the window; reading and
            // rendering it waits for the first frame too. The installed theme icon comes
            // first, the built-in copy serves runs from the build folder.
            QObject::connect(
                root.get(), &MyApp::homePagePainted, root.get(),
                [] {
                    QGuiApplication::setWindowIcon(QIcon::fromTheme(
                        PackageInfo::desktopId(), QIcon(u":/icons/swipeloom.svg"_s)));
                },
                Qt::SingleShotConnection);
            QTimer::singleShot(tokenReadFallbackMs, root.get(),
                               [] { H::instance().loadAccessToken(); });
            // The root has queued its start-up work (the desktop's brightness); showing the
            // window after it lets the first frame already carry the main page instead of the
            // placeholder.
            QMetaObject::invokeMethod(root.get(), &QWidget::show, Qt::QueuedConnection);
        });
    });
    return app.exec();
}
