#pragma once

// Header-only: a loopback HTTP server for the client's hostile cases.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>

// A loopback server that answers every request with what the test tells it, however wrong,
// and records the requests it got.
class MisbehavingServer : public QObject {
public:
    // What a connection gets once its request has arrived.
    using Behaviour = std::function<void(QTcpSocket*)>;

    MisbehavingServer() {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    QByteArray& request = m_pending[socket];
                    request += socket->readAll();
                    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool()) {
                        return;
                    }
                    socket->setProperty("answered", true);
                    m_requests << request;
                    if (m_behaviour) {
                        m_behaviour(socket);
                    }
                });
                // A later connection's socket can get the freed one's address, so its
                // bytes must not outlive it.
                connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    m_pending.remove(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    void setBehaviour(Behaviour behaviour) { m_behaviour = std::move(behaviour); }
    QUrl url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
    }
    int port() const { return m_server.serverPort(); }
    const QList<QByteArray>& requests() const { return m_requests; }

    static Behaviour answer(int status, const QByteArray& body, const QByteArray& extra = {},
                            const QByteArray& type = "application/json") {
        return [status, body, extra, type](QTcpSocket* socket) {
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
                          "\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\nConnection: close\r\n" + extra + "\r\n" + body);
            socket->disconnectFromHost();
        };
    }

private:
    QTcpServer m_server;
    Behaviour m_behaviour;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QByteArray> m_requests;
};
