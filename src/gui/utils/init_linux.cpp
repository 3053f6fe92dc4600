/*
 * Decides at window start whether the desktop is dark, and passes that and the accent colour to
 * the settings object. The functions share one process-wide State. recordPlatformBrightness() and
 * setUpdateCheck() have to come before the first initEvents(), which takes an unrecorded
 * brightness as not dark. Unless the platform is dark, the desktop settings are read there and
 * then followed through their changed signal.
 */
#include "utils/init_linux.h"

#include "extensions/sout_extension.h"
#include "models/settings.h"
#include "utils/desktop_settings.h"
#include "utils/helper.h"
#include "utils/simple_throttle.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

struct State {
    std::optional<bool> platformDark;
    std::unique_ptr<DesktopSettings> reader;
    // Clears itself when the settings object goes, so a new one at the same address is still
    // subscribed.
    QPointer<SettingsProvider> subscribed;
    bool updateChecked = false;
    std::function<void(QWidget*)> updateCheck;
    std::function<void(QWidget*)> authCheck;
};

State& state() {
    static State s;
    return s;
}

// Case-sensitive: "some-dark" is dark, "Some-Dark" is not, and a missing name counts as light.
bool isDarkThemeName(const std::optional<QString>& name) {
    return name && name->contains(u"dark"_s);
}

void printError(const std::exception& e) {
    SoutExtension::sout(QString::fromUtf8(e.what()));
}

void follow(DesktopSettings& reader, SettingsProvider& settings) {
    if (state().subscribed == &settings) {
        return;
    }
    state().subscribed = &settings;
    // With the settings object as context, Qt drops the connection when that object goes, so the
    // lambda cannot reach a dead one.
    QObject::connect(&reader, &DesktopSettings::changed, &settings, [&reader, &settings] {
        // Whichever key changed, both are read again; each read updates only its own field.
        try {
            settings.setProps({.isDarkMode = isDarkThemeName(reader.readString(u"theme-name"_s))});
        } catch (const std::exception& e) {
            printError(e);
        }
        try {
            // When no colour can be parsed, the previous one stays in force.
            if (const auto color =
                    DesktopSettings::parseQtActiveColor(reader.readString(u"qt-active-color"_s))) {
                settings.setProps({.activeColor = color});
            }
        } catch (const std::exception& e) {
            printError(e);
        }
    });
}

} // namespace

void InitLinux::recordPlatformBrightness() {
    // The first recording wins, since a later palette may be the application's own. Lightness runs
    // from 0 to 255: #303030 gives 48, dark; #F0F0F0 gives 240, light.
    if (!state().platformDark) {
        state().platformDark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    }
}

bool InitLinux::platformIsDark() {
    return state().platformDark.value_or(false);
}

void InitLinux::setPlatformIsDark(bool dark) {
    state().platformDark = dark;
}

void InitLinux::setUpdateCheck(std::function<void(QWidget*)> check) {
    state().updateCheck = std::move(check);
}

bool InitLinux::updateChecked() {
    return state().updateChecked;
}

void InitLinux::setAuthStatusCheck(std::function<void(QWidget*)> check) {
    state().authCheck = std::move(check);
}

bool InitLinux::checkAuthStatusThrottled(QWidget* context) {
    if (!state().authCheck) {
        return false;
    }
    // The key is the same on every call because the state is a static with a fixed address. An
    // empty run means the interval has not passed yet.
    const SimpleThrottle::Function run = SimpleThrottle::throttledFunc(
        SimpleThrottle::hashOf(&state(), "checkAuthStatus"),
        [context = QPointer<QWidget>(context)] {
            if (context && state().authCheck) {
                state().authCheck(context);
            }
        },
        authCheckInterval);
    if (run) {
        run();
    }
    return static_cast<bool>(run);
}

void InitLinux::resetForTesting() {
    // The reader takes its connections with it, so the subscription is cleared too; otherwise
    // follow() would return early and leave the next reader unconnected.
    state().reader.reset();
    state().subscribed = nullptr;
    state().updateChecked = false;
    state().updateCheck = nullptr;
    state().authCheck = nullptr;
    state().platformDark.reset();
}

void InitLinux::initEvents(QWidget* context, SettingsProvider& settings) {
    H::instance().initTopContext(context);
    if (platformIsDark()) {
        settings.setProps({.isDarkMode = true});
    } else {
        if (!state().reader) {
            state().reader = std::make_unique<DesktopSettings>();
        }
        DesktopSettings& reader = *state().reader;
        std::optional<QString> themeName;
        std::optional<Argb> accent;
        bool themeNameRead = false;
        try {
            themeName = reader.readString(u"theme-name"_s);
            themeNameRead = true;
            accent = DesktopSettings::parseQtActiveColor(reader.readString(u"qt-active-color"_s));
        } catch (const std::exception& e) {
            printError(e);
            settings.setProps({.isDarkMode = false});
        }
        // If only the accent failed, the theme name still replaces the false set in the catch. If
        // the name failed, nothing is followed.
        if (themeNameRead) {
            settings.setProps({.isDarkMode = isDarkThemeName(themeName), .activeColor = accent});
            follow(reader, settings);
        }
    }
    if (!state().updateChecked) {
        // Set before the call, so a nested initEvents() cannot start a second check. It is set
        // even when no check is installed.
        state().updateChecked = true;
        if (state().updateCheck) {
            state().updateCheck(context);
        }
    }
}
