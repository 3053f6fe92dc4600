#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <stdexcept>

namespace swipeloom_api {

// A path parameter that is a whole number; its text form is its decimal value.
class IntParam {
public:
    explicit IntParam(qint64 value)
        : m_value(value) {}
    static IntParam param(qint64 value) { return IntParam(value); }
    qint64 value() const { return m_value; }
    QString text() const { return QString::number(m_value); }

private:
    qint64 m_value;
};

// A path parameter that is a text; its text form is the text itself (encoded when the path is
// joined).
class StringParam {
public:
    explicit StringParam(QString value)
        : m_value(std::move(value)) {}
    static StringParam param(QString value) { return StringParam(std::move(value)); }
    const QString& value() const { return m_value; }
    const QString& text() const { return m_value; }

private:
    QString m_value;
};

// A path that cannot be built: a parameter the route does not take (an empty segment, a text
// that is not a UUID where the route wants one).
class InvalidPathParameter : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// Joins a route's segments with "/". The first segment carries the leading slash and is taken
// as it is; every further segment is a value, percent-encoded on its own (so that a "/" or a
// "?" in it can never reach another route). An empty value is refused.
QString joinPath(const QString& first, const QStringList& values);

// Whether the text is a UUID in its RFC 4122 text form (8-4-4-4-12 hexadecimal digits).
bool isUuid(const QString& text);

// The orders of the market's pages, as their names travel in the path.
enum class MarketSortType { recommend, updated, likes, downloads };
inline constexpr std::array<MarketSortType, 4> marketSortTypes{
    MarketSortType::recommend, MarketSortType::updated, MarketSortType::likes,
    MarketSortType::downloads};
QString nameOf(MarketSortType sort);
std::optional<MarketSortType> marketSortTypeByName(const QString& name);

// The signed-in user's own lists.
enum class SchemeListType { uploaded, downloaded, liked };
inline constexpr std::array<SchemeListType, 3> schemeListTypes{
    SchemeListType::uploaded, SchemeListType::downloaded, SchemeListType::liked};
QString nameOf(SchemeListType list);
std::optional<SchemeListType> schemeListTypeByName(const QString& name);

// What an upload came to, from its status code: 204 stored, 423 another scheme has the name,
// anything else (an empty answer included) an error.
enum class UploadRespStatus { done, name_occupied, error };
UploadRespStatus uploadRespStatusOf(std::optional<int> statusCode);

class AuthApis {
public:
    QString status() const;        // /auth/status
    QString loginOrSignup() const; // /auth/login_or_signup
    // /auth/display-name: the signed-in account's public name (GET), or a new one (POST).
    QString displayName() const;
};

class SystemApis {
public:
    QString appVersion() const; // /system/app-version
};

class SchemeApis {
public:
    // The page size every market page is asked with.
    static constexpr int pageSize = 30;

    // /scheme/market/{sort}/{page}/{page size}
    QString market(const StringParam& sort, const IntParam& page, const IntParam& size) const;
    // The most characters a search text may have.
    static constexpr int searchTextLimit = 100;
    // /scheme/search/{sort}/{page}/{page size}/{text}: the shared schemes whose name or
    // description holds the text, in the order given. The text is taken without the white space
    // at its ends; throws InvalidPathParameter unless it then has 1 to searchTextLimit
    // characters.
    QString search(const StringParam& sort, const IntParam& page, const IntParam& size,
                   const StringParam& text) const;
    // The text a search is made with: the typed text, control characters (pasted line breaks
    // and tabs) as spaces, without the white space at its ends; or the empty text when that has
    // more than searchTextLimit characters.
    static QString searchTextOf(const QString& typed);
    // /scheme/download/{uuid}; throws InvalidPathParameter unless uuid is a UUID.
    QString download(const StringParam& uuid) const;
    // /scheme/preview/{uuid}: what a download would bring, without counting one; throws
    // InvalidPathParameter unless uuid is a UUID.
    QString preview(const StringParam& uuid) const;
    // /scheme/like/{uuid}/{action}, the action "like" or "unlike".
    QString like(const StringParam& uuid, const StringParam& action) const;
    // /scheme/user/{list type}: the list's newest entries, at most pageSizeLimit of them.
    QString user(const StringParam& listType) const;
    // The largest page the market gives.
    static constexpr int pageSizeLimit = 100;
    // /scheme/user/{list type}/{page}/{page size}: a page of the list
    // (SimpleSchemeTransMetaDataPage), in the list's order.
    QString user(const StringParam& listType, const IntParam& page, const IntParam& size) const;
    QString upload() const;    // /scheme/upload
    QString userLikes() const; // /scheme/user-likes
    // /scheme/share/{uuid}: publishes one of the caller's schemes in the market.
    QString share(const StringParam& uuid) const;
    // /scheme/unshare/{uuid}: takes one of the caller's schemes out of the market.
    QString unshare(const StringParam& uuid) const;
    // /scheme/delete/{uuid}: deletes one of the caller's schemes from the market.
    QString remove(const StringParam& uuid) const;
    // /scheme/report/{uuid}: reports another's scheme to the market's operator.
    QString report(const StringParam& uuid) const;
    // /scheme/versions/{uuid}: the scheme's versions, newest first; throws InvalidPathParameter
    // unless uuid is a UUID.
    QString versions(const StringParam& uuid) const;
    // /scheme/updates: what the market has of the downloaded schemes held (POST).
    QString updates() const;
};

// The market's routes, in three groups made once on first use.
class Apis {
public:
    static const AuthApis& auth();
    static const SchemeApis& scheme();
    static const SystemApis& system();
};

} // namespace swipeloom_api
