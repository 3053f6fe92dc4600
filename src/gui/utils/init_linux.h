#pragma once

#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;
class SettingsProvider;
class DesktopSettings;

// The window's link to the desktop: whether it is dark, its accent colour and later changes of
// both, and the one update check per process.
class InitLinux {
public:
    // Records the context as the top UI context, decides the dark mode (platform first, then
    // the desktop's "com.deepin.xsettings"), reads the accent colour and follows changes, then
    // runs the update check once per process. Safe to run again: the desktop-settings reader
    // and its subscription are made once and reused.
    static void initEvents(QWidget* context, SettingsProvider& settings);

    // What the platform said about brightness before the application set its own palette: true
    // when its window colour was dark. Recorded once at start-up.
    static void recordPlatformBrightness();
    static bool platformIsDark();
    // Test hook: pretend the platform reported this brightness.
    static void setPlatformIsDark(bool dark);

    // The update check run at most once per process (installed by the market part).
    static void setUpdateCheck(std::function<void(QWidget*)> check);
    static bool updateChecked();

    // The sign-in status check (installed by the account part). The root asks for it whenever
    // it is built; it runs at most once per authCheckInterval. Whether it ran now.
    static void setAuthStatusCheck(std::function<void(QWidget*)> check);
    static bool checkAuthStatusThrottled(QWidget* context);
    static constexpr std::chrono::seconds authCheckInterval{300};
    // Test hook: forget the reader, the update flag and the installed checks.
    static void resetForTesting();
};
