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
    // Removes the temporary files that interrupted atomic writes of the file at path left beside
    // it ("<name>.<6 characters>", regular files only). Files younger than leftoverAge are left
    // alone: another process may be writing one right now.
    static void removeInterruptedWriteLeftovers(const QString& path);
    // True for a name an atomic write in progress may show for a moment, "<name>.<6 letters or
    // digits>", whether or not its target exists yet (a first write has none).
    static bool mayBeAtomicWriteTemporary(const QString& fileName);
    // What tells one state of a file from another without reading it: its inode (every atomic
    // write makes a new one), size and modification time. Empty when there is no such file.
    static QByteArray signatureOf(const QString& path);
    static constexpr int leftoverAgeSeconds = 30;
};
