#pragma once

#include "models/scheme.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <vector>

class QDBusMessage;

// Where finished touchpad gestures come from: the gesture agent carries them out, the editor
// shows which binding one would fire.
class GestureEventSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    struct Recogniser {
        QString service;
        QString path;
        QString interface;
        // The unique name of the connection that owns the service now; empty when none does.
        QString owner;
    };
    virtual const std::vector<Recogniser>& recognisers() const = 0;
    // Signals that claimed to be a recogniser's and were not.
    virtual int untrustedCount() const = 0;

Q_SIGNALS:
    // One finished touchpad gesture, as the recogniser names it ("swipe", "up", 3).
    void gestureFinished(const QString& name, const QString& direction, int fingers);
    // The same gesture when a scheme can name it: a known gesture with a direction it may have.
    void gesture(Gesture gesture, GestureDirection direction, int fingers);
};

// The desktop's recogniser: a root daemon that sends Event(s name, s direction, i fingers) on the
// system bus, as org.deepin.dde.Gesture1 (dde-daemon 6) or com.deepin.daemon.Gesture (5.x).
//
// Any program on the system bus can send a signal with that path and interface, so a signal
// counts only when its sender is the connection that owns the recogniser's name at that moment.
// The owners are followed through NameOwnerChanged, after one GetNameOwner each at the start;
// the bus delivers a new owner's change before any of its signals.
class SystemBusGestureEvents : public GestureEventSource {
    Q_OBJECT
public:
    explicit SystemBusGestureEvents(const QDBusConnection& bus, QObject* parent = nullptr);

    // Subscribes; false when there is no bus, and then nothing is ever heard.
    bool start();
    // Whether a recogniser owns one of its names on the bus now: without one nothing is heard.
    static bool recogniserPresent(const QDBusConnection& bus);

    const std::vector<Recogniser>& recognisers() const override { return m_recognisers; }
    int untrustedCount() const override { return m_untrusted; }

private Q_SLOTS:
    void onEvent(const QDBusMessage& message);

private:
    void setOwner(const QString& service, const QString& owner);

    QDBusConnection m_bus;
    std::vector<Recogniser> m_recognisers;
    // Which recogniser each sender was first heard as. A daemon that owns both names and sends
    // every gesture on both objects, for the older desktop's listeners, is heard on one of them
    // only: one gesture, one event. Unique names are never reused while the bus runs.
    QHash<QString, std::size_t> m_heardAs;
    // Per recogniser, how often its owner changed: a GetNameOwner answer that an owner change
    // overtook is stale.
    std::vector<int> m_changes;
    int m_untrusted = 0;
};
