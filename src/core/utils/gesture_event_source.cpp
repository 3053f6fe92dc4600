#include "utils/gesture_event_source.h"

#include "models/scheme_tree.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The recogniser's names: dde-daemon 6, then 5.x; each also names its object's interface.
const QString recogniserServices[] = {u"org.deepin.dde.Gesture1"_s, u"com.deepin.daemon.Gesture"_s};

} // namespace

SystemBusGestureEvents::SystemBusGestureEvents(const QDBusConnection& bus, QObject* parent)
    : GestureEventSource(parent), m_bus(bus),
      m_recognisers{
          {recogniserServices[0], u"/org/deepin/dde/Gesture1"_s, recogniserServices[0], QString()},
          {recogniserServices[1], u"/com/deepin/daemon/Gesture"_s, recogniserServices[1],
           QString()},
      },
      m_changes(m_recognisers.size(), 0) {}

bool SystemBusGestureEvents::recogniserPresent(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) {
        return false;
    }
    return std::any_of(std::begin(recogniserServices), std::end(recogniserServices),
                       [&bus](const QString& service) {
                           return bus.interface()->isServiceRegistered(service).value();
                       });
}

bool SystemBusGestureEvents::start() {
    if (!m_bus.isConnected()) {
        return false;
    }
    QStringList services;
    for (const Recogniser& recogniser : m_recognisers) {
        services << recogniser.service;
    }
    auto* watcher = new QDBusServiceWatcher(this);
    watcher->setConnection(m_bus);
    watcher->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    watcher->setWatchedServices(services);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& service, const QString&, const QString& newOwner) {
                setOwner(service, newOwner);
            });
    // From any sender: the check against the owner is ours, so that it holds whatever the bus
    // does with match rules on well-known names.
    for (const Recogniser& recogniser : m_recognisers) {
        m_bus.connect(QString(), recogniser.path, recogniser.interface, u"Event"_s, this,
                      SLOT(onEvent(QDBusMessage)));
    }
    for (std::size_t index = 0; index < m_recognisers.size(); ++index) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                                           u"org.freedesktop.DBus"_s, u"GetNameOwner"_s);
        call << m_recognisers[index].service;
        auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        const int changesSoFar = m_changes[index];
        connect(pending, &QDBusPendingCallWatcher::finished, this,
                [this, index, changesSoFar](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    const QDBusPendingReply<QString> reply = *finished;
                    // No owner is an error answer; a change since the call has the last word.
                    if (reply.isValid() && m_changes[index] == changesSoFar) {
                        m_recognisers[index].owner = reply.value();
                    }
                });
    }
    return true;
}

void SystemBusGestureEvents::setOwner(const QString& service, const QString& owner) {
    for (std::size_t index = 0; index < m_recognisers.size(); ++index) {
        if (m_recognisers[index].service == service) {
            m_recognisers[index].owner = owner;
            ++m_changes[index];
        }
    }
}

void SystemBusGestureEvents::onEvent(const QDBusMessage& message) {
    // Each subscription has its own path and interface, so a signal matches one recogniser and
    // arrives here once.
    std::size_t index = 0;
    while (index < m_recognisers.size() &&
           (m_recognisers[index].path != message.path() ||
            m_recognisers[index].interface != message.interface())) {
        ++index;
    }
    if (index == m_recognisers.size() || m_recognisers[index].owner.isEmpty() ||
        message.service() != m_recognisers[index].owner) {
        ++m_untrusted;
        return;
    }
    if (m_heardAs.value(message.service(), index) != index) {
        return;
    }
    m_heardAs.insert(message.service(), index);
    if (message.signature() != u"ssi"_s) {
        return;
    }
    const QList<QVariant> arguments = message.arguments();
    const QString name = arguments.at(0).toString();
    // Touchscreen gestures are the desktop's own business.
    if (name.startsWith(u"touch "_s)) {
        return;
    }
    const QString directionName = arguments.at(1).toString();
    const int fingers = arguments.at(2).toInt();
    Q_EMIT gestureFinished(name, directionName, fingers);
    const std::optional<Gesture> known = EnumByName::findByName<Gesture>(name);
    const std::optional<GestureDirection> direction =
        EnumByName::findByName<GestureDirection>(directionName);
    if (!known || !direction) {
        return;
    }
    const std::vector<GestureDirection>& allowed = SchemeTree::allowedDirections(*known);
    if (std::ranges::find(allowed, *direction) != allowed.end()) {
        Q_EMIT gesture(*known, *direction, fingers);
    }
}

// Its own object file for the meta-objects, so that a program that links only this part of the
// core (the gesture agent) does not pull in every other class the core declares.
#include "moc_gesture_event_source.cpp"
