#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QFileSystemWatcher;

// Calls a function, once per burst, after something in a folder changed (a file added, removed,
// replaced or written). The folder, not a file: a file replaced by an atomic write is another
// file, and a watch on it would end with the first replacement. The call is deferred and runs
// inside Guard::run.
class FolderWatch : public QObject {
    Q_OBJECT
public:
    // what names the job in the guard's message. False from isWatching() when the folder
    // cannot be watched (it does not exist, or the system's watches are used up).
    FolderWatch(const QString& folder, const char* what, std::function<void()> look,
                QObject* parent);

    bool isWatching() const { return m_watching; }
    // Schedules a look as a change would.
    void schedule();

private:
    QFileSystemWatcher* m_watcher;
    const char* m_what;
    std::function<void()> m_look;
    bool m_pending = false;
    bool m_watching = false;
};
