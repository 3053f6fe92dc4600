#include "widgets/me.h"

#include "http/session.h"
#include "models/configs.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"
#include "widgets/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int personIconSize = 36;

} // namespace

MeWidget::MeWidget(Session& session, ConfigsProvider& configs, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_configs(configs) {
    setObjectName(u"meWidget"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(10);
    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setObjectName(u"personIcon"_s);
    m_icon->setFixedSize(personIconSize, personIconSize);
    m_email = new QLabel(this);
    m_email->setObjectName(u"signedInEmail"_s);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_email->setMinimumWidth(0);
    m_email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_logout = DButton::logout(
        [this] { Guard::run("Signing out", [this] { m_session.signOut(); }); }, this);
    m_logout->setObjectName(u"logout"_s);
    userRow->addWidget(m_icon);
    userRow->addWidget(m_email, 1);
    userRow->addWidget(m_logout);
    column->addLayout(userRow);
    column->addStretch(1);

    connect(&m_configs, &ConfigsProvider::changed, this, &MeWidget::refresh);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MeWidget::refresh);
    refresh();
}

void MeWidget::refresh() {
    m_icon->setPixmap(Icons::pixmap(u"person"_s, personIconSize, Theme::current().iconColor, 1.0,
                                    devicePixelRatioF()));
    const QString email = m_configs.value().email.value_or(QString());
    m_email->setText(email);
    m_email->setAccessibleName(email);
    fitEmail();
}

void MeWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitEmail();
}

void MeWidget::fitEmail() {
    // One line: the address shrinks until it fits, down to the smallest size.
    QFont font = m_email->font();
    const int available = std::max(1, m_email->width());
    int size = emailPixelSize;
    for (; size > smallestEmailPixelSize; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(m_email->text()) <= available) {
            break;
        }
    }
    font.setPixelSize(size);
    m_email->setFont(font);
}
