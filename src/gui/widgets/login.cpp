#include "widgets/login.h"

#include "http/session.h"
#include "models/settings.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int fieldWidth = 300;
constexpr int buttonHeight = 40;
constexpr int spinStepMs = 30;

QString textOf(const char16_t* key) {
    return Localization::text(QString::fromUtf16(key));
}

QLineEdit* makeField(const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setFixedWidth(fieldWidth);
    field->setMinimumHeight(36);
    field->setClearButtonEnabled(false);
    return field;
}

QLabel* makeError(const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setFixedWidth(fieldWidth);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFFC62828));
    label->setPalette(palette);
    label->hide();
    return label;
}

} // namespace

// --- LoginSubmitButton -----------------------------------------------------------------------

LoginSubmitButton::LoginSubmitButton(const SettingsProvider& settings, QWidget* parent)
    : QAbstractButton(parent)
    , m_settings(settings)
    , m_spin(new QTimer(this)) {
    setObjectName(u"loginSubmit"_s);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(fieldWidth, buttonHeight);
    m_spin->setInterval(spinStepMs);
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
    connect(&settings, &SettingsProvider::changed, this, qOverload<>(&QWidget::update));
}

QColor LoginSubmitButton::mainColor() const {
    const std::optional<Argb>& accent = m_settings.value().activeColor;
    return QColor::fromRgba(accent.value_or(Theme::defaultAccent));
}

QSize LoginSubmitButton::sizeHint() const {
    return {fieldWidth, buttonHeight};
}

void LoginSubmitButton::setRunning(bool running) {
    if (running == m_running) {
        return;
    }
    m_running = running;
    setEnabled(!running);
    if (running) {
        m_spin->start();
    } else {
        m_spin->stop();
    }
    setAccessibleDescription(running ? textOf(u"me.login.busy") : QString());
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
    update();
}

void LoginSubmitButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = mainColor();
    if (m_running) {
        fill.setAlphaF(0.7F);
    }
    painter.setPen(hasFocus() ? QPen(Theme::current().textColor, 2) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    if (m_running) {
        const qreal size = box.height() * 0.55;
        const QRectF arc(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(arc, -m_angle * 16, 270 * 16);
        return;
    }
    painter.setPen(Qt::white);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(box, Qt::AlignCenter, text());
}

// --- LoginWidget -----------------------------------------------------------------------------

LoginWidget::LoginWidget(Session& session, const SettingsProvider& settings, QWidget* parent)
    : QWidget(parent)
    , m_session(session) {
    setObjectName(u"loginWidget"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 20, 0, 0);
    column->setSpacing(6);
    column->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_email = makeField(u"loginEmail"_s, this);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_emailError = makeError(u"loginEmailError"_s, this);
    m_password = makeField(u"loginPassword"_s, this);
    m_password->setEchoMode(QLineEdit::Password);
    m_passwordError = makeError(u"loginPasswordError"_s, this);
    m_submit = new LoginSubmitButton(settings, this);
    m_notice = new QLabel(this);
    m_notice->setObjectName(u"loginNotice"_s);
    // It may quote what a server or a proxy said: text, never markup.
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setFixedWidth(fieldWidth);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->hide();

    column->addWidget(m_email, 0, Qt::AlignHCenter);
    column->addWidget(m_emailError, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(m_password, 0, Qt::AlignHCenter);
    column->addWidget(m_passwordError, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(m_submit, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(m_notice, 0, Qt::AlignHCenter);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_submit);

    const auto submit = [this] { Guard::run("Signing in", [this] { _submit(); }); };
    connect(m_email, &QLineEdit::returnPressed, this, submit);
    connect(m_password, &QLineEdit::returnPressed, this, submit);
    connect(m_submit, &QAbstractButton::clicked, this, submit);
    // A field that is being corrected loses its complaint.
    connect(m_email, &QLineEdit::textEdited, m_emailError, &QWidget::hide);
    connect(m_password, &QLineEdit::textEdited, m_passwordError, &QWidget::hide);
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &LoginWidget::retranslate);
    retranslate();
}

bool LoginWidget::isEmailAccepted(const QString& email) {
    // Searched anywhere in the text, not anchored: "name@host" inside more text is accepted.
    static const QRegularExpression pattern(
        uR"([a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)"
        uR"((?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*)"_s);
    return !email.isEmpty() && pattern.match(email).hasMatch();
}

bool LoginWidget::isPasswordAccepted(const QString& password) {
    return password.size() >= 8 && password.size() <= 16;
}

void LoginWidget::retranslate() {
    m_email->setPlaceholderText(textOf(u"me.login.email_hint"));
    m_email->setAccessibleName(textOf(u"me.login.email"));
    m_password->setPlaceholderText(textOf(u"me.login.password_hint"));
    m_password->setAccessibleName(textOf(u"me.login.password"));
    m_emailError->setText(textOf(u"me.login.email_error_hint"));
    m_passwordError->setText(textOf(u"me.login.password_hint"));
    m_submit->setText(textOf(u"me.login.login_or_signup"));
    m_submit->setAccessibleName(textOf(u"me.login.login_or_signup"));
    if (m_submit->isRunning()) {
        m_submit->setAccessibleDescription(textOf(u"me.login.busy"));
    }
}

bool LoginWidget::check() {
    const bool emailOk = isEmailAccepted(m_email->text());
    const bool passwordOk = isPasswordAccepted(m_password->text());
    m_emailError->setVisible(!emailOk);
    m_passwordError->setVisible(!passwordOk);
    if (!emailOk) {
        m_email->setFocus(Qt::OtherFocusReason);
    } else if (!passwordOk) {
        m_password->setFocus(Qt::OtherFocusReason);
    }
    return emailOk && passwordOk;
}

void LoginWidget::_submit() {
    if (m_submit->isRunning() || !check()) {
        return;
    }
    m_notice->hide();
    m_submit->setRunning(true);
    const QString email = m_email->text();
    QPointer<LoginWidget> self(this);
    m_session.signIn(email, m_password->text(), this, [self, email](Session::SignInResult result) {
        if (!self) {
            return;
        }
        self->m_submit->setRunning(false);
        switch (result.outcome) {
        case Session::SignInOutcome::signedIn:
            break;
        case Session::SignInOutcome::refused:
            // The server's own explanation, for the form itself.
            self->m_notice->setText(result.message);
            self->m_notice->show();
            break;
        case Session::SignInOutcome::failed:
            // The fields stay: trying again may well work.
            self->m_notice->setText(textOf(u"me.login.failed"));
            self->m_notice->show();
            break;
        case Session::SignInOutcome::signUpStarted:
            self->restart();
            self->m_notice->setText(
                Localization::text(u"me.login.check_mail"_s, {{u"email"_s, email}}));
            self->m_notice->show();
            break;
        default:
            self->restart();
            break;
        }
        Q_EMIT self->attemptFinished();
    });
}

void LoginWidget::restart() {
    // The form starts again with the address the user typed (signing in after a sign-up, or
    // again after a wrong password, is the same address): only the password is asked anew.
    ++_loginKey;
    m_password->clear();
    m_emailError->hide();
    m_passwordError->hide();
    m_notice->hide();
    (m_email->text().isEmpty() ? m_email : m_password)->setFocus(Qt::OtherFocusReason);
}
