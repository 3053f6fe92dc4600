/*
 * Builds the request paths of the market's API and translates between its enums and their names.
 * The path methods go through joinPath, which escapes each value as one segment, and those that
 * take a scheme id check it with requireUuid first. A value that cannot form a valid path throws
 * InvalidPathParameter, so callers get either a complete path or an exception. The results are
 * paths only, with no host and no HTTP method.
 */
#include "swipeloom_api/apis.h"

#include <QRegularExpression>
#include <QUrl>

namespace swipeloom_api {

namespace {

// Escapes a value so that it stays a single segment: "a/b" becomes "a%2Fb" and cannot add a level
// to the path. An empty value is refused because it would leave two slashes in a row or a trailing
// one.
QString segment(const QString& value) {
    if (value.isEmpty()) {
        throw InvalidPathParameter("an empty path segment");
    }
    // Dots too: a value "." or ".." would otherwise be a dot segment, which whoever normalises
    // the path removes together with the segment before it.
    return QString::fromLatin1(
        QUrl::toPercentEncoding(value, QByteArray(), QByteArrayLiteral(".")));
}

// Returns its own argument by reference, so with a temporary the result is valid only within the
// same full expression, as in the list initialisers below.
const QString& requireUuid(const QString& text) {
    if (!isUuid(text)) {
        // The text is cut to 64 UTF-16 units to keep a long wrong value from swelling the message.
        throw InvalidPathParameter("not a UUID: " + text.left(64).toStdString());
    }
    return text;
}

} // namespace

// Only the values are escaped; first goes in as it stands and has to bring its own leading slash.
// "/scheme" with "market" and "likes" gives "/scheme/market/likes".
QString joinPath(const QString& first, const QStringList& values) {
    QString path = first;
    for (const QString& value : values) {
        path += u'/';
        path += segment(value);
    }
    return path;
}

bool isUuid(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                       "[0-9A-Fa-f]{12}$"));
    // The length test is not redundant: $ also matches before a final line break, so a UUID
    // followed by one (37 characters) would otherwise pass.
    return text.size() == 36 && pattern.match(text).hasMatch();
}

QString nameOf(MarketSortType sort) {
    switch (sort) {
    case MarketSortType::recommend:
        return QStringLiteral("recommend");
    case MarketSortType::updated:
        return QStringLiteral("updated");
    case MarketSortType::likes:
        return QStringLiteral("likes");
    case MarketSortType::downloads:
        return QStringLiteral("downloads");
    }
    // A value without a case above gives an empty name, which segment would refuse in a path.
    return {};
}

// Searches by way of nameOf, so the names are written in one place. The match is exact and
// case-sensitive: "Likes" finds nothing. A new sort type must also be in marketSortTypes to be
// found here.
std::optional<MarketSortType> marketSortTypeByName(const QString& name) {
    for (MarketSortType sort : marketSortTypes) {
        if (nameOf(sort) == name) {
            return sort;
        }
    }
    return std::nullopt;
}

QString nameOf(SchemeListType list) {
    switch (list) {
    case SchemeListType::uploaded:
        return QStringLiteral("uploaded");
    case SchemeListType::downloaded:
        return QStringLiteral("downloaded");
    case SchemeListType::liked:
        return QStringLiteral("liked");
    }
    return {};
}

std::optional<SchemeListType> schemeListTypeByName(const QString& name) {
    for (SchemeListType list : schemeListTypes) {
        if (nameOf(list) == name) {
            return list;
        }
    }
    return std::nullopt;
}

// An absent status equals neither number and so ends as error, as does any other success code,
// such as 200.
UploadRespStatus uploadRespStatusOf(std::optional<int> statusCode) {
    if (statusCode == 204) {
        return UploadRespStatus::done;
    }
    if (statusCode == 423) {
        return UploadRespStatus::name_occupied;
    }
    return UploadRespStatus::error;
}

QString AuthApis::status() const {
    return joinPath(QStringLiteral("/auth"), {QStringLiteral("status")});
}

QString AuthApis::loginOrSignup() const {
    return joinPath(QStringLiteral("/auth"), {QStringLiteral("login_or_signup")});
}

QString AuthApis::displayName() const {
    return joinPath(QStringLiteral("/auth"), {QStringLiteral("display-name")});
}

QString SystemApis::appVersion() const {
    return joinPath(QStringLiteral("/system"), {QStringLiteral("app-version")});
}

// The values are told apart by position alone, so their order is part of the request.
QString SchemeApis::market(const StringParam& sort, const IntParam& page,
                           const IntParam& size) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("market"), sort.text(), page.text(), size.text()});
}

QString SchemeApis::search(const StringParam& sort, const IntParam& page, const IntParam& size,
                           const StringParam& text) const {
    // Cleaned here as well, so callers may pass the text as typed; one that comes back empty,
    // whether blank or too long, is refused.
    const QString trimmed = searchTextOf(text.text());
    if (trimmed.isEmpty()) {
        throw InvalidPathParameter("not a search text of 1 to 100 characters");
    }
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("search"), sort.text(), page.text(), size.text(), trimmed});
}

QString SchemeApis::searchTextOf(const QString& typed) {
    // Line breaks and tabs come with pasted text; the market takes no control characters.
    QString spaced = typed;
    // Replaced before trimming, so that a line break at either end disappears. Inside the text
    // each one becomes its own space: a carriage return and line feed between two words leave two
    // spaces.
    for (QChar& c : spaced) {
        if (c.category() == QChar::Other_Control) {
            c = u' ';
        }
    }
    const QString trimmed = spaced.trimmed();
    qsizetype characters = 0;
    for (auto it = trimmed.cbegin(); it != trimmed.cend(); ++it) {
        // A surrogate pair counts as one character, so a letter and an emoji stored as a pair make
        // 2, though size() says 3. A lone surrogate counts as one too.
        if (it->isHighSurrogate() && it + 1 != trimmed.cend() && (it + 1)->isLowSurrogate()) {
            ++it;
        }
        ++characters;
    }
    // Text over the limit is not shortened but answered with an empty string, the same as blank
    // input.
    return characters <= searchTextLimit ? trimmed : QString();
}

QString SchemeApis::download(const StringParam& uuid) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("download"), requireUuid(uuid.text())});
}

// Only the id is checked for its form; the action is merely escaped and must not be empty.
QString SchemeApis::like(const StringParam& uuid, const StringParam& action) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("like"), requireUuid(uuid.text()), action.text()});
}

QString SchemeApis::user(const StringParam& listType) const {
    return joinPath(QStringLiteral("/scheme"), {QStringLiteral("user"), listType.text()});
}

QString SchemeApis::user(const StringParam& listType, const IntParam& page,
                         const IntParam& size) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("user"), listType.text(), page.text(), size.text()});
}

QString SchemeApis::upload() const {
    return joinPath(QStringLiteral("/scheme"), {QStringLiteral("upload")});
}

QString SchemeApis::userLikes() const {
    return joinPath(QStringLiteral("/scheme"), {QStringLiteral("user-likes")});
}

QString SchemeApis::preview(const StringParam& uuid) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("preview"), requireUuid(uuid.text())});
}

QString SchemeApis::versions(const StringParam& uuid) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("versions"), requireUuid(uuid.text())});
}

QString SchemeApis::updates() const {
    return joinPath(QStringLiteral("/scheme"), {QStringLiteral("updates")});
}

QString SchemeApis::share(const StringParam& uuid) const {
    return joinPath(QStringLiteral("/scheme"), {QStringLiteral("share"), requireUuid(uuid.text())});
}

QString SchemeApis::unshare(const StringParam& uuid) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("unshare"), requireUuid(uuid.text())});
}

// The path says "delete", which as a C++ keyword cannot name the method.
QString SchemeApis::remove(const StringParam& uuid) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("delete"), requireUuid(uuid.text())});
}

QString SchemeApis::report(const StringParam& uuid) const {
    return joinPath(QStringLiteral("/scheme"),
                    {QStringLiteral("report"), requireUuid(uuid.text())});
}

// The group is created on first use and lives until the program ends, so callers may keep the
// reference. The same holds for the two groups below.
const AuthApis& Apis::auth() {
    static const AuthApis group;
    return group;
}

const SchemeApis& Apis::scheme() {
    static const SchemeApis group;
    return group;
}

const SystemApis& Apis::system() {
    static const SystemApis group;
    return group;
}

} // namespace swipeloom_api
