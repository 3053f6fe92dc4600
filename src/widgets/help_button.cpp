/*
 * Shows the footer's help button and opens the manual on a click, with its texts and icon redone
 * whenever the language or theme changes.
 */
#include "widgets/help_button.h"

#include "themes/theme.h"
#include "utils/deployment.h"
#include "utils/localization.h"
#include "utils/url_opener.h"
#include "widgets/icons.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int faceIconSize = 20;

} // namespace

HelpButton::HelpButton(QWidget* parent)
    : QToolButton(parent) {
    setObjectName(u"helpButton"_s);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(faceIconSize, faceIconSize));
    setCursor(Qt::PointingHandCursor);
    // The first drawing is done by hand, because the signals connected below report only later
    // changes.
    _retranslate();
    _recolor();
    connect(this, &QToolButton::clicked, this, &HelpButton::_openManual);
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &HelpButton::_retranslate);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &HelpButton::_recolor);
}

void HelpButton::_retranslate() {
    setText(Localization::text(u"help.label"_s));
    setToolTip(Localization::text(u"help.tip"_s));
}

void HelpButton::_recolor() {
    // The colour goes into the icon as it is made, so a theme change needs a new icon.
    setIcon(Icons::icon(u"help_outline"_s, faceIconSize, ContextExtension::t(this).iconColor));
}

void HelpButton::_openManual() {
    const QUrl manual = Deployment::manualUrl();
    UrlOpener& opener = UrlOpener::instance();
    // The address is fetched at each click, and open() is reached only if the opener accepts that
    // address.
    if (opener.canOpen(manual)) {
        opener.open(manual);
    }
}
