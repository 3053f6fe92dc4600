/*
 * Plays a desktop gesture service on the session bus, so that client code meets a daemon, a
 * shortcut service or an object without gestures, and the ways these can fail. The constructor
 * picks one bus object by kind and fills a shared State; start() exports the object, and the calls
 * it gets run in a thread of its own, so a test may block on a call and still be answered. The
 * test's thread and the bus object meet only in State, whose mutex guards the entries, the call
 * log, the armed failures and the hold flag. A call that changes a gesture first passes takeTurn,
 * which logs it and decides whether it fails, is ignored or makes the service leave. A start() may
 * follow a vanish(), with the entries kept as they were.
 */
#include "support/fake_gesture_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QObject>
#include <QUuid>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

const QString serviceName = u"org.deepin.dde.Gesture1"_s;
const QString objectPath = u"/org/deepin/dde/Gesture1"_s;
// Only Kind::fileDaemon uses this name and the path below; the other kinds share the pair above,
// so a client can tell those apart only by what the object offers.
const QString fileDaemonName = u"com.deepin.daemon.Gesture"_s;
const QString fileDaemonPath = u"/com/deepin/daemon/Gesture"_s;
const QString daemonError = u"org.deepin.dde.DBus.Error.Unnamed"_s;

// dde-daemon's actions and their (untranslated) descriptions, in its order.
const std::vector<std::pair<QString, QString>>& daemonActions() {
    // GetGestureAvaiableActions looks descriptions up here by name: an allowed action that is
    // missing from this table drops out of its answer without an error.
    static const std::vector<std::pair<QString, QString>> actions{
        {u"MaximizeWindow"_s, u"Maximize Window"_s},
        {u"RestoreWindow"_s, u"Restore Window"_s},
        {u"SplitWindowLeft"_s, u"Current Window Left Split"_s},
        {u"SplitWindowRight"_s, u"Current Window Right Split"_s},
        {u"ShowMultiTask"_s, u"Show multitasking view"_s},
        {u"HideMultitask"_s, u"Hide multitasking view"_s},
        {u"SwitchToPreDesktop"_s, u"Switch to previous desktop"_s},
        {u"SwitchToNextDesktop"_s, u"Switch to the next desktop"_s},
        {u"ShowDesktop"_s, u"Show desktop"_s},
        {u"HideDesktop"_s, u"Hide desktop"_s},
        {u"ToggleLaunchPad"_s, u"Show/hide launcher"_s},
        {u"MouseRightButtonDown"_s, u"Mouse right button pressed"_s},
        {u"MouseRightButtonUp"_s, u"Mouse right button released"_s},
        {u"ToggleClipboard"_s, u"Show/hide clipboard"_s},
        {u"ToggleGrandSearch"_s, u"Show/hide grand search"_s},
        {u"ToggleNotifications"_s, u"Show/hide notification center"_s},
        {u"Disable"_s, u"Disable"_s},
    };
    return actions;
}

// The shortcut service's action ids and descriptions.
QString serviceActionName(int id) {
    // Each id that serviceCatalogue returns needs an entry here, or the client is given an empty
    // description for it.
    static const std::map<int, QString> names{
        {0, u"Disable"_s},
        {8, u"Switch to previous workspace"_s},
        {9, u"Switch to next workspace"_s},
        {10, u"Show desktop"_s},
        {11, u"Maximize window"_s},
        {12, u"Restore window"_s},
        {16, u"Show multitasking view"_s},
        {17, u"Hide multitasking view"_s},
        {100, u"Current window left split"_s},
        {101, u"Current window right split"_s},
        {102, u"Hide desktop"_s},
        {103, u"Show/hide grand search"_s},
        {104, u"Show/hide launcher"_s},
        {105, u"Show/hide clipboard"_s},
        {106, u"Show/hide notification center"_s},
    };
    const auto found = names.find(id);
    return found == names.end() ? QString() : found->second;
}

// Its catalogue: which actions a gesture type (1 swipe, 2 hold) and finger count accept.
QList<int> serviceCatalogue(bool wayland, int gestureType, int fingers) {
    // Other finger counts accept nothing, so GetGestureAvaiableActions answers "[]" for two
    // fingers and ModifyGesture refuses any action.
    if (fingers != 3 && fingers != 4) {
        return {};
    }
    if (gestureType == 2) {
        return {103, 104, 105, 106, 0};
    }
    if (fingers == 3) {
        // Wayland has no split actions. The defaults are the same for both kinds, so there a
        // three-finger swipe left starts with action 100, which ModifyGesture would not accept
        // back.
        return wayland ? QList<int>{11, 12, 0} : QList<int>{11, 12, 100, 101, 0};
    }
    return {16, 17, 8, 9, 10, 102, 0};
}

int serviceDirection(const QString& direction) {
    // The position is the number sent on the wire, so the order matters: none is 0, down 1, left
    // 2, up 3 and right 4. An unknown direction gives -1.
    static const QStringList order{u"none"_s, u"down"_s, u"left"_s, u"up"_s, u"right"_s};
    return static_cast<int>(order.indexOf(direction));
}

std::vector<FakeGestureService::Entry> daemonDefaults() {
    // The empty field is the id, which only the shortcut service uses. The last two rows have 0
    // fingers: Infos reports them, while state() leaves them out.
    return {
        {u"swipe"_s, u"up"_s, 3, u"MaximizeWindow"_s, {}, 3},
        {u"swipe"_s, u"down"_s, 3, u"RestoreWindow"_s, {}, 3},
        {u"swipe"_s, u"left"_s, 3, u"SplitWindowLeft"_s, {}, 3},
        {u"swipe"_s, u"right"_s, 3, u"SplitWindowRight"_s, {}, 3},
        {u"tap"_s, u"none"_s, 3, u"ToggleGrandSearch"_s, {}, 3},
        {u"swipe"_s, u"up"_s, 4, u"ShowMultiTask"_s, {}, 3},
        {u"swipe"_s, u"down"_s, 4, u"HideMultitask"_s, {}, 3},
        {u"swipe"_s, u"left"_s, 4, u"SwitchToPreDesktop"_s, {}, 3},
        {u"swipe"_s, u"right"_s, 4, u"SwitchToNextDesktop"_s, {}, 3},
        {u"tap"_s, u"none"_s, 4, u"ToggleLaunchPad"_s, {}, 3},
        {u"touch right button"_s, u"down"_s, 0, u"MouseRightButtonDown"_s, {}, 3},
        {u"touch right button"_s, u"up"_s, 0, u"MouseRightButtonUp"_s, {}, 3},
    };
}

std::vector<FakeGestureService::Entry> shortcutDefaults() {
    // Builds the id from the gesture, the fingers and the direction: swipe, 3 and up give
    // "org.deepin.dde.keybinding.gesture.swipe3up". ModifyGesture finds an entry by this id alone,
    // so no two rows may share all three parts.
    const auto entry = [](const char* name, const char* direction, int fingers,
                          const char* action) {
        const QString gesture = QString::fromLatin1(name);
        const QString way = QString::fromLatin1(direction);
        return FakeGestureService::Entry{gesture,
                                         way,
                                         fingers,
                                         QString::fromLatin1(action),
                                         u"org.deepin.dde.keybinding.gesture."_s + gesture +
                                             QString::number(fingers) + way,
                                         3};
    };
    return {
        entry("swipe", "up", 3, "11"),    entry("swipe", "down", 3, "12"),
        entry("swipe", "left", 3, "100"), entry("swipe", "right", 3, "101"),
        entry("tap", "none", 3, "103"),   entry("swipe", "up", 4, "16"),
        entry("swipe", "down", 4, "17"),  entry("swipe", "left", 4, "8"),
        entry("swipe", "right", 4, "9"),  entry("tap", "none", 4, "104"),
    };
}

// What a misbehaving service answers instead of an action list; empty when it behaves.
QString misbehavingActions(FakeGestureService::Misbehaviour misbehaviour) {
    // tooManyGestures falls to the default, because it spoils the list of gestures and not the
    // lists of actions.
    switch (misbehaviour) {
    case FakeGestureService::Misbehaviour::notJson:
        return u"[{\"Name\": \"Disable\""_s;
    case FakeGestureService::Misbehaviour::notAList:
        return u"{\"Name\": \"Disable\"}"_s;
    case FakeGestureService::Misbehaviour::oversized:
        // This is well-formed JSON whose name alone has 2 << 20 = 2097152 characters, so only a
        // limit on size can reject it, not the parser.
        return u"[{\"Name\": \""_s + QString(2 << 20, u'x') + u"\"}]"_s;
    default:
        return {};
    }
}

// So many gestures that no desktop has them.
constexpr int tooManyGestures = 10000;

// Counts a changing call; tells whether it is the one that fails or the one at which the
// service leaves.
struct Turn {
    // The call is refused: SetGesture sends an error, ModifyGesture returns false.
    bool fail = false;
    // The service leaves the bus instead of answering; both callers test this before the other
    // two.
    bool vanish = false;
    // The call is answered as a success but changes nothing, which a client notices only by
    // reading the gestures again.
    bool ignore = false;
};

// The caller must hold the state's mutex. Each counter runs down on its own and fires once: with
// failAt at 2, the first call takes it to 1 and passes, the second takes it to 0 and fails, and
// later calls pass again because 0 means not armed.
Turn takeTurn(FakeGestureService::State& state, const QString& call) {
    // Logged before the outcome is known, so calls() also lists the calls that failed, were
    // ignored or were refused for their arguments.
    state.calls << call;
    Turn turn;
    if (state.failAt > 0 && --state.failAt == 0) {
        turn.fail = true;
    }
    if (state.vanishAt > 0 && --state.vanishAt == 0) {
        turn.vanish = true;
    }
    if (state.ignoreAt > 0 && --state.ignoreAt == 0) {
        turn.ignore = true;
    }
    return turn;
}

// Keeps the caller waiting for as long as the test holds answers back.
void waitWhileHeld(FakeGestureService::State& state) {
    // Callers must not hold the mutex yet: it is not recursive, and locking it twice in one thread
    // would deadlock.
    QMutexLocker lock(&state.mutex);
    if (!state.holding) {
        return;
    }
    // Counts the calls that had to wait and is not lowered on release, so a test can see that a
    // call has arrived. A held call blocks the service's thread, so later calls queue behind it
    // and are counted only once they run.
    ++state.heldCalls;
    // wait() gives the mutex up while it sleeps, which lets releaseAnswers() take it. The loop
    // checks again because a wait can end without a release.
    while (state.holding) {
        state.released.wait(&state.mutex);
    }
}

} // namespace

// The wire types of both services.
struct DaemonGestureInfo {
    // infos() fills these fields by position, so a change of their order has to be made there too.
    QString name;
    QString direction;
    int fingers = 0;
    QString action;
};
Q_DECLARE_METATYPE(DaemonGestureInfo)

struct ServiceActionInfo {
    // ListAllGestures fills these fields by position as well.
    QString actionId;
    QString displayName;
    bool supported = true;
    QString unavailableReason;
};
Q_DECLARE_METATYPE(ServiceActionInfo)

struct ServiceGestureInfo {
    QString id;
    QString displayName;
    QString category;
    int gestureType = 0;
    int fingerCount = 0;
    int direction = 0;
    int triggerType = 0;
    QStringList triggerValue;
    QString localLanguageName;
    QString localLanguageCategory;
    bool isCustom = false;
    QList<ServiceActionInfo> availableActions;
};
Q_DECLARE_METATYPE(ServiceGestureInfo)

QDBusArgument& operator<<(QDBusArgument& argument, const DaemonGestureInfo& info) {
    argument.beginStructure();
    // The order of the fields is the wire format, here (ssis), and must match the reading operator
    // below. The begin and end calls make it one structure instead of four separate arguments.
    argument << info.name << info.direction << info.fingers << info.action;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DaemonGestureInfo& info) {
    argument.beginStructure();
    argument >> info.name >> info.direction >> info.fingers >> info.action;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ServiceActionInfo& info) {
    argument.beginStructure();
    // Gives the signature (ssbs), which appears again inside each gesture's list of actions.
    argument << info.actionId << info.displayName << info.supported << info.unavailableReason;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceActionInfo& info) {
    argument.beginStructure();
    argument >> info.actionId >> info.displayName >> info.supported >> info.unavailableReason;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ServiceGestureInfo& info) {
    argument.beginStructure();
    // Gives the signature (sssiiiiasssba(ssbs)). The nested list is written through the operator
    // for ServiceActionInfo, so a change to that type changes this signature too.
    argument << info.id << info.displayName << info.category << info.gestureType << info.fingerCount
             << info.direction << info.triggerType << info.triggerValue << info.localLanguageName
             << info.localLanguageCategory << info.isCustom << info.availableActions;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceGestureInfo& info) {
    argument.beginStructure();
    argument >> info.id >> info.displayName >> info.category >> info.gestureType >>
        info.fingerCount >> info.direction >> info.triggerType >> info.triggerValue >>
        info.localLanguageName >> info.localLanguageCategory >> info.isCustom >>
        info.availableActions;
    argument.endStructure();
    return argument;
}

// A service object: its state, and leaving the bus in the middle of a call.
class FakeServiceObject : public QObject, protected QDBusContext {
    // The bus finds its context through the meta-object system.
    Q_OBJECT
public:
    explicit FakeServiceObject(std::shared_ptr<FakeGestureService::State> state)
        : m_state(std::move(state)) {}

protected:
    // Answers the caller as a service that disappears does: its name goes, and the bus tells
    // the caller that no answer will come.
    void leaveTheBus() {
        // connection() is valid only while a bus call is being handled, so this may be called only
        // from a slot that the bus invoked.
        QDBusConnection bus = connection();
        // The name goes before the error is sent, so a caller that reacts to the error already
        // finds the service gone.
        bus.unregisterService(serviceName);
        bus.unregisterObject(objectPath);
        // The connection itself stays open, so the bus would not report a lost recipient on its
        // own; the error is sent by hand. After it, Qt ignores whatever the slot returns.
        sendErrorReply(u"org.freedesktop.DBus.Error.NoReply"_s,
                       u"Message recipient disconnected from message bus without replying"_s);
    }

    // Shared with the FakeGestureService that made this object, and used from two threads: lock
    // its mutex before touching what can change.
    std::shared_ptr<FakeGestureService::State> m_state;
};

// Offers the gestures as the property Infos and changes them through SetGesture, without any
// change signal. What it accepts comes from the allow lists in State, which a test can replace.
class FakeGestureDaemon : public FakeServiceObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.deepin.dde.Gesture1")
    Q_PROPERTY(QList<DaemonGestureInfo> Infos READ infos)
public:
    using FakeServiceObject::FakeServiceObject;

    QList<DaemonGestureInfo> infos() const {
        QMutexLocker lock(&m_state->mutex);
        QList<DaemonGestureInfo> result;
        for (const FakeGestureService::Entry& entry : m_state->entries) {
            result.append({entry.name, entry.direction, entry.fingers, entry.action});
        }
        if (m_state->misbehaviour == FakeGestureService::Misbehaviour::tooManyGestures) {
            for (int i = 0; i < tooManyGestures; ++i) {
                // The finger count differs in each extra gesture, so a client cannot shrink the
                // list by dropping duplicates.
                result.append({u"touch"_s, u"up"_s, i, u"Disable"_s});
            }
        }
        return result;
    }

public Q_SLOTS:
    QString GetGestureAvaiableActions(const QString& name, int fingers) {
        // Has to come before the lock below, since it takes the same mutex.
        waitWhileHeld(*m_state);
        const QString key = allowListKey(name, fingers);
        // Gestures without an allow list, such as a swipe with five fingers, get an empty string
        // and not an error, even while the service misbehaves.
        if (key.isEmpty()) {
            return {};
        }
        QMutexLocker lock(&m_state->mutex);
        if (const QString wrong = misbehavingActions(m_state->misbehaviour); !wrong.isEmpty()) {
            return wrong;
        }
        const auto list = m_state->allowLists.find(key);
        // A missing key and a key without a list are the same error; a list that is present but
        // empty is answered with "null" further down.
        if (list == m_state->allowLists.end() || !list->second) {
            sendErrorReply(daemonError, key + u" has no available actions"_s);
            return {};
        }
        QJsonArray actions;
        for (const QString& allowed : *list->second) {
            for (const auto& [action, description] : daemonActions()) {
                if (action == allowed) {
                    actions.append(
                        QJsonObject{{u"Name"_s, action}, {u"Description"_s, description}});
                }
            }
        }
        // Go encodes an empty list of its kind as null.
        return actions.isEmpty()
                   ? u"null"_s
                   : QString::fromUtf8(QJsonDocument(actions).toJson(QJsonDocument::Compact));
    }

    void SetGesture(const QString& name, const QString& direction, int fingers,
                    const QString& action) {
        QMutexLocker lock(&m_state->mutex);
        // Taken before the arguments are checked, so a call with a wrong action uses up a turn
        // too.
        const Turn turn = takeTurn(*m_state, u"SetGesture "_s + name + u' ' + direction + u' ' +
                                                 QString::number(fingers) + u' ' + action);
        if (turn.vanish) {
            // Unlocked first, so that the mutex is not held during the calls to the bus.
            lock.unlock();
            leaveTheBus();
            return;
        }
        if (turn.fail) {
            sendErrorReply(daemonError, u"failed to save the gesture configuration"_s);
            return;
        }
        if (turn.ignore) {
            return;
        }
        const QString key = allowListKey(name, fingers);
        // Without an allow list, as for "touch right button", any action is taken.
        if (!key.isEmpty()) {
            const auto list = m_state->allowLists.find(key);
            if (list == m_state->allowLists.end() || !list->second ||
                !list->second->contains(action)) {
                sendErrorReply(daemonError, u"actions "_s + action + u" not found"_s);
                return;
            }
        }
        // Only the first match changes. When nothing matches, the call still ends as a success
        // with the entries as they were.
        for (FakeGestureService::Entry& entry : m_state->entries) {
            if (entry.name == name && entry.direction == direction && entry.fingers == fingers) {
                entry.action = action;
                break;
            }
        }
    }

    uint GetLongPressDuration() { return 500; }

private:
    static QString allowListKey(const QString& name, int fingers) {
        if (name == u"swipe"_s && fingers == 3) {
            return u"availableGesturesWith3Fingers"_s;
        }
        if (name == u"swipe"_s && fingers == 4) {
            return u"availableGesturesWith4Fingers"_s;
        }
        // Taps share one list whatever the finger count, while swipes have one for three fingers
        // and one for four.
        if (name == u"tap"_s) {
            return u"availableGesturesWithActionTap"_s;
        }
        return {};
    }
};

// Identifies gestures by id and actions by number, checks them against the fixed catalogue instead
// of the allow lists, and announces each change by a signal.
class FakeShortcutService : public FakeServiceObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.deepin.dde.Gesture1")
public:
    using FakeServiceObject::FakeServiceObject;

public Q_SLOTS:
    QList<ServiceGestureInfo> ListAllGestures() {
        waitWhileHeld(*m_state);
        QMutexLocker lock(&m_state->mutex);
        QList<ServiceGestureInfo> result;
        for (const FakeGestureService::Entry& entry : m_state->entries) {
            ServiceGestureInfo info;
            info.id = entry.id;
            info.displayName = entry.name + u' ' + entry.direction;
            info.category = u"System"_s;
            info.gestureType = gestureType(entry.name);
            info.fingerCount = entry.fingers;
            info.direction = serviceDirection(entry.direction);
            info.triggerType = entry.triggerType;
            // Type 3 carries exactly one action, so its value stays whole. For other types the
            // value is a list of words: "a b" is sent as the two strings "a" and "b".
            info.triggerValue =
                entry.triggerType == 3 ? QStringList{entry.action} : entry.action.split(u' ');
            info.localLanguageName = info.displayName;
            info.localLanguageCategory = info.category;
            for (int id : catalogue(info.gestureType, entry.fingers)) {
                info.availableActions.append(
                    {QString::number(id), serviceActionName(id), true, QString()});
            }
            result.append(info);
        }
        if (m_state->misbehaviour == FakeGestureService::Misbehaviour::tooManyGestures) {
            for (int i = 0; i < tooManyGestures; ++i) {
                // Repeats the first gesture, id included, so at least one entry must exist; the
                // defaults have ten.
                result.append(result.front());
            }
        }
        return result;
    }

    bool ModifyGesture(const QString& id, const QStringList& action) {
        QMutexLocker lock(&m_state->mutex);
        const Turn turn = takeTurn(*m_state, u"ModifyGesture "_s + id + u' ' + action.join(u' '));
        if (turn.vanish) {
            lock.unlock();
            leaveTheBus();
            return false;
        }
        // Failure is a plain false here, not a bus error as in the daemon. The list must hold
        // exactly one action.
        if (turn.fail || action.size() != 1) {
            return false;
        }
        if (turn.ignore) {
            return true;
        }
        for (FakeGestureService::Entry& entry : m_state->entries) {
            if (entry.id != id) {
                continue;
            }
            if (entry.triggerType != 3) {
                return false;
            }
            bool ok = false;
            const int wanted = action.first().trimmed().toInt(&ok);
            // The number must be in the catalogue for this gesture and finger count: 11 fits a
            // three-finger swipe, 16 only one with four fingers.
            if (!ok || !catalogue(gestureType(entry.name), entry.fingers).contains(wanted)) {
                return false;
            }
            // Stores the parsed number and not the text received, so " 11 " is kept as "11".
            entry.action = QString::number(wanted);
            // The signal goes out without the mutex, so a receiver that reads the state at once
            // cannot deadlock. It is sent even when the action stays the same.
            lock.unlock();
            Q_EMIT GestureInfosChanged();
            return true;
        }
        return false;
    }

    QString GetGestureAvaiableActions(const QString& actionType, int fingerNum) {
        waitWhileHeld(*m_state);
        {
            QMutexLocker lock(&m_state->mutex);
            if (const QString wrong = misbehavingActions(m_state->misbehaviour); !wrong.isEmpty()) {
                return wrong;
            }
        }
        QJsonArray actions;
        // Anything but "swipe" counts as a hold, type 2. Unlike the daemon, an empty catalogue is
        // answered with "[]" and not "null".
        for (int id : catalogue(actionType == u"swipe"_s ? 1 : 2, fingerNum)) {
            actions.append(QJsonObject{{u"Name"_s, QString::number(id)},
                                       {u"Description"_s, serviceActionName(id)},
                                       {u"Supported"_s, true},
                                       {u"Reason"_s, QString()}});
        }
        return QString::fromUtf8(QJsonDocument(actions).toJson(QJsonDocument::Compact));
    }

Q_SIGNALS:
    void GestureInfosChanged();
    void GestureActivated(const QString& id, const QStringList& triggerValue);

private:
    static int gestureType(const QString& name) { return name == u"swipe"_s ? 1 : 2; }
    // Read without the mutex: the constructor sets the kind before the object moves to the
    // service's thread.
    QList<int> catalogue(int type, int fingers) const {
        return serviceCatalogue(m_state->kind == FakeGestureService::Kind::shortcutsWayland, type,
                                fingers);
    }
};

// DDE 23's object on the name: touchscreen settings, nothing about touchpad gestures.
class FakeTouchscreenSettings : public FakeServiceObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.deepin.dde.Gesture1")
public:
    using FakeServiceObject::FakeServiceObject;

public Q_SLOTS:
    uint GetLongPressDuration() { return 500; }
    void SetLongPressDuration(uint) {}
};

// DDE 20's gesture daemon object.
class FakeFileDaemon : public FakeServiceObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.deepin.daemon.Gesture")
public:
    using FakeServiceObject::FakeServiceObject;

public Q_SLOTS:
    void SetLongPressDuration(uint) {}
};

FakeGestureService::FakeGestureService(Kind kind)
    : m_state(std::make_shared<State>()) {
    // Qt D-Bus can send only types it knows, so each structure and its list are registered before
    // start() exports the object.
    qDBusRegisterMetaType<DaemonGestureInfo>();
    qDBusRegisterMetaType<QList<DaemonGestureInfo>>();
    qDBusRegisterMetaType<ServiceActionInfo>();
    qDBusRegisterMetaType<QList<ServiceActionInfo>>();
    qDBusRegisterMetaType<ServiceGestureInfo>();
    qDBusRegisterMetaType<QList<ServiceGestureInfo>>();
    m_state->kind = kind;
    switch (kind) {
    case Kind::daemon:
        m_state->entries = daemonDefaults();
        m_state->allowLists[u"availableGesturesWith3Fingers"_s] =
            QStringList{u"MaximizeWindow"_s, u"RestoreWindow"_s, u"SplitWindowLeft"_s,
                        u"SplitWindowRight"_s, u"Disable"_s};
        m_state->allowLists[u"availableGesturesWith4Fingers"_s] =
            QStringList{u"ShowMultiTask"_s,
                        u"HideMultitask"_s,
                        u"SwitchToPreDesktop"_s,
                        u"SwitchToNextDesktop"_s,
                        u"ShowDesktop"_s,
                        u"HideDesktop"_s,
                        u"Disable"_s};
        m_state->allowLists[u"availableGesturesWithActionTap"_s] =
            QStringList{u"ToggleGrandSearch"_s, u"ToggleLaunchPad"_s, u"ToggleClipboard"_s,
                        u"ToggleNotifications"_s, u"Disable"_s};
        // The object is created without a parent and owned here; the destructor deletes it, in
        // whichever thread it lives by then.
        m_object = new FakeGestureDaemon(m_state);
        break;
    case Kind::shortcuts:
    case Kind::shortcutsWayland:
        m_state->entries = shortcutDefaults();
        m_object = new FakeShortcutService(m_state);
        break;
    case Kind::fileDaemon:
        m_object = new FakeFileDaemon(m_state);
        break;
    case Kind::daemonWithoutSetGesture:
        m_object = new FakeTouchscreenSettings(m_state);
        break;
    }
    // Connections are shared by name within a process, so a unique name gives each fake its own,
    // and closing it does not cut off another.
    m_state->connectionName = u"fake-gesture-service-"_s + QUuid::createUuid().toString();
}

FakeGestureService::~FakeGestureService() {
    // Must come first: a call still held would block the service's thread, and the blocking
    // deletion below would then never return.
    releaseAnswers();
    vanish();
    QDBusConnection::disconnectFromBus(m_state->connectionName);
    if (m_thread.isRunning()) {
        // Its bus connector relays signals only in its own thread, its destruction's included.
        QObject* object = m_object;
        QMetaObject::invokeMethod(
            object, [object] { delete object; }, Qt::BlockingQueuedConnection);
        // The thread may stop only after the deletion has run in it, which the blocking call above
        // has waited for.
        m_thread.quit();
        m_thread.wait();
    } else {
        // The thread was never started, so the object still lives in this one and can be deleted
        // directly.
        delete m_object;
    }
}

bool FakeGestureService::start() {
    // After a vanish() the connection is still open, and the same name returns it.
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_state->connectionName);
    if (!bus.isConnected()) {
        return false;
    }
    const bool fileDaemon = m_state->kind == Kind::fileDaemon;
    // Registered while it still lives in this thread: exporting its signals gives it a child,
    // which moves into the service's thread with it.
    const bool registered =
        bus.registerObject(fileDaemon ? fileDaemonPath : objectPath, m_object,
                           QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                               QDBusConnection::ExportAllProperties);
    // On a later start() the object already lives in the running thread; moveToThread may be
    // called only from the thread that an object lives in.
    if (!m_thread.isRunning()) {
        m_object->moveToThread(&m_thread);
        m_thread.start();
    }
    // The name is claimed last, so a client that sees it appear finds the object in place.
    m_published = registered && bus.registerService(fileDaemon ? fileDaemonName : serviceName);
    return m_published;
}

void FakeGestureService::vanish() {
    if (!m_published) {
        return;
    }
    // Cleared so that a second call, such as the destructor's, does nothing until the next
    // start(). The connection and the State stay.
    m_published = false;
    QDBusConnection bus = QDBusConnection(m_state->connectionName);
    const bool fileDaemon = m_state->kind == Kind::fileDaemon;
    bus.unregisterService(fileDaemon ? fileDaemonName : serviceName);
    bus.unregisterObject(fileDaemon ? fileDaemonPath : objectPath);
}

void FakeGestureService::holdAnswers() {
    QMutexLocker lock(&m_state->mutex);
    m_state->holding = true;
}

void FakeGestureService::releaseAnswers() {
    QMutexLocker lock(&m_state->mutex);
    // Set under the mutex before waking, so a waiting call sees the change and a call that arrives
    // now does not wait at all.
    m_state->holding = false;
    m_state->released.wakeAll();
}

int FakeGestureService::heldCalls() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->heldCalls;
}

QStringList FakeGestureService::calls() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->calls;
}

void FakeGestureService::clearCalls() {
    QMutexLocker lock(&m_state->mutex);
    // Empties only the log; armed failures and the number of held calls stay as they are.
    m_state->calls.clear();
}

void FakeGestureService::failCall(int n) {
    QMutexLocker lock(&m_state->mutex);
    // Counts the calls of SetGesture or ModifyGesture from now on, starting at 1; reading calls do
    // not count. Zero disarms it.
    m_state->failAt = n;
}

void FakeGestureService::vanishAtCall(int n) {
    QMutexLocker lock(&m_state->mutex);
    m_state->vanishAt = n;
}

void FakeGestureService::misbehave(Misbehaviour misbehaviour) {
    QMutexLocker lock(&m_state->mutex);
    // Stays in force until the next call of this method, unlike the failures that are armed for a
    // single call.
    m_state->misbehaviour = misbehaviour;
}

void FakeGestureService::ignoreCall(int n) {
    QMutexLocker lock(&m_state->mutex);
    m_state->ignoreAt = n;
}

QStringList FakeGestureService::state() const {
    QMutexLocker lock(&m_state->mutex);
    QStringList result;
    for (const Entry& entry : m_state->entries) {
        // Drops the touchscreen gestures, which have 0 fingers. The others read like "3 swipe
        // up=MaximizeWindow", in the order of the entries.
        if (entry.fingers >= 3) {
            result << QString::number(entry.fingers) + u' ' + entry.name + u' ' + entry.direction +
                          u'=' + entry.action;
        }
    }
    return result;
}

QString FakeGestureService::actionOf(int fingers, const QString& name,
                                     const QString& direction) const {
    QMutexLocker lock(&m_state->mutex);
    for (const Entry& entry : m_state->entries) {
        if (entry.fingers == fingers && entry.name == name && entry.direction == direction) {
            return entry.action;
        }
    }
    // An empty result can mean no such gesture as well as a gesture with an empty action.
    return {};
}

void FakeGestureService::setAction(int fingers, const QString& name, const QString& direction,
                                   const QString& action) {
    QMutexLocker lock(&m_state->mutex);
    // Bypasses the service: nothing is checked, logged or signalled, as if the gesture had been
    // changed elsewhere. Each matching entry changes, not just the first.
    for (Entry& entry : m_state->entries) {
        if (entry.fingers == fingers && entry.name == name && entry.direction == direction) {
            entry.action = action;
        }
    }
}

void FakeGestureService::addEntry(const Entry& entry) {
    QMutexLocker lock(&m_state->mutex);
    // Added without a check for duplicates; of two entries with the same id, ModifyGesture reaches
    // only the first.
    m_state->entries.push_back(entry);
}

void FakeGestureService::setAllowList(const QString& key,
                                      const std::optional<QStringList>& actions) {
    QMutexLocker lock(&m_state->mutex);
    // Passing no list makes the daemon answer with an error, while an empty list makes it answer
    // "null"; in both cases SetGesture refuses any action for that key.
    m_state->allowLists[key] = actions;
}

#include "fake_gesture_service.moc"
