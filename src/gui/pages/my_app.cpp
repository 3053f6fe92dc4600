#include "pages/my_app.h"

#include "utils/market_hooks.h"

#include "extensions/shared_preferences_extenstion.h"
#include "models/scheme_selection.h"
#include "pages/home.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "utils/init_linux.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "widgets/accessible_role.h"
#include "widgets/frosted_backdrop.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QStackedLayout>
#include <QTimer>

using namespace Qt::StringLiterals;

FadingCover::FadingCover(QWidget* parent)
    : QWidget(parent) {
    // Until the fade starts it hides the page completely, so the page need not be painted.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void FadingCover::startFading() {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    update();
}

void FadingCover::setOpacity(qreal opacity) {
    if (m_opacity == opacity) {
        return;
    }
    m_opacity = opacity;
    update();
}

void FadingCover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor color = palette().color(QPalette::Window);
    color.setAlphaF(m_opacity);
    painter.fillRect(rect(), color);
}

MyApp::MyApp(QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"MyApp"_s);
    // The application's window, to screen readers a frame.
    installAccessibleRole<MyApp, QAccessible::Window>();
    m_stack = new QStackedLayout(this);
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_stack->setContentsMargins(0, 0, 0, 0);

    // The main page is built from the start, underneath the placeholder, and stays inert until
    // the desktop's brightness is known. The cross-fade then fades the placeholder (an empty
    // box in the window colour) out over the page, which looks the same as fading the page in
    // but paints the page directly instead of through an offscreen copy of the whole window.
    installMarket();
    m_home = new HomePage(m_settings, m_configs, m_api, m_session, this);
    m_home->setEnabled(false);
    m_home->installEventFilter(this);
    m_placeholder = new FadingCover(this);
    m_placeholder->setObjectName(u"placeholder"_s);
    m_stack->addWidget(m_home);
    m_stack->addWidget(m_placeholder);
    m_stack->setCurrentWidget(m_placeholder);

    m_fade = new QPropertyAnimation(m_placeholder, "opacity", this);
    m_fade->setDuration(crossFadeMs);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        m_placeholder->hide();
        // The buttons' glass was made while the cover still lay over the page.
        if (FrostedBackdrop* backdrop = FrostedBackdrop::find(window())) {
            backdrop->invalidate();
        }
        m_homeUncovered = true;
        Q_EMIT homePageUncovered();
    });

    // A check the market could not answer keeps the session and is made again once the
    // throttle lets it, even when nothing rebuilds the root meanwhile. A second past the
    // interval, so that the throttle's clock has passed it too.
    m_authRetry = new QTimer(this);
    m_authRetry->setSingleShot(true);
    m_authRetry->setTimerType(Qt::PreciseTimer);
    setAuthRetryInterval(InitLinux::authCheckInterval + std::chrono::seconds(1));
    connect(m_authRetry, &QTimer::timeout, this, [this] {
        Guard::run("Checking the sign-in status again", [this] {
            if (!InitLinux::checkAuthStatusThrottled(m_placeholder)) {
                m_authRetry->start();
            }
        });
    });
    connect(&m_session, &Session::statusCheckFailed, m_authRetry, qOverload<>(&QTimer::start));

    connect(&m_settings, &SettingsProvider::changed, this, &MyApp::rebuild);
    connect(&m_configs, &ConfigsProvider::changed, this, &MyApp::rebuild);
    connect(&Localization::instance(), &Localization::localeChanged, this, &MyApp::rebuild);
    rebuild();
    scheduleStartupWork();
    m_built = true;
}

MyApp::~MyApp() {
    // The hooks point at this window's client.
    MarketHooks::uninstall();
}

void MyApp::setAuthRetryInterval(std::chrono::milliseconds interval) {
    m_authRetry->setInterval(interval);
}

void MyApp::installMarket() {
    MarketHooks::install(m_api, m_session);
}

void MyApp::scheduleStartupWork() {
    // Queued, so that it runs once the root is built, before anything queued later (the window
    // is shown after it).
    QMetaObject::invokeMethod(
        this,
        [this] {
            Guard::run("Reading the desktop's appearance",
                       [this] { InitLinux::initEvents(m_placeholder, m_settings); });
            Guard::run("Checking the sign-in status",
                       [this] { InitLinux::checkAuthStatusThrottled(m_placeholder); });
        },
        Qt::QueuedConnection);
}

void MyApp::rebuild() {
    Theme::apply(Theme::resolve(m_configs.value().brightnessMode, m_settings.value().isDarkMode,
                                m_settings.value().activeColor));
    SharedPreferencesExtenstion::updateInt(H::instance().sp(), PreferenceKeys::brightnessMode,
                                           static_cast<int>(m_configs.value().brightnessMode));
    window()->setWindowTitle(Localization::text(u"app_name"_s));
    if (m_settings.value().isDarkMode && !m_homeShown) {
        m_homeShown = true;
        m_home->setEnabled(true);
        // Once the page is laid out: the keyboard starts in the list of schemes.
        QTimer::singleShot(0, m_home, [home = m_home] { home->focusFirstStop(); });
        m_placeholder->startFading();
        m_fade->start();
    }
    if (m_built) {
        // Later builds ask for the sign-in status check again; the throttle lets it run only
        // when the last run is long enough ago. Queued: no holder changes during a build.
        QMetaObject::invokeMethod(
            this,
            [this] {
                Guard::run("Checking the sign-in status",
                           [this] { InitLinux::checkAuthStatusThrottled(m_placeholder); });
            },
            Qt::QueuedConnection);
    }
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_home && event->type() == QEvent::Paint && m_homeShown && !m_homePainted) {
        m_homePainted = true;
        QTimer::singleShot(0, this, [this] { Q_EMIT homePagePainted(); });
    }
    return QWidget::eventFilter(watched, event);
}

void MyApp::closeEvent(QCloseEvent* event) {
    bool stored = true;
    Guard::run("Closing the window",
               [this, &stored] { stored = m_home->schemeActions().finishEditing(); });
    if (stored || m_closeWithoutDraft) {
        QWidget::closeEvent(event);
        return;
    }
    // The draft is still open in its editor, marked unsaved: closing would lose it.
    event->ignore();
    if (m_askingToClose) {
        return;
    }
    m_askingToClose = true;
    // A question that could not be put must not keep the window from asking the next time.
    const bool asked = Guard::run("Asking before closing with an unsaved draft", [this] {
        Notificator::showConfirm(
            Localization::text(u"info.unsaved_description.title"_s),
            Localization::text(u"info.unsaved_description.closing"_s),
            [self = QPointer<MyApp>(this)](AlertButton button) {
                if (!self) {
                    return;
                }
                self->m_askingToClose = false;
                if (button == AlertButton::negative) {
                    self->m_closeWithoutDraft = true;
                    self->close();
                }
            },
            Localization::text(u"str.keep_editing"_s), Localization::text(u"str.discard"_s));
    });
    if (!asked) {
        m_askingToClose = false;
    }
}
