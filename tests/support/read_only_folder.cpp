/*
 * Takes write access to a folder away on construction and gives it back on destruction, by one of
 * two routes picked from the effective user id. An ordinary user gets changed permission bits;
 * root gets a read-only bind mount inside a mount namespace that is made once and then reused. A
 * failing step leaves its reason in m_error, and the destructor undoes the route that was taken.
 */
#include "support/read_only_folder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString failure(const char* what) {
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromUtf8(std::strerror(errno));
}

// The calling thread's own mount namespace, its mounts no longer shared with the system's.
bool privateMountNamespace(QString* error) {
    static bool made = false;
    if (made) {
        return true;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        *error = failure("cannot make a mount namespace");
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = failure("cannot make the mounts private");
        return false;
    }
    made = true;
    return true;
}

} // namespace

bool ReadOnlyFolder::needsMountNamespace() {
    return ::geteuid() == 0;
}

ReadOnlyFolder::ReadOnlyFolder(const QString& path)
    : m_path(path) {
    if (!needsMountNamespace()) {
        if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner)) {
            m_error = QStringLiteral("cannot change the permissions of ") + path;
        }
        return;
    }
    if (!privateMountNamespace(&m_error)) {
        return;
    }
    const QByteArray native = QFile::encodeName(path);
    if (::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_error = failure("cannot bind the folder over itself");
        return;
    }
    // Set before the remount, so the destructor also detaches the bind mount when the remount
    // fails.
    m_mounted = true;
    // Linux ignores MS_RDONLY while a bind mount is being made, hence this second call.
    if (::mount(nullptr, native.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0) {
        m_error = failure("cannot make the folder's mount read-only");
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (m_mounted) {
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    } else if (!needsMountNamespace()) {
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}
