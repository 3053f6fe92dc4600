#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <stdexcept>

// A setting that cannot be used as given: the message names the setting and where it came from.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ListenAddress {
    QString host;
    quint16 port = 0;

    // "HOST:PORT" or "[IPV6]:PORT". Throws ConfigError.
    static ListenAddress parse(const QString& text);
    // "http://HOST:PORT", with brackets around an IPv6 host.
    QString url() const;
};

// Everything the server and the admin commands can be told. Each value comes from, in order of
// precedence: the command line, the environment (SWIPELOOM_MARKET_<KEY>), the configuration file
// (key = value lines), the default.
struct MarketConfig {
    ListenAddress listen{QStringLiteral("127.0.0.1"), 30000};
    QString database;
    // Empty: http://HOST:PORT of the bound socket.
    QString publicUrl;
    QString mailOutbox;
    // A sendmail-compatible program; empty: messages go to the outbox.
    QString sendmail;
    QString mailFrom;
    int maxConnections = 64;
    // Database connections the process opens at most, shared by its workers.
    int databaseConnections = 16;
    int requestTimeoutSeconds = 10;
    int keepAliveTimeoutSeconds = 5;
    // From the first byte of an answer to its last.
    int answerTimeoutSeconds = 30;
    // Connections open at once from one address (an IPv6 address with the rest of its /64).
    int maxConnectionsPerAddress = 64;
    // After this, a connection is closed with its next answer.
    int connectionLifetimeSeconds = 60;
    int tokenLifetimeDays = 30;
    int loginLimitPerEmail = 10;
    int loginLimitPerAddress = 60;
    int loginLimitWindowSeconds = 900;
    int reportLimitPerDay = 10;
    int reportHideThreshold = 3;
    QStringList trustedProxies;
    bool benchmarkRoute = false;
    // Memory for rendered market pages, in MiB.
    int pageCacheMiB = 64;
    // What one account may keep on the market: schemes, and the bytes of their names,
    // descriptions and bindings together.
    int schemesPerAccount = 200;
    int bytesPerAccount = 8 * 1024 * 1024;
    // The longest a search's query may run, in milliseconds.
    int searchTimeLimitMs = 1000;

    // Every key of the file, which is also the environment variable's name in upper case.
    static const QStringList& keys();
    static QString environmentName(const QString& key);
    static QString defaultConfigFile();
    static QString defaultDatabase();
    static QString defaultOutbox();

    // Layers the sources. commandLine holds the keys given as options. An explicitly named file
    // (option or environment) must exist; the default file is read only when it does. Throws
    // ConfigError.
    static MarketConfig load(const std::map<QString, QString>& commandLine,
                             const std::optional<QString>& configFile);
};
