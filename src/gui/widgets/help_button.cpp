/*
 * Ties the footer control's click to a handler that asks Deployment for the manual's address at
 * each click and passes it on only when UrlOpener can open it.
 */
#include "widgets/help_button.h"

#include "utils/deployment.h"
#include "utils/url_opener.h"

using namespace Qt::StringLiterals;

HelpButton::HelpButton(QWidget* parent)
    : FooterControl(u"helpButton"_s, u"help_outline"_s, u"help.label"_s, u"help.tip"_s, parent) {
    connect(this, &QToolButton::clicked, this, &HelpButton::_openManual);
}

void HelpButton::_openManual() {
    const QUrl manual = Deployment::manualUrl();
    UrlOpener& opener = UrlOpener::instance();
    if (opener.canOpen(manual)) {
        opener.open(manual);
    }
}
