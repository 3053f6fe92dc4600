/*
 * Lays out a fixed-height bar with the version control at the left end and the language, theme and
 * help controls at the right, and paints its background in the theme's colour.
 */
#include "pages/footer.h"

#include "themes/theme.h"
#include "widgets/help_button.h"
#include "widgets/language_switcher.h"
#include "widgets/theme_switcher.h"
#include "widgets/version_checker.h"

#include <QHBoxLayout>
#include <QPainter>

using namespace Qt::StringLiterals;

Footer::Footer(ConfigsProvider& configs, Api& api, QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"Footer"_s);
    setFixedHeight(barHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(0);
    m_versionSlot = new QWidget(this);
    m_versionSlot->setObjectName(u"versionSlot"_s);
    auto* versionLayout = new QHBoxLayout(m_versionSlot);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    m_versionChecker = new VersionChecker(api, m_versionSlot);
    versionLayout->addWidget(m_versionChecker);
    layout->addWidget(m_versionSlot);
    // The stretch takes all spare width and so pushes whatever is added after it to the right end.
    layout->addStretch(1);
    for (QWidget* control : std::initializer_list<QWidget*>{
             new LanguageSwitcher(this), new ThemeSwitcher(configs, this), new HelpButton(this)}) {
        // A gap follows the last control too, so the help button ends 12 + 6 = 18 pixels from the
        // bar's edge.
        layout->addWidget(control);
        layout->addSpacing(6);
    }
    // The colour is read while painting, so a repaint is all a theme change needs.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            qOverload<>(&QWidget::update));
}

void Footer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ContextExtension::t(this).background);
}
