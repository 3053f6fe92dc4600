#pragma once

#include "models/scheme.h"
#include "models/scheme_validator.h"
#include "utils/dde_desktop.h"

#include <QDBusPendingCall>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ConfigsProvider;
class GestureService;
class QObject;

// What came of applying a scheme: a value that the window and the command-line tool put into
// words; nothing here talks to the user.
struct ApplyOutcome {
    enum class Status {
        // The file holds the scheme (or is gone, for the system default) and the scheme is
        // recorded as the applied one.
        applied,
        // Nothing was written: a shortcut would reach the daemon's shell as code, and
        // nothing else is wrong with the scheme.
        unsafeShortcut,
        // Nothing was written: the validator refuses the scheme (see `problems`), as
        // validating and importing do.
        invalid,
        // The file could not be written or deleted; the applied mark is unchanged.
        fileFailed,
        // The file was written (or the service set), but the mark could not be saved in
        // the preferences.
        markFailed,
        // A call to the gesture service failed, or the service did not report the new
        // gestures afterwards; what was set has been put back when `restored` says so. The
        // applied mark is unchanged.
        serviceFailed,
        // The service's gestures, or what they accept, are no longer those the user agreed
        // to; nothing was set and the mark is unchanged.
        desktopChanged,
        // The service was set, but the gesture agent's plan could not be written; the
        // service's gestures have been put back when `restored` says so. The applied mark
        // is unchanged.
        agentPlanFailed,
    };
    Status status = Status::applied;
    // The desktop's gesture file (empty when it could not be located).
    QString path;
    // The system's reason for fileFailed and markFailed.
    QString detail;
    // The refused bindings for unsafeShortcut.
    std::vector<SchemeValidator::Problem> unsafe;
    // Every problem for unsafeShortcut and invalid.
    std::vector<SchemeValidator::Problem> problems;
    // On the gesture service: what was (or would have been) set and left out.
    ServicePlan plan;
    // serviceFailed, agentPlanFailed: every gesture that was touched is back as it was.
    bool restored = true;
    // serviceFailed, agentPlanFailed when not restored: the service's gestures as read after
    // the failed attempt to put them back, so that the user learns what the desktop does now
    // instead of what it was meant to do; absent when even that read failed (see
    // `holdsNowFailure`).
    std::optional<DdeDesktop> holdsNow;
    QString holdsNowFailure;
    // applied on the gesture service with bindings for the gesture agent, which did not
    // run: the request that starts it, answered later (see agentStartFailure).
    std::optional<QDBusPendingCall> agentStart;
    // applied with bindings for the gesture agent while no gesture recogniser owns its
    // name on the system bus: the agent hears no gesture there, so those bindings do
    // nothing until one does.
    bool agentDeaf = false;
    // Found while carrying out the plan off the GUI thread: the plan gives the gesture agent
    // bindings and no agent runs, so concluding starts it.
    bool agentNeedsStart = false;
};

// What applying a scheme would do on the desktop that runs, computed before anyone is asked:
// the scheme as it was when the user pressed apply, the desktop found and what it holds now,
// and for each binding what it becomes and who carries it out (the desktop, the gesture agent,
// or nobody, with the reason). The window and the command-line tool present this one value
// and, on a yes, carry out this one value.
struct ApplyPlan {
    // A copy of its own: what the user agrees to does not change with later edits.
    std::shared_ptr<const Scheme> scheme;
    // The validator's refusal: nothing else is worked out, and nothing may be carried out.
    std::optional<ApplyOutcome> refusal;
    // Why the desktop could not be found or read; nothing may be carried out then.
    std::optional<QString> readFailure;
    DesktopGeneration generation = DesktopGeneration::gestureFile;
    // The gesture service's gestures and what each accepts (empty on the gesture file).
    DdeDesktop desktop;
    // On the gesture service: each slot's new action and each binding's carrier.
    ServicePlan service;
    // On the gesture file's desktop: the file that is written (or deleted).
    QString path;

    bool onService() const { return generation != DesktopGeneration::gestureFile; }
    bool canBeCarriedOut() const { return !refusal && !readFailure; }
};

// Applying a scheme: the interface that the local manager calls. Both steps do their desktop
// work off the GUI thread and hand their value back on the context's thread (not at all when
// the context is gone first); neither asks or tells the user anything.
class SchemeApplyUtilInterface {
public:
    virtual ~SchemeApplyUtilInterface() = default;
    // Works out the plan for the scheme (see SchemeApplyUtil::planOf).
    virtual void plan(const Scheme& scheme, QObject* context,
                      std::function<void(const ApplyPlan&)> done) = 0;
    // Carries out a plan the user agreed to (see SchemeApplyUtil::carryOutOnDesktop), then,
    // back on the context's thread, records the applied mark and starts the gesture agent when
    // it is needed (SchemeApplyUtil::conclude).
    virtual void carryOut(const ApplyPlan& plan, ConfigsProvider& configs, QObject* context,
                          std::function<void(const ApplyOutcome&)> done) = 0;
};

// The gesture daemon of DDE 20 and 23 reads deepin/dde-daemon/gesture.json below the user's
// configuration directory and picks a new file up at the next session; later desktops take
// gestures live through their gesture service (see DesktopGeneration).
class SchemeApplyUtil : public SchemeApplyUtilInterface {
public:
    using Outcome = ApplyOutcome;

    void plan(const Scheme& scheme, QObject* context,
              std::function<void(const ApplyPlan&)> done) override;
    void carryOut(const ApplyPlan& plan, ConfigsProvider& configs, QObject* context,
                  std::function<void(const ApplyOutcome&)> done) override;

    // The plan, worked out at once: the validator first, then which desktop runs and what its
    // gesture service holds (bounded D-Bus calls). Safe on any thread; throws nothing.
    static ApplyPlan planOf(const Scheme& scheme, const GestureService& service);
    // The desktop's side of carrying out a plan, with no applied mark yet: on the gesture file's
    // desktop the file is written (or deleted); on the gesture service, the service is read
    // again and set only when the plan made from what it reads now is the agreed one, all or
    // nothing, then the gesture agent's plan is written (a failure puts the service back).
    // Safe on any thread; throws nothing.
    static ApplyOutcome carryOutOnDesktop(const ApplyPlan& plan, const GestureService& service);
    // What follows on the GUI thread once the desktop took the plan: records the scheme as the
    // applied one (with its appliedDigest) and, when the gesture agent has bindings and does
    // not run, asks the session bus to start it without waiting (agentStart).
    static void conclude(const ApplyPlan& plan, ApplyOutcome& outcome, ConfigsProvider& configs);
    // A copy of the scheme that shares nothing with it.
    static std::shared_ptr<const Scheme> copyOf(const Scheme& scheme);

    // The refusal of a scheme the validator finds anything wrong with (unsafeShortcut when
    // unsafe shortcuts are all that is wrong, invalid otherwise); nothing when it may be
    // applied. Applying, whoever asks and on whichever desktop, goes no further than this.
    static std::optional<Outcome> refusalOf(const Scheme& scheme);
    // The problems as the window names them, in the interface's language and summarized: the
    // first few and how many more.
    static QStringList problemLinesForUser(const Scheme& scheme,
                                           const std::vector<SchemeValidator::Problem>& problems);
    // What applying the scheme gives the desktop, as a digest: recorded beside the applied
    // mark, so that an edit of the applied scheme after applying shows.
    static QString appliedDigest(const Scheme& scheme);

    // The gesture file's steps at once, without questions or messages: refuse a scheme the
    // validator refuses (see refusalOf), write the
    // desktop's file first (delete it for the system default scheme), and only once that
    // succeeded record the scheme as the applied one (with its appliedDigest), so that the mark
    // never names a scheme the file does not hold. Also removes what interrupted writes of the file
    // left beside it.
    static Outcome writeAndMark(const Scheme& scheme, ConfigsProvider& configs);
    // The gesture service's side of applying at once, once the user agreed to `agreed`:
    // carryOutOnDesktop and conclude for a plan of the scheme on the service.
    static Outcome applyToService(const Scheme& scheme, ConfigsProvider& configs,
                                  const GestureService& service, const ServicePlan& agreed);
    // The question put before applying to the gesture service: what changes, what the desktop
    // and what the gesture agent carry out, and what is left out, each named.
    static QString previewText(const ServicePlan& plan);
    // The bus's reason when the request that starts the gesture agent failed; absent when it
    // started (or has not answered yet). Not a failure of the apply: the bindings are in place
    // and the agent picks them up whenever it starts.
    static std::optional<QString> agentStartFailure(const QDBusPendingCall& start);

    // The desktop's gesture file text for the bindings, in the daemon's layout and names.
    static QByteArray transGesturePropsToConfig(const GesturePropList& gestures);
    // The action type as the daemon reads it: "built-in", "commandline" or "shortcut".
    static QString daemonTypeName(GestureType type);
    // Writes the scheme's bindings to the desktop's file, or deletes the file for the system
    // default scheme; returns its path. Throws std::runtime_error with the reason.
    static QString writeConfig(const Scheme& scheme);
    // Asks the session manager to log out; the result is not observed.
    static void requestLogout();
    static const QStringList& logoutArguments();
    // How a refused binding is named to the user: "3 × swipe up: <command>" in the interface's
    // language.
    static QString describeForUser(const GestureProp& prop);
};
