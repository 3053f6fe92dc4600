#pragma once

// Header-only: the real market server for the market client's tests.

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
#include <memory>

// "swipeloom-market serve" on a free port of 127.0.0.1, with a temporary SQLite database and
// mail outbox, read from its start-up line and stopped with SIGTERM.
class MarketServerProcess {
public:
    struct CommandResult {
        int exitCode = -1;
        QString out;
        QString err;
    };

    MarketServerProcess() = default;
    MarketServerProcess(const MarketServerProcess&) = delete;
    MarketServerProcess& operator=(const MarketServerProcess&) = delete;
    ~MarketServerProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Starts the server with extra "key = value" settings; false, with the reason in error(),
    // when it does not come up.
    bool start(const QStringList& settings = {}) {
        if (!m_folder.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        QFile config(configFile());
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write the configuration");
            return false;
        }
        config.write(settings.join(u'\n').toUtf8() + '\n');
        config.close();
        m_process.setStandardErrorFile(logFile());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program(), {QStringLiteral("serve"), QStringLiteral("--listen"),
                                    QStringLiteral("127.0.0.1:0"), QStringLiteral("--database"),
                                    database(), QStringLiteral("--mail-outbox"), outbox(),
                                    QStringLiteral("--config"), configFile()});
        if (!m_process.waitForStarted(30000)) {
            m_error = QStringLiteral("did not start: ") + m_process.errorString();
            return false;
        }
        static const QRegularExpression listening(
            QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            const QRegularExpressionMatch match = listening.match(log());
            if (match.hasMatch()) {
                m_url = QUrl(QStringLiteral("http://127.0.0.1:") + match.captured(1));
                return true;
            }
            if (m_process.state() == QProcess::NotRunning) {
                m_error = QStringLiteral("exited: ") + log();
                return false;
            }
            m_process.waitForFinished(50);
        }
        m_error = QStringLiteral("no start-up line in time: ") + log();
        return false;
    }

    // SIGTERM; true when the server then ends by itself with status 0.
    bool stop() {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    QUrl url() const { return m_url; }
    const QString& error() const { return m_error; }
    QString database() const {
        return QStringLiteral("sqlite:") + m_folder.filePath(QStringLiteral("market.db"));
    }
    QString outbox() const { return m_folder.filePath(QStringLiteral("outbox")); }
    QString log() const {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // An administration command on the server's database ("user block EMAIL", ...).
    CommandResult admin(const QStringList& arguments) const {
        QProcess process;
        process.start(program(), arguments + QStringList{QStringLiteral("--database"), database(),
                                                         QStringLiteral("--config"), configFile()});
        CommandResult result;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // The verification link of the newest message to the address; empty when there is none.
    QString verificationLink(const QString& email) const {
        const QDir folder(outbox());
        QStringList files = folder.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        for (auto name = files.crbegin(); name != files.crend(); ++name) {
            QFile file(folder.filePath(*name));
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QString message = QString::fromUtf8(file.readAll());
            if (!message.contains(QStringLiteral("To: ") + email, Qt::CaseInsensitive)) {
                continue;
            }
            for (const QString& line : message.split(QStringLiteral("\r\n"))) {
                if (line.startsWith(QStringLiteral("http")) &&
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
        QByteArray page = exchange(network, link, std::nullopt, &status);
        if (page.contains("<form") && page.contains("method=\"post\"")) {
            exchange(network, link, QByteArray(), &status);
        }
        return status;
    }

private:
    static QString program() { return QStringLiteral(SWIPELOOM_MARKET_PATH); }
    QString configFile() const { return m_folder.filePath(QStringLiteral("market.conf")); }
    QString logFile() const { return m_folder.filePath(QStringLiteral("server.log")); }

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
    QProcess m_process;
    QUrl m_url;
    QString m_error;
};
