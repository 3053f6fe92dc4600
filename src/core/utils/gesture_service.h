#pragma once

#include "utils/dde_desktop.h"
#include "utils/desktop_gestures.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

class QDBusMessage;

// The desktop's gesture service on the session bus (see DesktopGeneration): which generation
// runs, what its gestures do and accept, and setting them. Every call is synchronous and bounded
// by a timeout; answers are checked for their D-Bus signature and their size before anything is
// read from them, since any program of the session could own the name.
class GestureService {
public:
    static inline const QString serviceName = QStringLiteral("org.deepin.dde.Gesture1");
    static inline const QString objectPath = QStringLiteral("/org/deepin/dde/Gesture1");
    static inline const QString interfaceName = QStringLiteral("org.deepin.dde.Gesture1");
    // The gesture daemon of DDE 20 (dde-daemon 5.x): it reads the gesture file.
    static inline const QString fileDaemonName = QStringLiteral("com.deepin.daemon.Gesture");

    // More slots than any desktop has: an answer beyond it is not a gesture service's.
    static constexpr int maxSlots = 256;
    static constexpr int defaultTimeoutMs = 5000;

    explicit GestureService(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                            int timeoutMs = defaultTimeoutMs);

    // The generation the session shows: the file when there is no session bus, when the file's
    // daemon of DDE 20 is there, when nobody owns the service's name, or when its object has
    // neither SetGesture nor ListAllGestures (DDE 23's daemon has the name for other things).
    // Throws std::runtime_error when the name is owned but its object cannot be looked at.
    DesktopGeneration detect() const;
    // The service's gestures and what each accepts. Throws std::runtime_error with the reason.
    DdeDesktop read(DesktopGeneration generation) const;
    // detect() and read(); the gesture file's desktop when that is what runs. Throws as they do.
    DdeDesktop current() const;
    // Sets one gesture. Throws std::runtime_error with the service's reason, also when the
    // shortcut service answers that it did not take the action.
    void set(DesktopGeneration generation, const DesktopSlot& slot, const QString& action) const;

    struct Result {
        // Every change was made and the service reports every target afterwards.
        bool applied = false;
        // Why not, when not.
        QString detail;
        // After a failure: every gesture that was touched does what it did before.
        bool restored = true;
        QString restoreDetail;
    };
    // Makes the plan's changes, one call each in the plan's order, then reads the gestures back
    // and compares every target. Any failure (an error, a refusal, the service gone, a gesture
    // that reads back otherwise) puts the gestures that were touched back as `before` had them,
    // newest first, and checks them once more. All or nothing, as far as the service lets it.
    Result apply(const DdeDesktop& before, const ServicePlan& plan) const;

    // The gestures of a service desktop as a new scheme: each gesture whose action has a
    // built-in counterpart becomes a built-in binding; the rest are listed in `skipped`.
    // Disabled gestures are no bindings and are not listed.
    static DesktopGestures::Import importFrom(const DdeDesktop& desktop);
    // The desktop's current gestures as a scheme, from the gesture service or, on the file's
    // desktop, from the gesture file. Throws std::runtime_error as read() and
    // DesktopGestures::read() do.
    DesktopGestures::Import importCurrent() const;

private:
    QDBusMessage call(const QString& method, const QList<QVariant>& arguments) const;
    struct Accepted {
        std::vector<DesktopAction> actions;
        bool anyAction = false;
    };
    Accepted acceptedActions(const QString& gesture, int fingers) const;
    void fillAccepted(DdeDesktop& desktop) const;
    DdeDesktop readDaemon() const;
    DdeDesktop readShortcutService() const;

    QDBusConnection m_bus;
    int m_timeoutMs;
};
