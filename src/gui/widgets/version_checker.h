#pragma once

#include <QWidget>
#include <optional>

class Api;
template <typename T>
struct ApiResult;
namespace swipeloom_api {
class AppVersion;
}
class QLabel;
class QPushButton;

// The left end of the footer: the installed version, and a button that asks the market whether
// a newer one exists. A newer version is offered in a question whose yes opens the change log;
// otherwise the user is told it is the latest. A market out of reach shows only the market's
// own error toast.
class VersionChecker : public QWidget {
    Q_OBJECT
public:
    explicit VersionChecker(Api& api, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return m_version; }
    QPushButton* checkButton() const { return m_check; }

    // The check of the button; nothing while one is under way.
    void _checkUpdate();
    bool isChecking() const { return m_checking; }

    // The check once per process at start-up, silent when it fails: a newer version that was
    // not ignored before is offered; no stores its code as the ignored version.
    static void checkAtStartUp(Api& api, QWidget* context);

    // Opens the change log when the desktop can.
    static void openChangeLog();

private:
    void retranslate();
    void setChecking(bool checking);
    void answer(const ApiResult<swipeloom_api::AppVersion>& answer);

    Api& m_api;
    QLabel* m_version;
    QPushButton* m_check;
    bool m_checking = false;
};
