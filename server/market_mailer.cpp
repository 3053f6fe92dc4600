#include "market_mailer.h"

#include "market_crypto.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Mail dates need English day and month names, which the C locale gives whatever the system's
// language. Converting to UTC first makes the fixed offset true: the epoch becomes "Thu, 01 Jan
// 1970 00:00:00 +0000".
QString rfc5322Date(const QDateTime& time) {
    return QLocale::c().toString(time.toUTC(), u"ddd, dd MMM yyyy HH:mm:ss"_s) + u" +0000"_s;
}

} // namespace

MarketMailer::MarketMailer(QString outbox, QString sendmail, QString from)
    : m_outbox(std::move(outbox))
    , m_sendmail(std::move(sendmail))
    , m_from(std::move(from)) {}

QString MarketMailer::composeVerification(const QString& to, const QString& link) const {
    const QStringList lines{
        u"From: "_s + m_from,
        u"To: "_s + to,
        u"Subject: Confirm your Swipeloom market account"_s,
        u"Date: "_s + rfc5322Date(QDateTime::currentDateTimeUtc()),
        u"Message-ID: <"_s + MarketCrypto::randomKeyHex().left(32) + u"@swipeloom-market>"_s,
        u"MIME-Version: 1.0"_s,
        u"Content-Type: text/plain; charset=utf-8"_s,
        u"Content-Transfer-Encoding: 8bit"_s,
        QString(),
        u"Hello,"_s,
        QString(),
        u"someone, hopefully you, asked for a Swipeloom scheme market account for this"_s,
        u"e-mail address. Open this link and press the button there to create it:"_s,
        QString(),
        link,
        QString(),
        u"Then sign in from Swipeloom again with the same e-mail and password."_s,
        u"The link works once and for 24 hours. If you did not ask for an account,"_s,
        u"ignore this message: nothing is created without the link."_s,
    };
    return lines.join(u"\r\n"_s) + u"\r\n"_s;
}

void MarketMailer::sendVerification(const QString& to, const QString& link) const {
    const QByteArray message = composeVerification(to, link).toUtf8();
    if (m_sendmail.isEmpty()) {
        writeToOutbox(message);
    } else {
        pipeToSendmail(to, message);
    }
}

void MarketMailer::checkUsable() const {
    if (!m_sendmail.isEmpty()) {
        // Started as QProcess starts it: a bare name is looked up on the PATH.
        const QString program =
            m_sendmail.contains(u'/') ? m_sendmail : QStandardPaths::findExecutable(m_sendmail);
        const QFileInfo file(program);
        if (program.isEmpty() || !file.exists()) {
            throw std::runtime_error("the sendmail program " + m_sendmail.toStdString() +
                                     " was not found");
        }
        if (!file.isFile() || !file.isExecutable()) {
            throw std::runtime_error("the sendmail program " + m_sendmail.toStdString() +
                                     " is not an executable file");
        }
        return;
    }
    makeOutbox();
    // A folder that exists may still take no files (its mode, a read-only or full file
    // system): a file is written the way a message is, and dropped instead of committed.
    QSaveFile probe(QDir(m_outbox).filePath(u".probe"_s));
    if (!probe.open(QIODevice::WriteOnly) || probe.write("probe\n") != 6 || !probe.flush()) {
        throw std::runtime_error("cannot write to the mail outbox " + m_outbox.toStdString() +
                                 ": " + probe.errorString().toStdString());
    }
    probe.cancelWriting();
}

void MarketMailer::makeOutbox() const {
    // The messages carry sign-up links: a new outbox is the server's own user's only. A folder
    // that exists keeps its mode: the operator chose it (a group that delivers the messages,
    // say), and the messages themselves are private whatever it is.
    if (QFileInfo(m_outbox).isDir()) {
        return;
    }
    const QString folder = QFileInfo(m_outbox).absoluteFilePath();
    if (QFileInfo::exists(folder)) {
        throw std::runtime_error("the mail outbox " + m_outbox.toStdString() + " is not a folder");
    }
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())) {
        throw std::runtime_error("cannot create the mail outbox " + m_outbox.toStdString());
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create the mail outbox " + m_outbox.toStdString() + ": " +
                                 std::strerror(errno));
    }
}

void MarketMailer::writeToOutbox(const QByteArray& message) const {
    makeOutbox();
    const QString name = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmsszzz"_s) +
                         u'-' + MarketCrypto::randomKeyHex().left(16) + u".eml"_s;
    QSaveFile file(QDir(m_outbox).filePath(name));
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write to the mail outbox: " +
                                 file.errorString().toStdString());
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The message is written out before the commit: a write that fails only when the buffer is
    // flushed inside commit would leave a cut message under its final name. Dropping the file
    // unwritten removes the temporary one.
    if (file.write(message) != message.size() || !file.flush()) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw std::runtime_error("cannot write to the mail outbox: " + reason);
    }
    if (!file.commit()) {
        throw std::runtime_error("cannot write to the mail outbox: " +
                                 file.errorString().toStdString());
    }
}

// Feeds the message to the program's standard input. "-i" keeps a line holding a single dot from
// ending the message early. In the worst case the call blocks for about 71 seconds: 10 to start,
// 60 to finish and 1 after the kill.
void MarketMailer::pipeToSendmail(const QString& to, const QByteArray& message) const {
    QProcess process;
    // No shell: the address is one argument, after "--" so that it can never be an option.
    process.start(m_sendmail, {u"-i"_s, u"--"_s, to});
    if (!process.waitForStarted(10000)) {
        throw std::runtime_error("cannot start " + m_sendmail.toStdString());
    }
    process.write(message);
    // The program reads until end of input; without this it would wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Gives the killed process a moment to end before the QProcess object is destroyed.
        process.waitForFinished(1000);
        throw std::runtime_error(m_sendmail.toStdString() + " did not finish");
    }
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error(m_sendmail.toStdString() + " failed: " +
                                 process.readAllStandardError().trimmed().toStdString());
    }
}
