#pragma once

#include "http/api.h"
#include "http/session.h"
#include "models/configs.h"
#include "models/settings.h"

#include <QPropertyAnimation>
#include <QWidget>
#include <chrono>

class HomePage;
class QStackedLayout;
class QTimer;

// The placeholder shown until the desktop's brightness is known: an empty box in the window
// colour that lies over the main page and fades out to reveal it.
class FadingCover : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    explicit FadingCover(QWidget* parent = nullptr);

    // From now on the page underneath is painted and takes the pointer.
    void startFading();
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_opacity = 1.0;
};

// The application root: owns the appearance and configuration holders, applies the theme, the
// title and the language, and cross-fades from an empty placeholder to the main page once the
// desktop's dark mode is known.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);
    ~MyApp() override;

    SettingsProvider& settings() { return m_settings; }
    ConfigsProvider& configs() { return m_configs; }
    Api& api() { return m_api; }
    Session& session() { return m_session; }
    // How long after a status check that the market could not answer it is asked for again
    // (through the throttle, so never more often than it allows; tests shorten it).
    void setAuthRetryInterval(std::chrono::milliseconds interval);
    HomePage* homePage() const { return m_home; }
    // True once the main page is shown (the cross-fade has started).
    bool showsHomePage() const { return m_homeShown; }
    // True once the cross-fade is over and the page lies uncovered.
    bool isHomePageUncovered() const { return m_homeUncovered; }

    static constexpr int crossFadeMs = 500;

Q_SIGNALS:
    // The main page has been painted for the first time.
    void homePagePainted();
    // The cross-fade is over.
    void homePageUncovered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // An edit still open in the editor is stored before the window goes.
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs at start and whenever the appearance or the configuration changes.
    void rebuild();
    void scheduleStartupWork();
    // Installs the market's parts in the window's hooks: the start-up update check, the
    // sign-in status check and the upload.
    void installMarket();

    SettingsProvider m_settings;
    ConfigsProvider m_configs;
    // The market client, one for the whole window, and the account on it.
    Api m_api;
    Session m_session{m_api, m_configs};
    QStackedLayout* m_stack = nullptr;
    FadingCover* m_placeholder = nullptr;
    HomePage* m_home = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    QTimer* m_authRetry = nullptr;
    bool m_homeShown = false;
    bool m_homePainted = false;
    bool m_homeUncovered = false;
    bool m_built = false;
    // A description draft could not be stored: the user is asked, once, before the window
    // closes; after "discard" it closes without it.
    bool m_askingToClose = false;
    bool m_closeWithoutDraft = false;
};
