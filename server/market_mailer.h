#pragma once

#include <QString>

// Sends the sign-up verification messages: through a sendmail-compatible program when one is
// configured, otherwise as one RFC 5322 file per message in the outbox folder.
class MarketMailer {
public:
    MarketMailer(QString outbox, QString sendmail, QString from);

    // Throws std::runtime_error when the message could not be handed on.
    void sendVerification(const QString& to, const QString& link) const;

    // Throws std::runtime_error, naming the reason, when messages could not be handed on at
    // all: the outbox cannot be made or written, or the sendmail program cannot be run.
    void checkUsable() const;

    // The whole message, CRLF line ends; the link stands on a line of its own.
    QString composeVerification(const QString& to, const QString& link) const;

private:
    void makeOutbox() const;
    void writeToOutbox(const QByteArray& message) const;
    void pipeToSendmail(const QString& to, const QByteArray& message) const;

    QString m_outbox;
    QString m_sendmail;
    QString m_from;
};
