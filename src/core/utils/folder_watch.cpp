#include "utils/folder_watch.h"

#include "utils/guard.h"

#include <QFileSystemWatcher>
#include <QTimer>

FolderWatch::FolderWatch(const QString& folder, const char* what, std::function<void()> look,
                         QObject* parent)
    : QObject(parent)
    , m_watcher(new QFileSystemWatcher(this))
    , m_what(what)
    , m_look(std::move(look)) {
    m_watching = m_watcher->addPath(folder);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::schedule);
}

void FolderWatch::schedule() {
    // An atomic write is a creation and a rename: one look for both.
    if (m_pending) {
        return;
    }
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        m_pending = false;
        Guard::run(m_what, m_look);
    });
}
