/*
 * Reaches the agent through the bus connection it was given, with hand-built method calls. Whether
 * the agent runs and starting it are questions to the bus itself; only status speaks to the agent,
 * blocking up to the timeout and turning each kind of unusable answer into an exception.
 */
#include "utils/agent_client.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <stdexcept>

using namespace Qt::StringLiterals;

AgentClient::AgentClient(const QDBusConnection& bus, int timeoutMs)
    : m_bus(bus)
    , m_timeoutMs(timeoutMs) {}

bool AgentClient::running() const {
    return m_bus.isConnected() && m_bus.interface() &&
           m_bus.interface()->isServiceRegistered(serviceName).value();
}

QDBusPendingCall AgentClient::start() const {
    QDBusMessage call =
        QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                       u"org.freedesktop.DBus"_s, u"StartServiceByName"_s);
    // The flags argument has to go out as an unsigned integer, as the bus's method signature
    // demands; a plain 0 would be sent as a signed one.
    call << serviceName << 0u;
    // Activation may take a while on a loaded session; the answer is waited for by whoever
    // wants it, not here.
    return m_bus.asyncCall(call, 25000);
}

nlohmann::ordered_json AgentClient::status() const {
    if (!m_bus.isConnected()) {
        throw std::runtime_error("no session bus");
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, u"Status"_s);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw std::runtime_error("the agent does not answer: " +
                                 reply.errorMessage().toStdString());
    }
    // Exactly one string, which is what makes at(0) below valid.
    if (reply.signature() != u"s"_s) {
        throw std::runtime_error("the agent's answer is not text");
    }
    const QByteArray text = reply.arguments().at(0).toString().toUtf8();
    if (text.size() > maxStatusSize) {
        throw std::runtime_error("the agent's answer is too long");
    }
    // With exceptions off, malformed text gives a discarded value. That is not an object either,
    // so it ends in the same error as valid JSON such as a list.
    nlohmann::ordered_json status =
        nlohmann::ordered_json::parse(text.cbegin(), text.cend(), nullptr, false);
    if (!status.is_object()) {
        throw std::runtime_error("the agent's answer is not a JSON object");
    }
    return status;
}
