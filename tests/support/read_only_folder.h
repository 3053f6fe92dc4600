#pragma once

#include <QString>

// Makes a folder read-only in a way that binds its writers, whoever they are. For an ordinary
// user the folder's permissions do; the superuser ignores those, so for it the folder is
// bind-mounted read-only over itself inside a private mount namespace of the calling thread
// (which processes started from that thread inherit). The folder is writable again when the
// object goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False, with the reason in error(), when the folder could not be made read-only.
    bool isReadOnly() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Whether only a read-only mount binds the writer (the superuser), which needs a mount
    // namespace of its own; a sandbox may refuse to make one.
    static bool needsMountNamespace();

private:
    QString m_path;
    QString m_error;
    bool m_mounted = false;
};
