/*
 * Parses the command line of swipeloom-market and runs one command: the long-lived server or a
 * short administration task on the same database. runMarketCli blocks the stop signals, creates
 * the Qt application and hands the words after the command to the matching run function, which
 * checks the number and names of its arguments before it loads the configuration and opens the
 * database. Failures travel up as exceptions, and runMarketCli turns their type into a message on
 * stderr and an exit status. runServe shares one store, page cache and service between its
 * threads, so it joins the threads it started before those objects go.
 */
#include "market_cli.h"

#include "bounded_http_server.h"
#include "change_listener.h"
#include "market_backup.h"
#include "market_config.h"
#include "market_crypto.h"
#include "market_database.h"
#include "market_mailer.h"
#include "market_moderation.h"
#include "market_page_cache.h"
#include "market_requests.h"
#include "market_service.h"
#include "market_store.h"
#include "utils/package_info.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int exitOk = 0;
constexpr int exitFailure = 1;
// Also returned for a ConfigError and for a call without any command, so a script can tell a wrong
// call from a command that ran and found nothing.
constexpr int exitUsage = 2;

// A command line that does not fit the command: exit status 2, and runMarketCli adds a pointer to
// --help. It is not related to InputError by inheritance, so those two handlers could stand in
// either order, but both must come before the one for std::exception.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Input that names nothing or cannot be used: exit status 1.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command names here are repeated in the comparisons of runMarketCli and in the run functions;
// a new command or action has to be added in both places.
const char* const mainHelp =
    "Usage: swipeloom-market COMMAND [OPTIONS]\n"
    "\n"
    "The Swipeloom scheme market: serves the market to the app, and administers its accounts\n"
    "and schemes.\n"
    "\n"
    "Commands:\n"
    "  serve                  run the server\n"
    "  user list              list the accounts, one per line\n"
    "  user block EMAIL       block an account and revoke its tokens\n"
    "  user unblock EMAIL     unblock an account\n"
    "  user delete EMAIL      delete an account with its tokens, likes and uploads\n"
    "  user duplicates        list accounts whose address an older account has in other\n"
    "                         letter case\n"
    "  version set NAME CODE  publish the newest app version\n"
    "  scheme list            list the schemes, one per line\n"
    "  scheme hide UUID       take a scheme out of the market\n"
    "  scheme unhide UUID     put a hidden scheme back\n"
    "  scheme delete UUID     delete a scheme with its likes and downloads\n"
    "  report list            list the schemes with open reports\n"
    "  report show UUID       show a scheme's reports\n"
    "  report dismiss UUID    close a scheme's reports as unfounded\n"
    "  report uphold UUID     close a scheme's reports as founded: hide or delete it\n"
    "  backup FILE            write a consistent copy of a SQLite market\n"
    "\n"
    "Every command takes --database URL and --config FILE and explains itself with --help;\n"
    "--version prints the version.\n"
    "Exit status: 0 success, 1 bad input or nothing found, 2 usage error.\n";

const char* const serveHelp =
    "Usage: swipeloom-market serve [--listen HOST:PORT] [--database URL] [--public-url URL]\n"
    "                              [--mail-outbox DIR] [--config FILE]\n"
    "\n"
    "Runs the market server until SIGTERM or SIGINT, which let the requests in flight finish.\n"
    "\n"
    "  --listen HOST:PORT     address to listen on (default 127.0.0.1:30000; port 0 picks a\n"
    "                         free one)\n"
    "  --database URL         sqlite:PATH (default sqlite:$XDG_DATA_HOME/swipeloom-market/\n"
    "                         market.db) or postgresql://USER@HOST[:PORT]/NAME\n"
    "  --public-url URL       address that verification links start with (default\n"
    "                         http://HOST:PORT)\n"
    "  --mail-outbox DIR      folder for verification messages when no sendmail is set\n"
    "                         (default $XDG_DATA_HOME/swipeloom-market/outbox)\n"
    "  --config FILE          configuration file (default $XDG_CONFIG_HOME/swipeloom-market/\n"
    "                         market.conf when it exists)\n"
    "\n"
    "Every setting can also be given as SWIPELOOM_MARKET_<KEY> in the environment or as\n"
    "\"key = value\" in the configuration file; see docs/market-server.md for the keys.\n";

const char* const userHelp =
    "Usage: swipeloom-market user list [--database URL] [--config FILE]\n"
    "       swipeloom-market user block EMAIL [--database URL] [--config FILE]\n"
    "       swipeloom-market user unblock EMAIL [--database URL] [--config FILE]\n"
    "       swipeloom-market user delete EMAIL [--database URL] [--config FILE]\n"
    "       swipeloom-market user duplicates [--database URL] [--config FILE]\n"
    "\n"
    "EMAIL names the account stored with exactly that address, otherwise the account of that\n"
    "address in any letter case.\n"
    "list: one account per line: e-mail, \"active\" or \"blocked\", creation time (ISO 8601,\n"
    "UTC) and the number of uploaded schemes, separated by tabs; addresses are written as\n"
    "scheme list writes names (see 'swipeloom-market scheme --help').\n"
    "block: blocks the account and revokes all its tokens. unblock: lets it sign in again.\n"
    "delete: removes the account, its tokens, its likes and its uploaded schemes.\n"
    "duplicates: accounts whose address differs from an older account's only in letter case,\n"
    "one per line: their address, the older account's, creation time and uploads, separated\n"
    "by tabs. They are blocked; sign-ins with the address reach the older account.\n";

const char* const versionHelp =
    "Usage: swipeloom-market version set NAME CODE [--database URL] [--config FILE]\n"
    "\n"
    "Publishes NAME (shown to users) and CODE (a whole number compared with the app's build\n"
    "number) as the newest version, which GET /system/app-version then answers.\n";

// The column order promised here is the one runScheme writes. Scripts may split the lines at tabs,
// so a change of columns is a change of interface.
const char* const schemeHelp =
    "Usage: swipeloom-market scheme list [--email EMAIL] [--database URL] [--config FILE]\n"
    "       swipeloom-market scheme hide UUID [--database URL] [--config FILE]\n"
    "       swipeloom-market scheme unhide UUID [--database URL] [--config FILE]\n"
    "       swipeloom-market scheme delete UUID [--database URL] [--config FILE]\n"
    "\n"
    "list: one scheme per line, the last updated first (with --email, of that account only):\n"
    "uuid, name, owner's e-mail, \"shared\", \"private\" or \"hidden\", downloads, likes and the\n"
    "time of the last change (ISO 8601, UTC), separated by tabs. In names and e-mails, tabs,\n"
    "line breaks and backslashes are written as \\t, \\n, \\r and \\\\, other control\n"
    "characters as \\xNN (below 0x80) or \\uNNNN, as are marks that change the direction of\n"
    "text.\n"
    "hide: takes the scheme out of the market: gone from every page, list and download for\n"
    "everyone but its owner, who sees it as not shared and cannot share it until it is\n"
    "unhidden. unhide: puts it back as its owner last left it (shared or private).\n"
    "delete: removes the scheme with its likes and download records.\n"
    "A running server shows the change at its next request.\n";

const char* const reportHelp =
    "Usage: swipeloom-market report list [--all] [--database URL] [--config FILE]\n"
    "       swipeloom-market report show UUID [--database URL] [--config FILE]\n"
    "       swipeloom-market report dismiss UUID [--database URL] [--config FILE]\n"
    "       swipeloom-market report uphold UUID [--delete] [--block-author] [--database URL]\n"
    "                                      [--config FILE]\n"
    "\n"
    "Users report schemes of the market (one report per account and scheme, at most\n"
    "report_limit_per_day a day); a scheme with open reports of report_hide_threshold\n"
    "accounts is hidden until its reports are reviewed here.\n"
    "list: one scheme with open reports per line (with --all, every scheme ever reported), the\n"
    "latest report first: uuid, name, owner's e-mail, author's display name, open reports,\n"
    "all reports, \"shown\", \"hidden\" (by the operator) or \"held\" (hidden by its reports)\n"
    "and the time of the latest report (ISO 8601, UTC), separated by tabs.\n"
    "show: the same line for the scheme, then one line per report, newest first: id, the\n"
    "reporter's e-mail, reason, state (open, dismissed or upheld), time and text.\n"
    "Texts are written as scheme list writes names (see 'swipeloom-market scheme --help').\n"
    "dismiss: closes the open reports as unfounded; a scheme they hid is shown again as its\n"
    "owner left it.\n"
    "uphold: closes the open reports as founded and hides the scheme (as 'scheme hide' does)\n"
    "or, with --delete, deletes it; --block-author also blocks its owner's account.\n";

const char* const backupHelp =
    "Usage: swipeloom-market backup FILE [--database URL] [--config FILE]\n"
    "\n"
    "Writes a consistent copy of a SQLite market to FILE, also while servers use it (SQLite's\n"
    "online backup: every transaction committed when the copy starts, nothing else). FILE\n"
    "must not exist (nothing is ever replaced) and cannot be one of the database's files; it\n"
    "appears only once the copy is complete and checked, readable by its owner only.\n"
    "To restore, stop the server and put the copy in the database's place (without the\n"
    "database's -wal and -shm files). Back up a PostgreSQL market with pg_dump.\n";

struct Arguments {
    // Keyed by the name without its leading dashes, as "public-url". The dashes inside the name
    // stay until configFrom changes them to underscores.
    std::map<QString, QString> options;
    QStringList positionals;
    // Set by -h or --help in any place where an option can stand. The run functions look at it
    // before the positionals, so "user --help" works without an action; an unknown option still
    // throws first, as that happens during parsing.
    bool help = false;
};

// flagOptions take no value ("--delete"); they are given as an empty text.
Arguments parseArguments(const QStringList& words, const QStringList& valueOptions,
                         const QStringList& flagOptions = {}) {
    Arguments arguments;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word == "-h"_L1 || word == "--help"_L1) {
            arguments.help = true;
            continue;
        }
        if (word == "--"_L1) {
            // Everything after a bare "--" is taken as it stands, so a file whose name starts with
            // dashes can be named: "backup -- --copy.db".
            arguments.positionals += words.mid(i + 1);
            break;
        }
        // Only two dashes mark an option. A word such as "-5" becomes a positional, so "version
        // set 1.0 -5" reaches the check of CODE and is refused there with a fitting message.
        if (!word.startsWith("--"_L1)) {
            arguments.positionals.append(word);
            continue;
        }
        // Compared as a whole word, before any split at "=". "--delete=yes" is therefore no flag:
        // it goes on below, is split, and ends as the unknown option --delete.
        if (flagOptions.contains(word.mid(2))) {
            arguments.options[word.mid(2)] = QString();
            continue;
        }
        QString name = word.mid(2);
        QString value;
        const qsizetype equals = name.indexOf(u'=');
        // Split at the first "=" only, so a value may contain more of them. "--email=" is accepted
        // with an empty value; judging the value is left to whoever uses it.
        if (equals >= 0) {
            value = name.mid(equals + 1);
            name = name.left(equals);
        } else if (valueOptions.contains(name)) {
            // The value is the next word whatever it looks like: "--config --help" names a file
            // "--help" and asks for no help. Only the end of the line counts as a missing value.
            if (i + 1 >= words.size()) {
                throw UsageError((u"option --"_s + name + u" needs a value"_s).toStdString());
            }
            value = words[++i];
        }
        // Tested after the split, so "--foo" and "--foo=1" give the same message, naming --foo. An
        // unknown option without "=" has not consumed the word after it.
        if (!valueOptions.contains(name)) {
            throw UsageError((u"unknown option --"_s + name).toStdString());
        }
        // Assignment rather than insertion: when an option is given twice, the last value counts.
        arguments.options[name] = value;
    }
    return arguments;
}

// Turns options into settings for MarketConfig::load. "config" becomes the file to read; each
// other name becomes a key with underscores, "public-url" giving "public_url". Nothing is filtered
// here, so a caller must first erase options that are not settings, as runScheme does with email
// and runReport with its flags.
MarketConfig configFrom(const Arguments& arguments) {
    std::map<QString, QString> given;
    // Stays without a value unless --config was given, which keeps "no file named" apart from a
    // file named with an empty text.
    std::optional<QString> file;
    for (const auto& [name, value] : arguments.options) {
        if (name == "config"_L1) {
            file = value;
        } else {
            given[QString(name).replace(u'-', u'_')] = value;
        }
    }
    return MarketConfig::load(given, file);
}

// Writes UTF-8 whatever the locale. fputs stops at the first null character, so one inside a text
// would cut the line short; escapedField writes it as \x00, which keeps listed records whole.
void writeOut(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
}

// --- administration -------------------------------------------------------------------------

struct AdminContext {
    // Must stay declared before store: members are constructed in this order, and the store is
    // given this object.
    MarketDatabase database;
    MarketStore store;

    // Opens the configured database for one administration command. The store gets default
    // settings; the configured sign-in, report and upload limits are handed over in runServe only.
    explicit AdminContext(const MarketConfig& config)
        : database(DatabaseUrl::parse(config.database))
        , store(database, MarketStore::Settings{}) {
        // SQLite by default creates a missing file when it opens it. A mistyped path therefore has
        // to be caught before migrate(), or the command could go on with a new, empty database.
        if (database.dialect() == SqlDialect::sqlite && !QFileInfo::exists(database.url().path)) {
            throw InputError("no database at " + database.url().path.toStdString());
        }
        // Comes before any query of the store or of MarketModeration, as in runServe, so a command
        // does not depend on a server having been started first. It also means that a mere listing
        // may change the database.
        database.migrate();
    }
};

// Names and addresses come from strangers (or from databases of older versions, which took
// anything) and may hold anything: a listing stays one record per line, and no control
// character reaches the operator's terminal, where ESC or CSI would start a command (erasing
// the line, retitling the window). Marks that reverse the direction of text are shown too, so
// that what is listed reads in the order it is stored.
QString escapedField(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    static const std::map<char32_t, QString> named{
        {U'\\', u"\\\\"_s}, {U'\t', u"\\t"_s}, {U'\n', u"\\n"_s}, {U'\r', u"\\r"_s}};
    // Walks whole code points, not UTF-16 units, so a character above 0xFFFF is tested and copied
    // as one and its surrogate pair is never torn apart.
    for (const char32_t c : text.toUcs4()) {
        // The backslash is escaped too, which keeps the result unambiguous: a stored line break is
        // written as \n, while a stored backslash followed by the letter n is written as \\n.
        if (const auto found = named.find(c); found != named.end()) {
            escaped += found->second;
            continue;
        }
        // In Unicode's terms: the embeddings and overrides, the isolates, and the three single
        // direction marks.
        const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
                          c == 0x200E || c == 0x200F || c == 0x061C;
        if (c < 0x20 || c == 0x7F) {
            // Padded to two digits so that a digit following in the text cannot be read as part of
            // the code: character 7 gives "7", then "07", and is written as \x07; ESC, 27, is
            // written as \x1b.
            escaped += u"\\x"_s + QString::number(static_cast<uint>(c), 16).rightJustified(2, u'0');
        } else if ((c >= 0x80 && c <= 0x9F) || bidi) {
            escaped += u"\\u"_s + QString::number(static_cast<uint>(c), 16).rightJustified(4, u'0');
        } else {
            escaped += QString::fromUcs4(&c, 1);
        }
    }
    return escaped;
}

// Returns the address unchanged, letter case included, because an account stored with exactly that
// address takes precedence over one that differs in case. Throws InputError otherwise, so it can
// be used inside a call.
QString requireEmail(const QString& email) {
    if (!MarketRequests::isEmail(email)) {
        throw InputError((u"\""_s + email + u"\" is not an e-mail address"_s).toStdString());
    }
    return email;
}

// Settles help, action and number of words before the configuration is loaded, so a misspelt
// action ends with status 2 and leaves the database untouched.
int runUser(const QStringList& words) {
    const Arguments arguments = parseArguments(words, {u"database"_s, u"config"_s});
    if (arguments.help) {
        std::fputs(userHelp, stdout);
        return exitOk;
    }
    const QStringList& p = arguments.positionals;
    if (p.isEmpty()) {
        throw UsageError("user: expected list, block, unblock, delete or duplicates");
    }
    const QString action = p.first();
    // The counts include the action itself: one word for the listings, two for the actions that
    // name an account.
    if (action == "list"_L1 || action == "duplicates"_L1) {
        if (p.size() != 1) {
            throw UsageError(
                (u"user "_s + action + u" takes no further arguments"_s).toStdString());
        }
    } else if (action == "block"_L1 || action == "unblock"_L1 || action == "delete"_L1) {
        if (p.size() != 2) {
            throw UsageError((u"user "_s + action + u" takes one EMAIL"_s).toStdString());
        }
    } else {
        throw UsageError((u"user: unknown action \""_s + action + u"\""_s).toStdString());
    }
    const MarketConfig config = configFrom(arguments);
    AdminContext admin(config);
    if (action == "list"_L1) {
        // The address is the only free text in this line and the only column that needs escaping;
        // the state, the time and the number cannot contain a tab or a line break.
        for (const AccountRow& account : admin.store.accounts()) {
            writeOut(escapedField(account.email) + u'\t' +
                     (account.blocked ? u"blocked"_s : u"active"_s) + u'\t' +
                     account.createdAt.toString(Qt::ISODateWithMs) + u'\t' +
                     QString::number(account.uploads) + u'\n');
        }
        return exitOk;
    }
    if (action == "duplicates"_L1) {
        for (const DuplicateAccount& duplicate : admin.store.duplicateAccounts()) {
            writeOut(escapedField(duplicate.account.email) + u'\t' +
                     escapedField(duplicate.keptEmail) + u'\t' +
                     duplicate.account.createdAt.toString(Qt::ISODateWithMs) + u'\t' +
                     QString::number(duplicate.account.uploads) + u'\n');
        }
        return exitOk;
    }
    // Only block, unblock and delete get this far, and for them the check above made sure that
    // p[1] exists.
    const QString email = requireEmail(p[1]);
    // The comparison doubles as the new state: "block" passes true and "unblock" passes false. A
    // false result of either call is reported as an unknown account, with exit status 1.
    const bool found = action == "delete"_L1 ? admin.store.deleteAccount(email)
                                             : admin.store.setBlocked(email, action == "block"_L1);
    if (!found) {
        throw InputError((u"no account with the e-mail "_s + email).toStdString());
    }
    // Both texts go into one arg() call, which replaces the markers in a single pass. An address
    // containing "%2" is thus printed as it is, where two chained calls would replace the marker
    // inside it.
    writeOut(u"%1: %2\n"_s.arg(email, action == "delete"_L1  ? u"deleted"_s
                                      : action == "block"_L1 ? u"blocked, tokens revoked"_s
                                                             : u"unblocked"_s));
    return exitOk;
}

// "set" is the only action, so the positionals are exactly "set", NAME and CODE. Both values are
// checked before the database is opened, and nothing is published unless both are good.
int runVersion(const QStringList& words) {
    const Arguments arguments = parseArguments(words, {u"database"_s, u"config"_s});
    if (arguments.help) {
        std::fputs(versionHelp, stdout);
        return exitOk;
    }
    const QStringList& p = arguments.positionals;
    if (p.size() != 3 || p.first() != "set"_L1) {
        throw UsageError("expected: version set NAME CODE");
    }
    const QString name = p[1];
    bool numeric = false;
    // "12a", "1.5", an empty text and a number too large for 64 bits all leave numeric false. The
    // result is tested only after the name, so when both are bad the message is about NAME.
    const qint64 code = p[2].toLongLong(&numeric);
    // Trimming serves the test alone: a name of blanks is refused, but one with blanks around it
    // is published as given. The length is counted in code points, so 100 emoji pass although they
    // fill 200 UTF-16 units.
    if (name.trimmed().isEmpty() || name.toUcs4().size() > 100) {
        throw InputError("NAME must have 1 to 100 characters");
    }
    // Looking at single UTF-16 units is enough here, as Unicode's control characters all lie below
    // 0x100 and never need a surrogate pair.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control) {
            throw InputError("NAME must not contain control characters");
        }
    }
    if (!numeric || code < 0) {
        throw InputError(
            (u"CODE must be a whole number from 0, not \""_s + p[2] + u"\""_s).toStdString());
    }
    const MarketConfig config = configFrom(arguments);
    AdminContext admin(config);
    const swipeloom_api::AppVersion version = admin.store.setAppVersion(name, code);
    writeOut(QString::fromStdString(version.toJson().dump()) + u'\n');
    return exitOk;
}

// Returns the canonical form rather than the text typed, so the lookups and the messages of the
// commands use the same spelling. An empty result of canonicalUuid means that the text is no UUID.
QString requireUuid(const QString& text) {
    const QString uuid = MarketRequests::canonicalUuid(text);
    if (uuid.isEmpty()) {
        throw InputError((u"\""_s + text + u"\" is not a UUID"_s).toStdString());
    }
    return uuid;
}

int runScheme(const QStringList& words) {
    const Arguments arguments = parseArguments(words, {u"database"_s, u"config"_s, u"email"_s});
    if (arguments.help) {
        std::fputs(schemeHelp, stdout);
        return exitOk;
    }
    const QStringList& p = arguments.positionals;
    if (p.isEmpty()) {
        throw UsageError("scheme: expected list, hide, unhide or delete");
    }
    const QString action = p.first();
    const bool list = action == "list"_L1;
    if (!list && action != "hide"_L1 && action != "unhide"_L1 && action != "delete"_L1) {
        throw UsageError((u"scheme: unknown action \""_s + action + u"\""_s).toStdString());
    }
    // The action counts as one word, so a listing has one positional and the other actions have
    // two. p[1] below relies on this.
    if (p.size() != (list ? 1 : 2)) {
        throw UsageError(list ? std::string("scheme list takes no further arguments")
                              : (u"scheme "_s + action + u" takes one UUID"_s).toStdString());
    }
    const auto email = arguments.options.find(u"email"_s);
    if (!list && email != arguments.options.end()) {
        throw UsageError("--email goes with scheme list only");
    }
    // Works on a copy because configFrom would pass email on as a setting. The iterator email
    // points into the original map, which must stay unchanged: it is compared and read again
    // below.
    Arguments settings = arguments;
    settings.options.erase(u"email"_s);
    const MarketConfig config = configFrom(settings);
    const QString uuid = list ? QString() : requireUuid(p[1]);
    AdminContext admin(config);
    // Uses the database inside admin, so it is declared after admin and is destroyed before it.
    MarketModeration moderation(admin.database);
    if (list) {
        // No value means the schemes of all accounts. An --email without an account is an error
        // rather than an empty listing, so a typing mistake is not taken for an account without
        // uploads.
        std::optional<qint64> owner;
        if (email != arguments.options.end()) {
            const std::optional<AccountRow> account =
                admin.store.findAccount(requireEmail(email->second));
            if (!account) {
                throw InputError((u"no account with the e-mail "_s + email->second).toStdString());
            }
            owner = account->id;
        }
        // The last arm of the choice takes every state other than hidden and shared, so a further
        // State value would be listed as private until it gets an arm of its own.
        for (const ModeratedScheme& scheme : moderation.schemes(owner)) {
            const QString state = scheme.state == ModeratedScheme::State::hidden   ? u"hidden"_s
                                  : scheme.state == ModeratedScheme::State::shared ? u"shared"_s
                                                                                   : u"private"_s;
            writeOut(QStringList{scheme.uuid, escapedField(scheme.name), escapedField(scheme.owner),
                                 state, QString::number(scheme.downloads),
                                 QString::number(scheme.likes),
                                 scheme.updatedAt.toString(Qt::ISODateWithMs)}
                         .join(u'\t') +
                     u'\n');
        }
        return exitOk;
    }
    // Handled apart from hide and unhide because remove() answers with a plain yes or no, while
    // those two answer with an Outcome that also knows "already so".
    if (action == "delete"_L1) {
        if (!moderation.remove(uuid)) {
            throw InputError((u"no scheme with the uuid "_s + uuid).toStdString());
        }
        writeOut(uuid + u": deleted\n"_s);
        return exitOk;
    }
    const bool hide = action == "hide"_L1;
    // The arm for notFound needs no break, since it throws. Finding the scheme already in the
    // wanted state is a success: a second "scheme hide" prints "already hidden" and returns status
    // 0, so scripts can repeat it.
    switch (hide ? moderation.hide(uuid) : moderation.unhide(uuid)) {
    case MarketModeration::Outcome::notFound:
        throw InputError((u"no scheme with the uuid "_s + uuid).toStdString());
    case MarketModeration::Outcome::alreadySo:
        writeOut(uuid + (hide ? u": already hidden\n"_s : u": not hidden\n"_s));
        break;
    case MarketModeration::Outcome::changed:
        writeOut(uuid + (hide ? u": hidden\n"_s : u": unhidden\n"_s));
        break;
    }
    return exitOk;
}

// Used for "report list" and for the first line of "report show", so both give the same eight
// columns, line break included.
QString reportedLine(const ReportedScheme& scheme) {
    // hidden decides first, and hiddenByReports only tells the two kinds of hiding apart: not
    // hidden gives "shown" whatever the other says, hidden with it gives "held", hidden without it
    // gives "hidden".
    const QString state = !scheme.hidden           ? u"shown"_s
                          : scheme.hiddenByReports ? u"held"_s
                                                   : u"hidden"_s;
    return QStringList{scheme.uuid,
                       escapedField(scheme.name),
                       escapedField(scheme.owner),
                       escapedField(scheme.author),
                       QString::number(scheme.openReports),
                       QString::number(scheme.allReports),
                       state,
                       scheme.lastReportAt.toString(Qt::ISODateWithMs)}
               .join(u'\t') +
           u'\n';
}

int runReport(const QStringList& words) {
    const Arguments arguments = parseArguments(words, {u"database"_s, u"config"_s},
                                               {u"all"_s, u"delete"_s, u"block-author"_s});
    if (arguments.help) {
        std::fputs(reportHelp, stdout);
        return exitOk;
    }
    const QStringList& p = arguments.positionals;
    if (p.isEmpty()) {
        throw UsageError("report: expected list, show, dismiss or uphold");
    }
    const QString action = p.first();
    const bool list = action == "list"_L1;
    if (!list && action != "show"_L1 && action != "dismiss"_L1 && action != "uphold"_L1) {
        throw UsageError((u"report: unknown action \""_s + action + u"\""_s).toStdString());
    }
    if (p.size() != (list ? 1 : 2)) {
        throw UsageError(list ? std::string("report list takes no further arguments")
                              : (u"report "_s + action + u" takes one UUID"_s).toStdString());
    }
    // Asks whether the option is present, not what it holds, because a flag is stored with an
    // empty text. It refers to arguments, not to the copy made below, so it keeps answering after
    // the flags are erased there.
    const auto given = [&arguments](const char* name) {
        return arguments.options.count(QString::fromLatin1(name)) > 0;
    };
    if (given("all") && !list) {
        throw UsageError("--all goes with report list only");
    }
    // Refused before anything is opened, so "report dismiss --delete" changes nothing instead of
    // dismissing the reports with the flag silently ignored.
    if ((given("delete") || given("block-author")) && action != "uphold"_L1) {
        throw UsageError("--delete and --block-author go with report uphold only");
    }
    Arguments settings = arguments;
    // These flags are no settings and must not reach configFrom. A flag added to the
    // parseArguments call above has to be added here as well.
    for (const char* flag : {"all", "delete", "block-author"}) {
        settings.options.erase(QString::fromLatin1(flag));
    }
    const MarketConfig config = configFrom(settings);
    const QString uuid = list ? QString() : requireUuid(p[1]);
    AdminContext admin(config);
    MarketModeration moderation(admin.database);
    // Returns the exception instead of throwing it, so the throw stands at the place of use and
    // shows that control ends there, also in the switch below.
    const auto noScheme = [&uuid] {
        return InputError((u"no scheme with the uuid "_s + uuid).toStdString());
    };
    if (list) {
        for (const ReportedScheme& scheme : moderation.reportedSchemes(given("all"))) {
            writeOut(reportedLine(scheme));
        }
        return exitOk;
    }
    if (action == "show"_L1) {
        // Without a value the uuid names no scheme. Otherwise the pair holds the scheme's summary
        // first and its reports second, and they are printed in that order.
        const auto found = moderation.reports(uuid);
        if (!found) {
            throw noScheme();
        }
        writeOut(reportedLine(found->first));
        for (const SchemeReport& report : found->second) {
            // The text may run over several lines as its reporter wrote it; escaped, it still
            // fills just the last column of one output line.
            writeOut(QStringList{QString::number(report.id), escapedField(report.reporter),
                                 escapedField(report.reason), escapedField(report.state),
                                 report.createdAt.toString(Qt::ISODateWithMs),
                                 escapedField(report.text)}
                         .join(u'\t') +
                     u'\n');
        }
        return exitOk;
    }
    const bool uphold = action == "uphold"_L1;
    // The flags travel with the decision in one call, not as separate deletions or blocks
    // afterwards, so a single outcome answers for everything that was asked.
    const MarketModeration::Outcome outcome =
        uphold ? moderation.upholdReports(uuid, given("delete"), given("block-author"))
               : moderation.dismissReports(uuid);
    switch (outcome) {
    case MarketModeration::Outcome::notFound:
        throw noScheme();
    case MarketModeration::Outcome::alreadySo:
        // Nothing was open, so nothing is said about hiding, deleting or blocking, even if the
        // flags asked for it. The exit status is still 0.
        writeOut(uuid + u": no open reports\n"_s);
        break;
    case MarketModeration::Outcome::changed:
        writeOut(uuid + (!uphold           ? u": reports dismissed\n"_s
                         : given("delete") ? u": reports upheld, deleted\n"_s
                                           : u": reports upheld, hidden\n"_s));
        if (uphold && given("block-author")) {
            writeOut(uuid + u": author blocked\n"_s);
        }
        break;
    }
    return exitOk;
}

// Does without AdminContext on purpose of its result: the source is not migrated first, so the
// copy holds the database as it stands. The check for a missing source is made in copySqlite.
int runBackup(const QStringList& words) {
    const Arguments arguments = parseArguments(words, {u"database"_s, u"config"_s});
    if (arguments.help) {
        std::fputs(backupHelp, stdout);
        return exitOk;
    }
    if (arguments.positionals.size() != 1) {
        throw UsageError("expected: backup FILE");
    }
    const MarketConfig config = configFrom(arguments);
    const DatabaseUrl url = DatabaseUrl::parse(config.database);
    if (url.dialect != SqlDialect::sqlite) {
        throw InputError("backup copies SQLite markets; back up a PostgreSQL market with pg_dump");
    }
    const QString file = arguments.positionals.first();
    try {
        const qint64 size = MarketBackup::copySqlite(url, file);
        writeOut(u"%1: %2 bytes\n"_s.arg(file).arg(size));
    } catch (const DatabaseError&) {
        // Passed on unchanged, so that the handler below cannot turn it into an InputError.
        throw;
    } catch (const std::runtime_error& error) {
        // copySqlite reports an existing target, a missing folder or a failed check as a plain
        // runtime_error; here it becomes the InputError that the command's other refusals use.
        throw InputError(error.what());
    }
    return exitOk;
}

// --- serving ---------------------------------------------------------------------------------

int runServe(const QStringList& words) {
    const Arguments arguments = parseArguments(
        words, {u"listen"_s, u"database"_s, u"public-url"_s, u"mail-outbox"_s, u"config"_s});
    if (arguments.help) {
        std::fputs(serveHelp, stdout);
        return exitOk;
    }
    if (!arguments.positionals.isEmpty()) {
        throw UsageError("serve takes no arguments besides its options");
    }
    const MarketConfig config = configFrom(arguments);
    const DatabaseUrl url = DatabaseUrl::parse(config.database);
    // Set up and checked before the database is opened, so a mail setting that cannot work stops
    // the start before anything is migrated.
    const MarketMailer mailer(config.mailOutbox, config.sendmail, config.mailFrom);
    try {
        // Found now rather than by the first sign-up, which would only be told "500".
        mailer.checkUsable();
    } catch (const std::runtime_error& error) {
        throw InputError(std::string("cannot send verification messages: ") + error.what());
    }

#ifdef __GLIBC__
    // Market pages are built in large buffers (megabytes with long descriptions) on many worker
    // threads. glibc would otherwise raise its mmap threshold after the first such buffer is
    // freed and then keep every later one in the threads' heaps: the memory that the page cache
    // bounds would grow again outside it. A fixed threshold returns large buffers when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    MarketDatabase database(url, config.databaseConnections);
    database.migrate();
    if (url.dialect == SqlDialect::sqlite) {
        // A file made by an older version, or by hand, may be open to everyone.
        const QFileInfo file(url.path);
        // Looked at after migrate(), when the file exists even on a first start. It is a warning
        // only: the permissions are left alone and the server goes on.
        if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
            std::fprintf(stderr,
                         "swipeloom-market: %s can be read by other users, and it holds password "
                         "hashes: chmod 600 it (and its -wal and -shm files)\n",
                         qPrintable(file.absoluteFilePath()));
        }
    }
    MarketStore store(
        database, MarketStore::Settings{config.tokenLifetimeDays, config.loginLimitPerEmail,
                                        config.loginLimitPerAddress, config.loginLimitWindowSeconds,
                                        config.reportLimitPerDay, config.reportHideThreshold,
                                        config.schemesPerAccount, config.bytesPerAccount,
                                        config.searchTimeLimitMs});
    // Done once, before any request can reach the store. The administration commands do not load
    // the key.
    store.loadServerKey();
    // Runs once at the start because the timer below first fires after ten minutes.
    store.purgeExpired();
    if (const std::size_t duplicates = store.duplicateAccounts().size()) {
        std::fprintf(stderr,
                     "swipeloom-market: %zu account(s) have an address that an older account has "
                     "in other letter case; they are blocked and sign-ins with the address reach "
                     "the older account: 'swipeloom-market user duplicates' lists them\n",
                     duplicates);
    }
    // The cast comes first so that the product is computed as size_t: 4096 MiB is 4294967296
    // bytes, which a 32-bit int could not hold.
    MarketPageCache cache(static_cast<std::size_t>(config.pageCacheMiB) * 1024 * 1024);
    // Registered before the server has threads. It covers changes made through this database
    // object; on PostgreSQL the listener below adds those of other processes.
    database.setMarketChangedHandler([&cache] { cache.invalidate(); });

    HttpLimits limits;
    limits.maxConnections = config.maxConnections;
    limits.requestTimeoutSeconds = config.requestTimeoutSeconds;
    // A single read never gets longer than the whole request: a request timeout of 30 seconds
    // gives reads 5, one of 3 seconds gives them 3.
    limits.readTimeoutSeconds = std::min(5, config.requestTimeoutSeconds);
    limits.keepAliveTimeoutSeconds = config.keepAliveTimeoutSeconds;
    limits.writeTimeoutSeconds = config.answerTimeoutSeconds;
    limits.maxConnectionsPerAddress = config.maxConnectionsPerAddress;
    limits.connectionLifetimeSeconds = config.connectionLifetimeSeconds;
    // Requests still arriving when the server stops get the time any request gets.
    limits.stopGraceSeconds = config.requestTimeoutSeconds;
    // Behind a proxy every connection comes from the proxy.
    for (const QString& proxy : config.trustedProxies) {
        limits.unlimitedAddresses.push_back(proxy.toStdString());
    }
    // Idle connections cost a descriptor each: as many as the hard limit allows.
    if (rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // Only the soft limit moves, which needs no privilege. The result is not checked: if the
        // call fails, the server goes on with the limit it had.
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // Empty at first, because the service needs the public address, which may depend on the port
    // that is bound only below. The handler therefore captures the pointer by reference; the
    // service must be in place before serve() runs. Declared before the server, it also outlives
    // it.
    std::unique_ptr<MarketService> service;
    BoundedHttpServer server(limits,
                             [&service](const HttpRequest& request, HttpResponse& response) {
                                 service->handle(request, response);
                             });
    // Binding is separate from serving so that an address in use ends the start with a message,
    // and so that the real port is known: with port 0 the return value is the one that was picked.
    const int port = server.bindTo(config.listen.host.toStdString(), config.listen.port);
    if (port < 0) {
        throw InputError(
            (u"cannot listen on "_s + config.listen.url() + u" (address in use or not available)"_s)
                .toStdString());
    }
    const ListenAddress bound{config.listen.host, static_cast<quint16>(port)};
    const QString publicUrl = config.publicUrl.isEmpty() ? bound.url() : config.publicUrl;

    service = std::make_unique<MarketService>(
        store, cache, mailer, publicUrl, config.trustedProxies, config.benchmarkRoute,
        MarketService::signInCapacityFor(config.maxConnections));
    server.setRequestLog(
        [](const HttpRequest& request, const HttpResponse& response, double milliseconds) {
            // A request that could not even be read has neither method nor path.
            const std::string path = MarketService::loggablePath(request.path);
            // The method is whatever text the client sent, so it is cut to 16 bytes and passes
            // through the same function as the path before it is logged.
            const std::string method = MarketService::loggablePath(request.method.substr(0, 16));
            std::fprintf(stderr, "%s %s %d %.1f ms\n", method.empty() ? "-" : method.c_str(),
                         path.empty() ? "-" : path.c_str(), response.status, milliseconds);
        });
    server.setConnectionLog(
        [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

    std::unique_ptr<ChangeListener> listener;
    if (url.dialect == SqlDialect::postgresql) {
        // A change elsewhere empties the page cache. While the connection is lost the cache is
        // told to stop serving, because changes would go unheard and a cached page could be out of
        // date.
        listener = std::make_unique<ChangeListener>(
            database, [&cache] { cache.invalidate(); },
            [&cache](bool hearing) { cache.setServing(hearing); });
        // Throws when the connection cannot be made, so it has to come before the threads below:
        // leaving this function with a thread not yet joined would terminate the process.
        listener->start();
    }
    // Belongs to this thread and fires only while exec() below runs, so a clean-up is never
    // started once the shutdown after it has begun.
    QTimer maintenance;
    maintenance.setInterval(10 * 60 * 1000);
    QObject::connect(&maintenance, &QTimer::timeout, &maintenance, [&store] {
        // An exception must not escape into Qt's event loop. A failed clean-up is logged, and the
        // next timeout, ten minutes later, tries again.
        try {
            store.purgeExpired();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "swipeloom-market: clean-up failed: %s\n", error.what());
        }
    });
    maintenance.start();

    std::fprintf(stderr,
                 "swipeloom-market: listening on %s (database %s; verification links %s; "
                 "mail %s)\n",
                 qPrintable(bound.url()), qPrintable(url.redacted()), qPrintable(publicUrl),
                 qPrintable(config.sendmail.isEmpty() ? u"to the outbox "_s + config.mailOutbox
                                                      : u"through "_s + config.sendmail));

    // SIGTERM and SIGINT are blocked here, before any thread starts, so that only the waiting
    // thread below receives them.
    std::thread serving([&server] {
        // Blocks until the server has been stopped, so the line after it marks the end of serving,
        // whatever caused it.
        server.serve();
        // Queued, so quit() runs in the main thread's event loop. That also covers serving that
        // ends before exec() has begun: the event waits for the loop, while a direct quit() at
        // that moment would have no effect.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    // Tells the shutdown below that the signal thread has already left sigwait() and needs no
    // waking.
    std::atomic<bool> signalled{false};
    std::thread signals([&server, &signalled] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        int signal = 0;
        // Requires both signals to be blocked in this thread; it inherits the mask that
        // runMarketCli set. Since the other threads have them blocked too, a signal to the process
        // stays pending until it is taken here.
        sigwait(&set, &signal);
        // False when the server is already stopping for another reason, as when the shutdown below
        // sends SIGTERM just to end this thread; then it leaves without a message.
        if (!server.stopping()) {
            signalled = true;
            std::fprintf(stderr, "swipeloom-market: stopping, finishing the requests in flight\n");
            server.stopServing();
        }
    });
    // On a signal, the signal thread stops the server, serve() returns in its thread, the queued
    // quit() ends this loop, and the threads are joined below.
    QCoreApplication::exec();
    // Repeats the stop for the case that the loop ended some other way; without it the join below
    // could wait for a server that nobody told to stop.
    server.stopServing();
    serving.join();
    // When no signal came, the signal thread still sits in sigwait() and joining it would hang.
    // The SIGTERM goes to that thread alone and wakes it. Its handle stays valid until the join,
    // even if it has finished in the meantime.
    if (!signalled.load()) {
        pthread_kill(signals.native_handle(), SIGTERM);
    }
    signals.join();
    // The listener holds a reference to database and a connection of its own, so it goes first.
    listener.reset();
    database.releaseConnection();
    std::fprintf(stderr, "swipeloom-market: stopped\n");
    return exitOk;
}

} // namespace

int runMarketCli(int argc, char** argv) {
    // Signals go to one thread that waits for them; writes to closed sockets are errors, not
    // deaths.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Has to precede the application object and all threads: a thread inherits the mask of its
    // creator, and one thread with these signals unblocked could receive them in place of the
    // waiting one.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A write past the file size limit is a failed write that the caller reports, not the end
    // of the process.
    std::signal(SIGXFSZ, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"swipeloom-market"_s);
    // Taken from the application object, so it must exist by now. The program's own name is
    // dropped.
    QStringList words = QCoreApplication::arguments().mid(1);
    try {
        // Inside the try block, so a failure ends with a message and status 1 instead of an
        // uncaught exception.
        MarketCrypto::initialise();
        if (words.isEmpty()) {
            // Help that nobody asked for goes to stderr with status 2; help asked for below goes
            // to stdout with status 0, so it can be piped.
            std::fputs(mainHelp, stderr);
            return exitUsage;
        }
        // Removed from the list, so the run functions see only their own words and the first
        // positional there is the action.
        const QString command = words.takeFirst();
        if (command == "-h"_L1 || command == "--help"_L1 || command == "help"_L1) {
            std::fputs(mainHelp, stdout);
            return exitOk;
        }
        if (command == "--version"_L1) {
            writeOut(PackageInfo::versionLine(u"swipeloom-market"_s) + u'\n');
            return exitOk;
        }
        if (command == "serve"_L1) {
            return runServe(words);
        }
        if (command == "user"_L1) {
            return runUser(words);
        }
        if (command == "version"_L1) {
            return runVersion(words);
        }
        if (command == "scheme"_L1) {
            return runScheme(words);
        }
        if (command == "report"_L1) {
            return runReport(words);
        }
        if (command == "backup"_L1) {
            return runBackup(words);
        }
        // Each branch above returns, so only a command that matched none of them gets here.
        throw UsageError((u"unknown command \""_s + command + u"\""_s).toStdString());
    } catch (const UsageError& error) {
        std::fprintf(stderr, "swipeloom-market: %s\nTry 'swipeloom-market --help'.\n",
                     error.what());
        return exitUsage;
    } catch (const ConfigError& error) {
        // Shares the status of a usage error, but without the pointer to --help, as the mistake
        // may lie in the configuration file or the environment.
        std::fprintf(stderr, "swipeloom-market: %s\n", error.what());
        return exitUsage;
    } catch (const InputError& error) {
        std::fprintf(stderr, "swipeloom-market: %s\n", error.what());
        return exitFailure;
    } catch (const std::exception& error) {
        // Catches what has no handler of its own, such as a DatabaseError. It must stay last:
        // UsageError and InputError derive from std::exception too and would otherwise end here.
        std::fprintf(stderr, "swipeloom-market: %s\n", error.what());
        return exitFailure;
    }
}
