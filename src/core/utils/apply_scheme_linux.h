#pragma once

#include "models/scheme.h"
#include "models/scheme_validator.h"

#include <QString>
#include <QStringList>
#include <vector>

class ConfigsProvider;
class QObject;

// Applying a scheme: the interface that the local manager calls.
class SchemeApplyUtilInterface {
public:
    virtual ~SchemeApplyUtilInterface() = default;
    // Applies the scheme all or nothing (see SchemeApplyUtil::writeAndMark) and asks whether to
    // log out once it is applied; returns without waiting for the answer. A failure is shown as
    // an error toast over the context's window, and no question is asked.
    virtual void apply(const Scheme& scheme, ConfigsProvider& configs, QObject* context) = 0;
};

// The desktop's gesture daemon reads deepin/dde-daemon/gesture.json below the user's
// configuration directory and picks a new file up at the next session.
class SchemeApplyUtil : public SchemeApplyUtilInterface {
public:
    struct Outcome {
        enum class Status {
            // The file holds the scheme (or is gone, for the system default) and the scheme is
            // recorded as the applied one.
            applied,
            // Nothing was written: a shortcut would reach the daemon's shell as code.
            unsafeShortcut,
            // The file could not be written or deleted; the applied mark is unchanged.
            fileFailed,
            // The file was written, but the mark could not be saved in the preferences.
            markFailed,
        };
        Status status = Status::applied;
        // The desktop's gesture file (empty when it could not be located).
        QString path;
        // The system's reason for fileFailed and markFailed.
        QString detail;
        // The refused bindings for unsafeShortcut.
        std::vector<SchemeValidator::Problem> unsafe;
    };

    void apply(const Scheme& scheme, ConfigsProvider& configs, QObject* context) override;

    // The steps that the window and the command-line tool share, without questions or
    // messages: refuse a scheme whose shortcuts the daemon's shell would run as code, write the
    // desktop's file first (delete it for the system default scheme), and only once that
    // succeeded record the scheme as the applied one, so that the mark never names a scheme the
    // file does not hold. Also removes what interrupted writes of the file left beside it.
    static Outcome writeAndMark(const Scheme& scheme, ConfigsProvider& configs);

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
