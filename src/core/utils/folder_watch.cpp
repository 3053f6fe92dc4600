#include "utils/folder_watch.h"

#include "utils/guard.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

FolderWatch::FolderWatch(const QString& folder, const char* what, std::function<void()> look,
                         QObject* parent)
    : QObject(parent)
    , m_watcher(new QFileSystemWatcher(this))
    , m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
    , m_what(what)
    , m_look(std::move(look)) {
    m_watching = arm();
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &FolderWatch::onDirectoryChanged);
}

bool FolderWatch::arm() {
    if (!m_watcher->directories().isEmpty()) {
        m_watcher->removePaths(m_watcher->directories());
    }
    if (m_watcher->addPath(m_folder)) {
        return true;
    }
    // Not there (or not a folder): the nearest folder above that is will tell when it is made.
    QString above = m_folder;
    while (!QFileInfo(above).isDir()) {
        const QString up = QFileInfo(above).absolutePath();
        if (up == above) {
            return false;
        }
        above = up;
    }
    if (!m_watcher->addPath(above)) {
        return false;
    }
    // Made between the look and the watch.
    if (QFileInfo(m_folder).isDir()) {
        return arm();
    }
    return true;
}

void FolderWatch::onDirectoryChanged(const QString& path) {
    if (path == m_folder) {
        // A folder removed is no longer watched: wait for it to be made again.
        if (!m_watcher->directories().contains(m_folder)) {
            m_watching = arm();
        }
        schedule();
        return;
    }
    // A folder above changed while the folder was missing: made now, or still to come.
    m_watching = arm();
    if (m_watcher->directories().contains(m_folder)) {
        schedule();
    }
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
