/*
 * Replaces files atomically, recognises the temporary files that an interrupted replacement leaves
 * behind, and fingerprints a file's state. Failures while writing are thrown as runtime errors
 * carrying the path and a reason, whereas the checks, the fingerprint and the clean-up report
 * nothing. The functions share no state and meet only in QSaveFile's temporary naming, a dot plus
 * six characters, which three of them match in their own way.
 */
#include "utils/file_io.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, const QString& reason) {
    throw std::runtime_error((what + u' ' + path + u": "_s + reason).toStdString());
}

} // namespace

void FileIo::writeAtomically(const QString& path, const QByteArray& content, bool createParents) {
    if (createParents) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent)) {
            fail(u"Cannot create directory"_s, parent, u"mkpath failed"_s);
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fail(u"Cannot write"_s, path, file.errorString());
    }
    // A short write counts as failure. The error text is copied first because cancelWriting()
    // replaces it with its own.
    if (file.write(content) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(u"Cannot write"_s, path, reason);
    }
    if (!file.commit()) {
        fail(u"Cannot write"_s, path, file.errorString());
    }
}

bool FileIo::isInterruptedWriteLeftover(const QString& directory, const QString& fileName) {
    // QSaveFile names its temporary file after the target plus a dot and six random
    // characters; when the rename never happened that file stays next to the target.
    static constexpr qsizetype suffixLength = 7;
    // "a.json.Ab12Cd" has 13 characters, so index 6 must be the dot and "a.json" the sibling. A
    // name of only seven characters would leave an empty sibling, and the directory itself would
    // then pass the existence test.
    if (fileName.size() <= suffixLength || fileName.at(fileName.size() - suffixLength) != u'.') {
        return false;
    }
    const QString sibling = fileName.left(fileName.size() - suffixLength);
    return QFileInfo::exists(directory + u'/' + sibling);
}

bool FileIo::mayBeAtomicWriteTemporary(const QString& fileName) {
    // Ordinary names such as "notes.backup" match too, so a match is only a hint.
    static const QRegularExpression temporary(u"^.+\\.[A-Za-z0-9]{6}$"_s);
    return temporary.match(fileName).hasMatch();
}

QByteArray FileIo::signatureOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return {};
    }
    // Nanoseconds tell apart same-size rewrites in place within one second.
    return QByteArray::number(static_cast<qulonglong>(info.st_ino)) + ' ' +
           QByteArray::number(static_cast<qlonglong>(info.st_size)) + ' ' +
           QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_sec)) + '.' +
           QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_nsec));
}

void FileIo::removeInterruptedWriteLeftovers(const QString& path) {
    const QFileInfo target(path);
    const QDir directory = target.absoluteDir();
    if (!directory.exists()) {
        return;
    }
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-leftoverAgeSeconds);
    const QString pattern = target.fileName() + u".??????"_s;
    for (const QFileInfo& leftover :
         directory.entryInfoList({pattern}, QDir::Files | QDir::Hidden | QDir::System)) {
        // isFile() follows symbolic links, hence the separate link test.
        if (leftover.isFile() && !leftover.isSymLink() &&
            leftover.lastModified().toUTC() < settled) {
            QFile::remove(leftover.filePath());
        }
    }
}
