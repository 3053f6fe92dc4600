/*
 * Builds the program's settings by merging text from a configuration file, environment variables
 * and command line options, then converting and checking it. Raw values first gather in one map
 * from key to text and origin, where a later source replaces an earlier one. The winning entries
 * are then parsed into typed fields, and checks that need the merged result come last. Problems
 * are thrown as ConfigError, so a caller gets either a complete configuration or none.
 */
#include "market_config.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Being noreturn, it lets callers such as flag() end on a failure without a return value.
[[noreturn]] void fail(const QString& message) {
    throw ConfigError(message.toStdString());
}

// A setting before conversion. The origin, such as a path with a line number or an option name,
// travels with the text so that an error found after merging can still point at its source.
struct Value {
    QString text;
    QString origin;
};

// Checks only the shape of each line and that the key is known; values are converted later in
// load(). A key given twice keeps its last value.
std::map<QString, Value> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        fail(u"cannot read the configuration file %1: %2"_s.arg(path, file.errorString()));
    }
    std::map<QString, Value> values;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Comments are recognised only at the start of a line. A # or ; after a value is part of
        // that value.
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) {
            continue;
        }
        // The first equals sign splits the line, so a value may contain more of them. Position 0
        // means an empty key and is refused, while "key =" is accepted with an empty value.
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0) {
            fail(u"%1:%2: expected \"key = value\""_s.arg(path).arg(lineNumber));
        }
        const QString key = line.left(equals).trimmed();
        if (!MarketConfig::keys().contains(key)) {
            fail(u"%1:%2: unknown setting \"%3\""_s.arg(path).arg(lineNumber).arg(key));
        }
        values[key] = {line.mid(equals + 1).trimmed(), u"%1:%2"_s.arg(path).arg(lineNumber)};
    }
    return values;
}

// Accepts 1 to maximum, both included. Zero is refused, so it can't be used to switch a limit off.
int positive(const Value& value, const QString& key, int maximum) {
    bool ok = false;
    // The conversion also clears ok for empty text, trailing letters as in "10s", and numbers too
    // large for an int, so the range test only sees real values.
    const int number = value.text.toInt(&ok);
    if (!ok || number < 1 || number > maximum) {
        fail(u"%1 (%2): expected a whole number from 1 to %3, got \"%4\""_s.arg(key, value.origin)
                 .arg(maximum)
                 .arg(value.text));
    }
    return number;
}

// Case doesn't matter. Anything outside the two word lists, including empty text, is an error and
// doesn't count as false.
bool flag(const Value& value, const QString& key) {
    const QString text = value.text.toLower();
    if (text == "true"_L1 || text == "yes"_L1 || text == "on"_L1 || text == "1"_L1) {
        return true;
    }
    if (text == "false"_L1 || text == "no"_L1 || text == "off"_L1 || text == "0"_L1) {
        return false;
    }
    fail(u"%1 (%2): expected true or false, got \"%3\""_s.arg(key, value.origin, value.text));
}

} // namespace

ListenAddress ListenAddress::parse(const QString& text) {
    QString host;
    QString port;
    // Brackets separate the colons of an IPv6 host from the one before the port. For "[::1]:8080"
    // the "]:" is at index 4, so the host is the 3 characters from index 1, "::1", and the port
    // text starts at index 6.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u"]:"_s);
        if (close < 0) {
            fail(u"listen address \"%1\": expected [IPV6]:PORT"_s.arg(text));
        }
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        // The last colon is taken, so whatever precedes it belongs to the host.
        const qsizetype colon = text.lastIndexOf(u':');
        if (colon <= 0) {
            fail(u"listen address \"%1\": expected HOST:PORT"_s.arg(text));
        }
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    bool ok = false;
    const uint number = port.toUInt(&ok);
    // Reading into a wider type first lets 65536 be refused here; the cast to quint16 below would
    // otherwise turn it into 0. Port 0 is allowed. The host test catches "[]:80", which passes the
    // bracket branch.
    if (!ok || number > std::numeric_limits<quint16>::max() || host.isEmpty()) {
        fail(u"listen address \"%1\": expected HOST:PORT with a port from 0 to 65535"_s.arg(text));
    }
    return {host, static_cast<quint16>(number)};
}

QString ListenAddress::url() const {
    // parse() stores the host without brackets, so a colon in it marks IPv6 and the brackets are
    // put back.
    const bool ipv6 = host.contains(u':');
    return u"http://"_s + (ipv6 ? u"["_s + host + u"]"_s : host) + u':' + QString::number(port);
}

const QStringList& MarketConfig::keys() {
    // readFile() refuses keys that aren't listed here, and load() looks up environment variables
    // only for listed ones. A new setting therefore needs both an entry here and a branch in
    // load().
    static const QStringList names{
        u"listen"_s,
        u"database"_s,
        u"public_url"_s,
        u"mail_outbox"_s,
        u"sendmail"_s,
        u"mail_from"_s,
        u"max_connections"_s,
        u"database_connections"_s,
        u"request_timeout"_s,
        u"keep_alive_timeout"_s,
        u"answer_timeout"_s,
        u"max_connections_per_address"_s,
        u"connection_lifetime"_s,
        u"token_lifetime_days"_s,
        u"login_limit_per_email"_s,
        u"login_limit_per_address"_s,
        u"login_limit_window"_s,
        u"report_limit_per_day"_s,
        u"report_hide_threshold"_s,
        u"trusted_proxies"_s,
        u"benchmark_route"_s,
        u"page_cache_size"_s,
        u"schemes_per_account"_s,
        u"bytes_per_account"_s,
        u"search_time_limit"_s,
    };
    return names;
}

// For example, max_connections is read from SWIPELOOM_MARKET_MAX_CONNECTIONS.
QString MarketConfig::environmentName(const QString& key) {
    return u"SWIPELOOM_MARKET_"_s + key.toUpper();
}

QString MarketConfig::defaultConfigFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/swipeloom-market/market.conf"_s;
}

QString MarketConfig::defaultDatabase() {
    return u"sqlite:"_s + QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           u"/swipeloom-market/market.db"_s;
}

QString MarketConfig::defaultOutbox() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           u"/swipeloom-market/outbox"_s;
}

// Sources are applied from weakest to strongest, each overwriting whole entries. Only the winning
// value is converted, so a bad number in the file goes unreported when an option overrides it.
MarketConfig MarketConfig::load(const std::map<QString, QString>& commandLine,
                                const std::optional<QString>& configFile) {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::map<QString, Value> values;

    QString file = configFile.value_or(QString());
    bool explicitFile = configFile.has_value();
    // The variable is consulted only when the caller named no file. Once set, even to empty text,
    // it counts as an explicit choice, and a file that can't be opened is then an error.
    if (!explicitFile && environment.contains(u"SWIPELOOM_MARKET_CONFIG"_s)) {
        file = environment.value(u"SWIPELOOM_MARKET_CONFIG"_s);
        explicitFile = true;
    }
    if (!explicitFile) {
        file = defaultConfigFile();
    }
    if (explicitFile || QFile::exists(file)) {
        values = readFile(file);
    }
    for (const QString& key : keys()) {
        const QString name = environmentName(key);
        // Tests for presence, not content: a variable set to empty text still replaces the file's
        // value.
        if (environment.contains(name)) {
            values[key] = {environment.value(name), u"environment "_s + name};
        }
    }
    for (const auto& [key, text] : commandLine) {
        // Errors show the option's spelling, so max_connections appears as --max-connections.
        values[key] = {text, u"option --"_s + QString(key).replace(u'_', u'-')};
    }

    MarketConfig config;
    // These defaults are set before the loop so that any given value replaces them. The two paths
    // depend on the user's standard folders and are worked out at run time.
    config.database = defaultDatabase();
    config.mailOutbox = defaultOutbox();
    config.mailFrom = u"swipeloom-market@localhost"_s;
    for (const auto& [key, value] : values) {
        if (key == "listen"_L1) {
            config.listen = ListenAddress::parse(value.text);
        } else if (key == "database"_L1) {
            config.database = value.text;
        } else if (key == "public_url"_L1) {
            // Empty text is not a valid URL, so the derived address is obtained by leaving the
            // setting out, not by giving it empty.
            const QUrl url(value.text, QUrl::StrictMode);
            if (!url.isValid() || (url.scheme() != "http"_L1 && url.scheme() != "https"_L1) ||
                url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
                fail(u"public_url (%1): expected an http or https address, got \"%2\""_s.arg(
                    value.origin, value.text));
            }
            config.publicUrl = value.text;
            // Trailing slashes are dropped, however many there are, so a path starting with a
            // slash can be appended without doubling it. The host check above keeps this from
            // eating into the scheme.
            while (config.publicUrl.endsWith(u'/')) {
                config.publicUrl.chop(1);
            }
        } else if (key == "mail_outbox"_L1) {
            config.mailOutbox = value.text;
        } else if (key == "sendmail"_L1) {
            config.sendmail = value.text;
        } else if (key == "mail_from"_L1) {
            // It becomes a header line of every message.
            for (const QChar c : value.text) {
                // A line break in the value would end the header line and start another one.
                if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
                    fail(u"mail_from (%1): control characters are not allowed"_s.arg(value.origin));
                }
            }
            config.mailFrom = value.text;
        } else if (key == "max_connections"_L1) {
            config.maxConnections = positive(value, key, 4096);
        } else if (key == "database_connections"_L1) {
            config.databaseConnections = positive(value, key, 1000);
        } else if (key == "request_timeout"_L1) {
            config.requestTimeoutSeconds = positive(value, key, 3600);
        } else if (key == "keep_alive_timeout"_L1) {
            config.keepAliveTimeoutSeconds = positive(value, key, 3600);
        } else if (key == "answer_timeout"_L1) {
            config.answerTimeoutSeconds = positive(value, key, 3600);
        } else if (key == "max_connections_per_address"_L1) {
            config.maxConnectionsPerAddress = positive(value, key, 1000000);
        } else if (key == "connection_lifetime"_L1) {
            config.connectionLifetimeSeconds = positive(value, key, 86400);
        } else if (key == "token_lifetime_days"_L1) {
            config.tokenLifetimeDays = positive(value, key, 3650);
        } else if (key == "login_limit_per_email"_L1) {
            config.loginLimitPerEmail = positive(value, key, 1000000);
        } else if (key == "login_limit_per_address"_L1) {
            config.loginLimitPerAddress = positive(value, key, 1000000);
        } else if (key == "login_limit_window"_L1) {
            // The longest window is one week, 604800 seconds.
            config.loginLimitWindowSeconds = positive(value, key, 86400 * 7);
        } else if (key == "report_limit_per_day"_L1) {
            config.reportLimitPerDay = positive(value, key, 1000000);
        } else if (key == "report_hide_threshold"_L1) {
            config.reportHideThreshold = positive(value, key, 1000000);
        } else if (key == "trusted_proxies"_L1) {
            config.trustedProxies.clear();
            // Empty parts between commas are skipped before trimming, so "a,,b" yields two parts,
            // but a part of only spaces is trimmed to nothing and refused as an address.
            for (const QString& part : value.text.split(u',', Qt::SkipEmptyParts)) {
                const QString address = part.trimmed();
                if (QHostAddress(address).isNull()) {
                    fail(u"trusted_proxies (%1): \"%2\" is not an IP address"_s.arg(value.origin,
                                                                                    address));
                }
                // Stores Qt's own spelling in place of the text as typed, so different ways of
                // writing an address end up the same: 0:0:0:0:0:0:0:1 becomes ::1.
                config.trustedProxies.append(QHostAddress(address).toString());
            }
        } else if (key == "benchmark_route"_L1) {
            config.benchmarkRoute = flag(value, key);
        } else if (key == "page_cache_size"_L1) {
            config.pageCacheMiB = positive(value, key, 65536);
        } else if (key == "schemes_per_account"_L1) {
            config.schemesPerAccount = positive(value, key, 1000000);
        } else if (key == "bytes_per_account"_L1) {
            // The field is an int, which sets the ceiling at 2147483647 bytes.
            config.bytesPerAccount = positive(value, key, std::numeric_limits<int>::max());
        } else if (key == "search_time_limit"_L1) {
            config.searchTimeLimitMs = positive(value, key, 60000);
        }
    }
    // The default is never empty, so this catches a source that set the key to nothing.
    if (config.database.isEmpty()) {
        fail(u"database: the address must not be empty"_s);
    }
    // Checked after the loop because it concerns two settings together: an empty outbox is
    // acceptable only when a sendmail program is given.
    if (config.mailOutbox.isEmpty() && config.sendmail.isEmpty()) {
        fail(u"mail_outbox: give an outbox folder or a sendmail program"_s);
    }
    return config;
}
