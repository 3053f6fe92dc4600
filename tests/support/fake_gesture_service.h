#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QObject;

// The desktop's gesture service as each DDE generation publishes it on the session bus, with the
// names, paths, signatures, allow-lists, action names and defaults of the desktop's own sources:
//
//  - daemon: dde-daemon 6.1.18-6.1.100 (Deepin 25). org.deepin.dde.Gesture1 at
//    /org/deepin/dde/Gesture1: SetGesture(ssis), GetGestureAvaiableActions(si) -> s (a JSON list
//    of {"Name", "Description"} from the allow-lists of its configuration), property
//    Infos a(ssis) with its built-in defaults (touchscreen entries included). An action outside
//    a gesture's allow-list is an error; a gesture it does not hold is ignored silently.
//  - shortcuts / shortcutsWayland: the shortcut service of dde-daemon 6.1.101 and later, same
//    name and path: ListAllGestures() -> a(sssiiiiasssba(ssbs)), ModifyGesture(s, as) -> b,
//    GetGestureAvaiableActions(s, i) -> s, signal GestureInfosChanged(); numeric action ids with
//    its X11 catalogue (or Treeland's, which has no split actions).
//  - fileDaemon: DDE 20's com.deepin.daemon.Gesture, which reads the gesture file.
//  - daemonWithoutSetGesture: DDE 23's org.deepin.dde.Gesture1, which has the name for its
//    touchscreen settings only.
//
// It answers from a thread and a bus connection of its own, so that the code under test can
// call it synchronously, from this process or from a child process.
class FakeGestureService {
public:
    enum class Kind { daemon, shortcuts, shortcutsWayland, fileDaemon, daemonWithoutSetGesture };

    // One gesture the service holds.
    struct Entry {
        QString name;      // "swipe", "tap", "touch right button"
        QString direction; // "up", "down", "left", "right", "none"
        int fingers = 0;
        QString action; // the daemon's action name, or the shortcut service's trigger value
        // The shortcut service only: its id, and its trigger type (3 an action, 1 a command).
        QString id;
        int triggerType = 3;
    };

    explicit FakeGestureService(Kind kind);
    ~FakeGestureService();
    FakeGestureService(const FakeGestureService&) = delete;
    FakeGestureService& operator=(const FakeGestureService&) = delete;

    // Publishes the service; false when there is no session bus or its name is taken.
    bool start();
    // Leaves the bus: the connection closes, and calls in progress get no answer.
    void vanish();

    // The calls that change something, in arrival order, e.g. "SetGesture swipe up 3 Disable"
    // or "ModifyGesture org.deepin.dde.keybinding.gesture.swipe3up 0".
    QStringList calls() const;
    void clearCalls();
    // The n-th changing call from now on (1: the next one) fails: dde-daemon answers an error,
    // the shortcut service false. Others succeed.
    void failCall(int n);
    // At the n-th changing call from now on the service leaves the bus without answering.
    void vanishAtCall(int n);
    // The n-th changing call from now on answers success and changes nothing.
    void ignoreCall(int n);

    // From now on the service takes calls that read what a gesture accepts and answers none of
    // them until releaseAnswers(): a service that is slow to answer, for as long as a test
    // needs.
    void holdAnswers();
    void releaseAnswers();
    // How many calls came in while answers were held.
    int heldCalls() const;

    // Answers no gesture service gives, as any program owning the name could.
    enum class Misbehaviour {
        none,
        // GetGestureAvaiableActions answers text that is not JSON.
        notJson,
        // ... a JSON object instead of a list.
        notAList,
        // ... more than a megabyte of text.
        oversized,
        // Infos / ListAllGestures hold ten thousand gestures.
        tooManyGestures,
    };
    void misbehave(Misbehaviour misbehaviour);

    // The touchpad gestures and what they do now, as "3 swipe up=MaximizeWindow" in the
    // service's order.
    QStringList state() const;
    QString actionOf(int fingers, const QString& name, const QString& direction) const;
    void setAction(int fingers, const QString& name, const QString& direction,
                   const QString& action);
    // Adds a gesture (the shortcut service: one that runs a command, for instance).
    void addEntry(const Entry& entry);
    // dde-daemon: replaces one allow-list of its configuration ("availableGesturesWith3Fingers",
    // "availableGesturesWith4Fingers", "availableGesturesWithActionTap"); absent removes it.
    void setAllowList(const QString& key, const std::optional<QStringList>& actions);

    // Shared with the objects on the bus, which run in the service's thread.
    struct State {
        mutable QMutex mutex;
        Kind kind = Kind::daemon;
        std::vector<Entry> entries;
        std::map<QString, std::optional<QStringList>> allowLists;
        QStringList calls;
        int failAt = 0;   // counts down; the call that brings it to 0 fails
        int vanishAt = 0; // likewise
        int ignoreAt = 0; // likewise
        Misbehaviour misbehaviour = Misbehaviour::none;
        QString connectionName;
        bool holding = false;
        int heldCalls = 0;
        QWaitCondition released;
    };

private:
    std::shared_ptr<State> m_state;
    QThread m_thread;
    QObject* m_object = nullptr;
    bool m_published = false;
};
