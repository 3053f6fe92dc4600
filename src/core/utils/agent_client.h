#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QString>
#include <nlohmann/json.hpp>

// The session's gesture agent (swipeloom-agent) as its clients reach it on the session bus.
class AgentClient {
public:
    static inline const QString serviceName = QStringLiteral("org.swipeloom.Agent1");
    static inline const QString objectPath = QStringLiteral("/org/swipeloom/Agent1");
    static inline const QString interfaceName = QStringLiteral("org.swipeloom.Agent1");
    static constexpr int defaultTimeoutMs = 5000;
    // Far more than an answer holds (20 events and 21 bindings).
    static constexpr qsizetype maxStatusSize = 1024 * 1024;

    explicit AgentClient(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                         int timeoutMs = defaultTimeoutMs);

    // Whether an agent runs in this session: its name has an owner.
    bool running() const;
    // Asks the bus to start the agent (D-Bus activation of its name) and returns at once; the
    // answer arrives on the pending call (an error when it could not be started).
    QDBusPendingCall start() const;
    // The agent's Status answer (see the agent's documentation for its members), decoded.
    // Throws std::runtime_error when there is no agent or its answer is not a JSON object.
    nlohmann::ordered_json status() const;

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
};
