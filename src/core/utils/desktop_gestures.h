#pragma once

#include "models/scheme.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The desktop's current gestures as a scheme: the user's gesture file, or without one the
// system's default file that the daemon falls back to. Both layouts the daemon has used are
// read: bindings with an "Event" object beside "Action", and older flat bindings with "Name",
// "Direction" and "Fingers" beside "Action". The desktop's files are only ever read.
class DesktopGestures {
public:
    struct Import {
        // A new scheme without a name, holding the bindings a scheme can hold.
        std::shared_ptr<Scheme> scheme;
        // The file that was read.
        QString source;
        // One line for each entry that was left out, saying why.
        QStringList skipped;
    };

    // The user's file if there is one, else the first dde-daemon/gesture.json of the XDG data
    // directories; absent when there is neither.
    static std::optional<QString> currentFile();
    // Reads the current file. Throws std::runtime_error when there is none or it is not a gesture
    // file (not a regular file, too large, not JSON, not an array).
    static Import read();
    // The bindings of a gesture file's text; source names it in messages. Throws as read().
    static Import parse(const QByteArray& text, const QString& source);

    // name, or "name (2)", "name (3)"... whichever no scheme in taken has yet.
    static QString freeName(const QString& name, const QStringList& taken);
};
