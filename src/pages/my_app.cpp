/*
 * Keeps the home page invisible and disabled over a placeholder until the settings let it appear.
 * The constructor builds both layers and connects settings, configs and locale changes to rebuild,
 * which applies the theme and starts the fade the first time its condition holds. The event filter
 * then reports the page's first paint through homePagePainted.
 */
#include "pages/my_app.h"

#include "extensions/shared_preferences_extenstion.h"
#include "pages/home.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/init_linux.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QSettings>
#include <QStackedLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

MyApp::MyApp(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"MyApp"_s);
    m_stack = new QStackedLayout(this);
    // StackAll keeps both layers visible, so the placeholder shows through while the page's
    // opacity is 0.
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_stack->setContentsMargins(0, 0, 0, 0);

    DButton::setSettingsSource(&m_settings);
    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(u"placeholder"_s);
    // The main page is built from the start, behind the placeholder, and stays inert until the
    // desktop's brightness is known.
    m_home = new HomePage(m_settings, m_configs, this);
    m_home->setEnabled(false);
    m_home->installEventFilter(this);
    m_homeOpacity = new QGraphicsOpacityEffect(m_home);
    m_homeOpacity->setOpacity(0.0);
    m_home->setGraphicsEffect(m_homeOpacity);
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_home);
    m_stack->setCurrentWidget(m_home);

    m_fade = new QPropertyAnimation(m_homeOpacity, "opacity", this);
    m_fade->setDuration(crossFadeMs);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        // A finished fade drops the effect: painting through it costs every frame.
        m_home->setGraphicsEffect(nullptr);
        // setGraphicsEffect deletes the effect it replaces, so this pointer would otherwise
        // dangle.
        m_homeOpacity = nullptr;
        m_placeholder->hide();
    });

    connect(&m_settings, &SettingsProvider::changed, this, &MyApp::rebuild);
    connect(&m_configs, &ConfigsProvider::changed, this, &MyApp::rebuild);
    connect(&Localization::instance(), &Localization::localeChanged, this, &MyApp::rebuild);
    // Must follow the creation of the page and the fade, since this first call may already start
    // fading.
    rebuild();
    scheduleStartupWork();
}

MyApp::~MyApp() = default;

void MyApp::scheduleStartupWork() {
    QTimer::singleShot(0, this, [this] { InitLinux::initEvents(m_placeholder, m_settings); });
}

void MyApp::rebuild() {
    Theme::apply(
        Theme::resolve(m_configs.brightnessMode(), m_settings.isDarkMode, m_settings.activeColor));
    SharedPreferencesExtenstion::updateInt(H::instance().sp(), PreferenceKeys::brightnessMode,
                                           static_cast<int>(m_configs.brightnessMode()));
    window()->setWindowTitle(Localization::text(u"app_name"_s));
    // m_homeShown makes this a one-time step: later rebuilds refresh theme and title without
    // restarting the fade.
    if (m_settings.isDarkMode && !m_homeShown) {
        m_homeShown = true;
        m_home->setEnabled(true);
        m_fade->start();
    }
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_home && event->type() == QEvent::Paint && m_homeShown && !m_homePainted) {
        m_homePainted = true;
        // The filter runs before the page handles its paint event, so the signal waits for the
        // next turn of the event loop.
        QTimer::singleShot(0, this, [this] { Q_EMIT homePagePainted(); });
    }
    return QWidget::eventFilter(watched, event);
}
