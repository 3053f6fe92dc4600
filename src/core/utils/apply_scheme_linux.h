#pragma once

#include "models/scheme.h"

#include <QString>
#include <QStringList>

// Applying a scheme: the interface that the local manager calls.
class SchemeApplyUtilInterface {
public:
    virtual ~SchemeApplyUtilInterface() = default;
    // Writes (or, for the system default scheme, deletes) the desktop's gesture file, then asks
    // whether to log out; returns without waiting for the answer. Throws when the file cannot be
    // written or deleted; no question is asked then.
    virtual void apply(const Scheme& scheme) = 0;
};

// The desktop's gesture daemon reads deepin/dde-daemon/gesture.json below the user's
// configuration directory and picks a new file up at the next session.
class SchemeApplyUtil : public SchemeApplyUtilInterface {
public:
    void apply(const Scheme& scheme) override;

    // The desktop's gesture file text for the bindings.
    static QByteArray transGesturePropsToConfig(const GesturePropList& gestures);

    // Steps shared with the command-line tool: prints and returns the file's path after writing
    // the scheme's bindings, or deleting the file for the system default scheme.
    static QString writeConfig(const Scheme& scheme);
    // Asks the session manager to log out; the result is not observed.
    static void requestLogout();
    static const QStringList& logoutArguments();
};
