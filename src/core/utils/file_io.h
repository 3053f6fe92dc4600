#pragma once

#include <QByteArray>
#include <QString>

class FileIo {
public:
    // Replaces the file's content atomically (temporary file in the same directory, flushed,
    // then renamed over the target): readers see the old or the new content, never a mix.
    // Creates missing parent directories when asked. Throws std::runtime_error naming the path.
    static void writeAtomically(const QString& path, const QByteArray& content,
                                bool createParents = false);
    // True when the name is one that an interrupted atomic write of a sibling file may leave
    // behind: "<sibling>.<6 characters>" where <sibling> exists in the same directory.
    static bool isInterruptedWriteLeftover(const QString& directory, const QString& fileName);
};
