#pragma once

#include "models/scheme.h"
#include "models/scheme_validator.h"
#include "utils/dde_desktop.h"

#include <QDBusPendingCall>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class ConfigsProvider;
class QObject;

// Applying a scheme: the interface that the local manager calls.
class SchemeApplyUtilInterface {
public:
    virtual ~SchemeApplyUtilInterface() = default;
    // Applies the scheme all or nothing to the desktop that runs: on the gesture file's desktop
    // it writes the file (see SchemeApplyUtil::writeAndMark) and asks whether to log out; on the
    // gesture service's it first shows what will change and what the desktop cannot hold, and
    // applies only on the user's yes (see SchemeApplyUtil::applyToService). Returns without
    // waiting for any answer. A failure is shown as an error toast over the context's window.
    virtual void apply(const Scheme& scheme, ConfigsProvider& configs, QObject* context) = 0;
};

class GestureService;

// The gesture daemon of DDE 20 and 23 reads deepin/dde-daemon/gesture.json below the user's
// configuration directory and picks a new file up at the next session; later desktops take
// gestures live through their gesture service (see DesktopGeneration).
class SchemeApplyUtil : public SchemeApplyUtilInterface {
public:
    struct Outcome {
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
        // applied on the gesture service with bindings for the gesture agent, which did not
        // run: the request that starts it, answered later (see agentStartFailure).
        std::optional<QDBusPendingCall> agentStart;
        // applied with bindings for the gesture agent while no gesture recogniser owns its
        // name on the system bus: the agent hears no gesture there, so those bindings do
        // nothing until one does.
        bool agentDeaf = false;
    };

    void apply(const Scheme& scheme, ConfigsProvider& configs, QObject* context) override;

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

    // The steps that the window and the command-line tool share, without questions or
    // messages: refuse a scheme the validator refuses (see refusalOf), write the
    // desktop's file first (delete it for the system default scheme), and only once that
    // succeeded record the scheme as the applied one (with its appliedDigest), so that the mark
    // never names a scheme the file does not hold. Also removes what interrupted writes of the file
    // left beside it.
    static Outcome writeAndMark(const Scheme& scheme, ConfigsProvider& configs);
    // The gesture service's side of applying, once the user agreed to `agreed`: refuses what
    // refusalOf refuses, reads the
    // service again and goes on only when the plan made from what it reads now is the agreed
    // one; then sets the gestures all or nothing (GestureService::apply), writes the gesture
    // agent's plan (empty for the system default scheme; a failure puts the service back) and,
    // only once both are done, records the scheme as the applied one. Last, when the agent has
    // bindings and does not run, asks the session bus to start it without waiting (agentStart).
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

private:
    static void applyToFile(const Scheme& scheme, ConfigsProvider& configs, QObject* context);
    static void askAndApplyToService(const Scheme& scheme, ConfigsProvider& configs,
                                     QObject* context, const GestureService& service,
                                     DesktopGeneration generation);
    static void reportServiceOutcome(const Scheme& scheme, const Outcome& outcome, QObject* context,
                                     const std::optional<QString>& agentNote = std::nullopt);
    // The error toast for unsafeShortcut and invalid.
    static void reportRefusal(const Scheme& scheme, const Outcome& outcome, QObject* context);
};
