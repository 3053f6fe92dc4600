#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QFileSystemWatcher;

// Calls a function, once per burst, after something in a folder changed (a file added, removed,
// replaced or written). The folder, not a file: a file replaced by an atomic write is another
// file, and a watch on it would end with the first replacement. A folder that is not there (not
// yet, or removed while watched) is waited for through the nearest folder above it that is, and
// watched again once it is made; its making counts as a change. The call is deferred and runs
// inside Guard::run.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // what names the job in the guard's message. False from isWatching() when neither the
    // folder nor a folder above it can be watched (the system's watches are used up).
    FolderWatch(const QString& folder, const char* what, std::function<void()> look,
                QObject* parent);

    bool isWatching() const { return m_watching; }
    // Schedules a look as a change would.
    void schedule();

private:
    void onDirectoryChanged(const QString& path);
    // Watches the folder if it is there, else the nearest folder above it; true if one is
    // watched.
    bool arm();

    QFileSystemWatcher* m_watcher;
    QString m_folder;
    const char* m_what;
    std::function<void()> m_look;
    bool m_pending = false;
    bool m_watching = false;
};
