/*
 * Opens a link through the installed opener, but throws before handing it on when canOpen refuses
 * it.
 */
#include "utils/helper.h"
#include "utils/url_opener.h"

#include <QUrl>
#include <stdexcept>

using namespace Qt::StringLiterals;

void H::launchURL(const QUrl& href) {
    UrlOpener& opener = UrlOpener::instance();
    if (!opener.canOpen(href)) {
        throw std::runtime_error((u"Could not launch "_s + href.toString()).toStdString());
    }
    opener.open(href);
}
