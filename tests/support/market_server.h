#pragma once

// Header-only: the real market server for every test that needs one (the server's own tests,
// the market client's and the panels'). Started on a free port of 127.0.0.1 with a throw-away
// outbox, found through its start-up line and stopped with SIGTERM.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

class MarketServerProcess {
public:
    // What an administration command printed and returned (-1 when it crashed or hung).
    struct CommandResult {
        int exitCode = -1;
        QString out;
        QString err;
    };

    MarketServerProcess() = default;
    MarketServerProcess(const MarketServerProcess&) = delete;
    MarketServerProcess& operator=(const MarketServerProcess&) = delete;
    ~MarketServerProcess() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
    }

    static QString program() { return QStringLiteral(SWIPELOOM_MARKET_PATH); }

    // Runs the program once with the arguments ("user list --database ...").
    static CommandResult
    run(const QStringList& arguments,
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program(), arguments);
        CommandResult result;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            result.err = QStringLiteral("timed out");
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Starts the server on a SQLite database of its own; false, with the reason in error(),
    // when it does not come up.
    bool start() {
        return start(QStringLiteral("sqlite:") + m_folder.filePath(QStringLiteral("market.db")));
    }

    // Starts the server on the database ("sqlite:PATH" or a PostgreSQL URL) with extra
    // "key = value" settings of its configuration file.
    bool start(const QString& database, const QStringList& settings = {},
               const QStringList& extraArguments = {}) {
        m_database = database;
        m_settings = settings;
        m_extraArguments = extraArguments;
        return launch();
    }

    // Starts the same server again on the same database and outbox (after a stop or a kill).
    bool restart() { return launch(); }

    // The environment of the next start and of admin().
    void setEnvironment(const QProcessEnvironment& environment) { m_environment = environment; }

    // Runs in the server's process before the program starts (to take another user's rights).
    void setChildModifier(std::function<void()> modifier) { m_childModifier = std::move(modifier); }

    // Starts the process without waiting for it to listen (to start several at once); then
    // waitUntilListening.
    bool begin(const QString& database, const QStringList& settings = {}) {
        m_database = database;
        m_settings = settings;
        return spawn();
    }

    bool launch() { return spawn() && waitUntilListening(); }

    bool spawn() {
        if (!m_folder.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        QFile config(configFile());
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write the configuration");
            return false;
        }
        config.write(m_settings.join(u'\n').toUtf8() + '\n');
        config.close();
        m_logPath = m_folder.filePath(QStringLiteral("server-%1.log").arg(++m_launches));
        m_process = std::make_unique<QProcess>();
        m_process->setStandardErrorFile(m_logPath);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setProcessEnvironment(m_environment);
        if (m_childModifier) {
            m_process->setChildProcessModifier(m_childModifier);
        }
        m_process->start(program(),
                         QStringList{QStringLiteral("serve"), QStringLiteral("--listen"),
                                     QStringLiteral("127.0.0.1:0"), QStringLiteral("--database"),
                                     m_database, QStringLiteral("--mail-outbox"), outbox(),
                                     QStringLiteral("--config"), configFile()} +
                             m_extraArguments);
        if (!m_process->waitForStarted(30000)) {
            m_error = QStringLiteral("did not start: ") + m_process->errorString();
            return false;
        }
        return true;
    }

    bool waitUntilListening() {
        static const QRegularExpression listening(
            QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            const QRegularExpressionMatch match = listening.match(log());
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                return true;
            }
            if (m_process->state() == QProcess::NotRunning) {
                m_error = QStringLiteral("exited: ") + log();
                return false;
            }
            m_process->waitForFinished(50);
        }
        m_error = QStringLiteral("no \"listening on\" line in time: ") + log();
        return false;
    }

    // SIGTERM; true when the server then ends by itself with status 0.
    bool stop() {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        return m_process->waitForFinished(60000) &&
               m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    }

    void kill() {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGKILL);
        m_process->waitForFinished(30000);
    }

    QProcess& process() { return *m_process; }
    const QString& error() const { return m_error; }
    int port() const { return m_port; }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    const QString& database() const { return m_database; }
    QString outbox() const { return m_folder.filePath(QStringLiteral("outbox")); }
    QString configFile() const { return m_folder.filePath(QStringLiteral("market.conf")); }
    QString log() const {
        QFile file(m_logPath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // An administration command on the server's database ("user block EMAIL", ...).
    CommandResult admin(const QStringList& arguments) const {
        return run(arguments + QStringList{QStringLiteral("--database"), m_database,
                                           QStringLiteral("--config"), configFile()},
                   m_environment);
    }

    QString verificationLink(const QString& email) const {
        return verificationLinkIn(outbox(), email);
    }

    // The verification link of the newest message to the address (in any letter case: the
    // server writes to the address in lower case) in the outbox; empty when there is none.
    static QString verificationLinkIn(const QString& outbox, const QString& email) {
        const QDir folder(outbox);
        QStringList files = folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        for (auto name = files.crbegin(); name != files.crend(); ++name) {
            QFile file(folder.filePath(*name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QStringList lines =
                QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
            if (!lines.contains(QStringLiteral("To: ") + email, Qt::CaseInsensitive)) {
                continue;
            }
            for (const QString& line : lines) {
                if (line.startsWith(QStringLiteral("http://")) &&
                    line.contains(QStringLiteral("/auth/verify/"))) {
                    return line.trimmed();
                }
            }
        }
        return {};
    }

    // Opens the verification link as a person does in a browser: the page, then its button
    // when it has one. The status of the last answer (0 when none came).
    static int confirm(const QString& link) {
        QNetworkAccessManager network;
        int status = 0;
        const QByteArray page = exchange(network, link, std::nullopt, &status);
        if (page.contains("<form") && page.contains("method=\"post\"")) {
            exchange(network, link, QByteArray(), &status);
        }
        return status;
    }

private:
    static QByteArray exchange(QNetworkAccessManager& network, const QString& link,
                               const std::optional<QByteArray>& body, int* status) {
        QNetworkRequest request{QUrl(link)};
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        QNetworkReply* reply = body ? network.post(request, *body) : network.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        reply->deleteLater();
        return answer;
    }

    QTemporaryDir m_folder;
    QString m_database;
    QStringList m_settings;
    QStringList m_extraArguments;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    std::function<void()> m_childModifier;
    QString m_logPath;
    int m_launches = 0;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
    int m_port = 0;
};
