/*
 * Keeps one process-wide opener, the desktop's own until another is installed, and sends links to
 * it once canOpen has accepted them.
 */
#include "utils/url_opener.h"

#include <QDesktopServices>
#include <QStandardPaths>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<UrlOpener>& installed() {
    static std::shared_ptr<UrlOpener> opener = std::make_shared<DesktopUrlOpener>();
    return opener;
}

} // namespace

UrlOpener& UrlOpener::instance() {
    return *installed();
}

void UrlOpener::install(std::shared_ptr<UrlOpener> opener) {
    // The replaced opener is destroyed here unless someone else shares it, so a reference from
    // instance() must not be kept across this call.
    installed() = opener ? std::move(opener) : std::make_shared<DesktopUrlOpener>();
}

bool DesktopUrlOpener::canOpen(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    // An address without a scheme, such as a bare file path, is refused too.
    if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s && scheme != u"mailto"_s)) {
        return false;
    }
    return !QStandardPaths::findExecutable(u"xdg-open"_s).isEmpty();
}

void DesktopUrlOpener::open(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

void UrlOpener::launchURL(const QUrl& href) {
    UrlOpener& opener = instance();
    if (!opener.canOpen(href)) {
        throw std::runtime_error(
            (QStringLiteral("Could not launch ") + href.toString()).toStdString());
    }
    opener.open(href);
}
