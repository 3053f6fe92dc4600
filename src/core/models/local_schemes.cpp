/*
 * Reads scheme files from one folder into an ordered list and keeps that list, the files and the
 * listeners in step. A worker thread lists the folder once; applyListing merges the result into
 * the list on the object's own thread, and only after that does a folder watch start calling
 * rescan. The rescan compares each file's signature with the remembered one and reads just the
 * files that differ. Adding and saving write the file first, record its new signature so that the
 * rescan passes over it, and then stamp the entry's time and place its row. Signals carry row
 * numbers, so a row is looked up again after a signal whose listeners may have reordered the list.
 */
#include "models/local_schemes.h"

#include "extensions/sout_extension.h"
#include "models/local_schemes_linux.h"
#include "models/scheme_index.h"
#include "utils/file_io.h"
#include "utils/folder_watch.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

// A negative result puts this entry first: 2000 ms against 1000 ms gives -1, so the newer one
// leads. The system default entry gets no special case here, so in insertSorted and resort it
// keeps row 0 only as long as its own time sorts ahead of the others.
int LocalSchemeEntry::compareTo(const LocalSchemeEntry& other) const {
    const qint64 mine = lastModifyTime.toMSecsSinceEpoch();
    const qint64 theirs = other.lastModifyTime.toMSecsSinceEpoch();
    if (mine != theirs) {
        return mine > theirs ? -1 : 1;
    }
    return path.compare(other.path);
}

QString SkippedSchemeFile::logLine() const {
    return u"Skipped "_s + path + u": "_s + reason;
}

// --- LocalSchemes -----------------------------------------------------------------------------

std::shared_ptr<Scheme> LocalSchemes::readSchemeFile(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        throw std::runtime_error("is a directory");
    }
    // Only regular files: reading a pipe or a device could block or never end.
    if (!info.isFile()) {
        throw std::runtime_error(info.exists() ? "is not a regular file" : "does not exist");
    }
    // The limit itself is still accepted: 4194304 bytes pass and 4194305 are refused, with "4 MiB"
    // in the message.
    if (info.size() > maxFileSize) {
        throw std::runtime_error("is larger than " + std::to_string(maxFileSize / (1024 * 1024)) +
                                 " MiB, too large for a scheme");
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    // The file may have grown since its size was read.
    const QByteArray content = file.read(maxFileSize + 1);
    // A failed read hands back short or empty content, so the error is checked before the bytes
    // are judged or parsed.
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    // The read asked for one byte more than the limit, so getting that byte proves the file is too
    // large, while memory use stays bounded however far it has grown.
    if (content.size() > maxFileSize) {
        throw std::runtime_error("is larger than " + std::to_string(maxFileSize / (1024 * 1024)) +
                                 " MiB, too large for a scheme");
    }
    return Scheme::parse(content);
}

// The first try covers the directory itself and ends the listing on failure. The one inside the
// loop covers a single child, so a bad file becomes a skipped entry and the rest are still listed.
LocalSchemesListing LocalSchemes::listDirectory() {
    LocalSchemesListing result;
    QString directory;
    try {
        directory = Paths::schemesDirectory();
        // mkdir makes the last level only, so this fails when the parent is missing or when
        // something other than a directory already has the name.
        if (!QFileInfo(directory).isDir() && !QDir().mkdir(directory)) {
            throw std::runtime_error((u"Cannot create directory "_s + directory).toStdString());
        }
    } catch (const std::exception& e) {
        result.error = QString::fromUtf8(e.what());
        return result;
    }
    result.directorySignature = SchemeIndex::directorySignature(directory);
    // Subdirectories are included on purpose of the filter, so they reach readSchemeFile and are
    // reported as skipped; the System flag brings in pipes, devices and broken links likewise.
    QDirIterator it(directory,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (FileIo::isInterruptedWriteLeftover(directory, info.fileName())) {
            continue;
        }
        try {
            // The signature comes before the read. If the file changes in between, the older
            // signature is remembered and the next rescan sees a difference; taken afterwards, it
            // would hide that change. It is also kept for a file that then proves unreadable,
            // which is thus not read again until it changes.
            result.signatures.insert(info.filePath(), FileIo::signatureOf(info.filePath()));
            std::shared_ptr<Scheme> scheme = readSchemeFile(info.filePath());
            const QDateTime modified = info.lastModified().toUTC();
            if (!modified.isValid()) {
                throw std::runtime_error("has no modification time");
            }
            result.entries.push_back(std::make_shared<LocalSchemeEntry>(
                LocalSchemeEntry{info.filePath(), std::move(scheme), modified}));
        } catch (const std::exception& e) {
            result.skipped.push_back({info.filePath(), QString::fromUtf8(e.what())});
        }
    }
    return result;
}

QString LocalSchemes::newSchemePath() {
    return Paths::schemesDirectory() + u'/' + Uuid::v1() + u".json"_s;
}

// Nothing is written here, and the time is provisional: add writes the file and then replaces the
// time with freshTime. A null scheme is exchanged for a new one, so the entry's scheme can be
// dereferenced.
LocalSchemeEntryPtr LocalSchemes::createEntry(std::shared_ptr<Scheme> scheme) {
    return std::make_shared<LocalSchemeEntry>(
        LocalSchemeEntry{newSchemePath(), scheme ? std::move(scheme) : Scheme::create(),
                         QDateTime::currentDateTimeUtc()});
}

void LocalSchemes::sortEntries(LocalSchemeEntryList& list) {
    std::sort(list.begin(), list.end(),
              [](const LocalSchemeEntryPtr& a, const LocalSchemeEntryPtr& b) {
                  return a->compareTo(*b) < 0;
              });
}

// The system default entry is put in front after sorting, without being compared. The list passed
// in must not contain it already, or it would appear twice; applyListing leaves it out when
// merging.
LocalSchemeEntryList LocalSchemes::initialList(LocalSchemeEntryList listed) {
    sortEntries(listed);
    LocalSchemeEntryList list;
    list.reserve(listed.size() + 1);
    list.push_back(LocalSchemeEntryLinux::systemDefault());
    std::move(listed.begin(), listed.end(), std::back_inserter(list));
    return list;
}

// --- LocalSchemesProvider ---------------------------------------------------------------------

LocalSchemesProvider::LocalSchemesProvider(QObject* parent)
    : QObject(parent) {
    // Connected before setFuture below, so that a listing that ends quickly cannot finish unheard.
    // The slot runs on this object's thread, which is why the list needs no lock.
    connect(&m_listing, &QFutureWatcher<LocalSchemesListing>::finished, this, [this] {
        Guard::run("Listing the local schemes", [this] { applyListing(m_listing.result()); });
    });
    connect(&Localization::instance(), &Localization::localeChanged, this, [this] {
        Guard::run("Renaming the system default scheme", [this] { renameSystemDefault(); });
    });
    // The lambda captures nothing: the worker builds its own result and never touches the
    // provider's members.
    m_listing.setFuture(QtConcurrent::run([] { return LocalSchemes::listDirectory(); }));
}

LocalSchemesProvider::~LocalSchemesProvider() = default;

void LocalSchemesProvider::applyListing(LocalSchemesListing listing) {
    for (const SkippedSchemeFile& skipped : std::as_const(listing.skipped)) {
        SoutExtension::sout(skipped.logLine());
    }
    if (!listing.error.isEmpty()) {
        SoutExtension::sout(listing.error);
        // A failed listing counts as filled too, so that whoever waits for filled() goes on. No
        // system default row is added in that case and the folder is not followed.
        m_filled = true;
        Q_EMIT failed(Localization::text(u"info.local_schemes.list_failed"_s), listing.error);
        Q_EMIT filled();
        return;
    }
    // Schemes added while the listing ran stay: their files may or may not be in it.
    LocalSchemeEntryList listed = std::move(listing.entries);
    for (const LocalSchemeEntryPtr& entry : m_entries) {
        const bool inListing =
            std::any_of(listed.begin(), listed.end(), [&entry](const LocalSchemeEntryPtr& other) {
                return other->path == entry->path;
            });
        if (!entry->isSystemDefault() && !inListing) {
            listed.push_back(entry);
        }
    }
    // These replace signatures that write recorded while the listing ran. Where the listing's one
    // is older, the first rescan finds a difference and reads that file once more.
    for (auto it = listing.signatures.cbegin(); it != listing.signatures.cend(); ++it) {
        m_signatures.insert(it.key(), it.value());
    }
    // The list is swapped between the two reset signals, and m_filled is set before reset() so
    // that its listeners already see the final state. The watch starts last because rescan
    // compares the folder with m_entries; against an unfilled list every file would look new.
    Q_EMIT aboutToBeReset();
    m_entries = LocalSchemes::initialList(std::move(listed));
    m_filled = true;
    Q_EMIT reset();
    Q_EMIT filled();
    watchDirectory();
}

void LocalSchemesProvider::watchDirectory() {
    try {
        m_directory = Paths::schemesDirectory();
    } catch (const std::exception& e) {
        SoutExtension::sout(QString::fromUtf8(e.what()));
        return;
    }
    m_watch = new FolderWatch(
        m_directory, "Following the schemes folder", [this] { rescan(); }, this);
    if (!m_watch->isWatching()) {
        SoutExtension::sout(u"Cannot follow changes of "_s + m_directory);
    }
    // What changed between the listing and the watch.
    m_watch->schedule();
}

// First files that are new or changed are taken in, then entries without a file are dropped, and
// last the two memories of file names are trimmed. The order matters, since the later steps rely
// on the set of present files gathered in the first.
void LocalSchemesProvider::rescan() {
    QSet<QString> present;
    QDirIterator it(m_directory, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString path = it.filePath();
        if (FileIo::isInterruptedWriteLeftover(m_directory, it.fileName()) ||
            isWriteInProgress(path)) {
            continue;
        }
        // Added before the signature is compared, so that unchanged and unreadable files count as
        // present too; otherwise their signatures would be erased at the end.
        present.insert(path);
        const QByteArray signature = FileIo::signatureOf(path);
        // A path not yet known yields an empty remembered value, which no non-empty signature
        // equals, so a new file goes on to be read. A file whose own signature is empty is left
        // for a later look.
        if (signature.isEmpty() || m_signatures.value(path) == signature) {
            continue;
        }
        // Looked up for each file anew, because taking the previous one may have inserted or moved
        // rows.
        const int row = rowOfPath(path);
        if (row < 0) {
            takeNewFile(path, signature);
        } else {
            takeChangedFile(entryAt(row), signature);
        }
    }
    // Collected first and dropped afterwards: dropVanished erases from m_entries, which would
    // invalidate the iteration. The extra check on disk keeps entries whose file appeared after
    // the walk or was passed over as a possible temporary.
    LocalSchemeEntryList gone;
    for (const LocalSchemeEntryPtr& entry : m_entries) {
        if (!entry->isSystemDefault() && !present.contains(entry->path) &&
            !QFileInfo::exists(entry->path)) {
            gone.push_back(entry);
        }
    }
    for (const LocalSchemeEntryPtr& entry : gone) {
        dropVanished(entry);
    }
    // A name whose file is gone is forgotten, so that the same name starts a fresh waiting time if
    // it turns up again.
    for (auto seen = m_inProgress.begin(); seen != m_inProgress.end();) {
        seen = QFileInfo::exists(seen.key()) ? std::next(seen) : m_inProgress.erase(seen);
    }
    // Every entry left has its file, so only files still there need remembering.
    for (auto known = m_signatures.begin(); known != m_signatures.end();) {
        // This also clears the signature of a file that remove() took away, since remove() leaves
        // it in place.
        known = present.contains(known.key()) ? std::next(known) : m_signatures.erase(known);
    }
}

bool LocalSchemesProvider::isWriteInProgress(const QString& path) {
    if (!FileIo::mayBeAtomicWriteTemporary(QFileInfo(path).fileName())) {
        return false;
    }
    // A temporary file lives for a moment; one still there a while later is taken as any
    // file is, as the listing at the next start would.
    const auto seen = m_inProgress.constFind(path);
    if (seen == m_inProgress.constEnd()) {
        m_inProgress.insert(path, QDateTime::currentDateTimeUtc());
        // Asks for another look once the wait is over; the folder may not change again by itself,
        // and the file would then stay unnoticed. With 1000 ms, a file first seen at 0 is passed
        // over at 400 and taken at 1000.
        QTimer::singleShot(writeSettleMs, m_watch, &FolderWatch::schedule);
        return true;
    }
    return seen->msecsTo(QDateTime::currentDateTimeUtc()) < writeSettleMs;
}

void LocalSchemesProvider::takeNewFile(const QString& path, const QByteArray& signature) {
    // Remembered also when unreadable: it is read again only once it changes.
    m_signatures.insert(path, signature);
    // Failure is only logged, since nobody asked for this file. It gets no row, so when it changes
    // later rescan comes here again instead of to takeChangedFile.
    try {
        std::shared_ptr<Scheme> scheme = LocalSchemes::readSchemeFile(path);
        const QDateTime modified = QFileInfo(path).lastModified().toUTC();
        insertSorted(std::make_shared<LocalSchemeEntry>(
            LocalSchemeEntry{path, std::move(scheme), modified}));
    } catch (const std::exception& e) {
        SoutExtension::sout(u"Skipped "_s + path + u": "_s + QString::fromUtf8(e.what()));
    }
}

void LocalSchemesProvider::takeChangedFile(const LocalSchemeEntryPtr& entry,
                                           const QByteArray& signature) {
    // Listeners may save the entry during this signal, which rewrites the file and moves the row.
    // Hence the signature is taken again just below and the row is looked up again further down.
    Q_EMIT aboutToChangeOutside(rowOf(entry.get()));
    const QByteArray now = FileIo::signatureOf(entry->path);
    // After such a save, write has already recorded the new signature and the next rescan finds
    // nothing to do. After another outside change the remembered signature is still the old one,
    // so the next rescan reads the file.
    if (now != signature) {
        return; // stored again by an edit that was open, or changed once more: the next look
    }
    m_signatures.insert(entry->path, signature);
    std::shared_ptr<Scheme> scheme;
    try {
        scheme = LocalSchemes::readSchemeFile(entry->path);
    } catch (const std::exception& e) {
        // The scheme stays as the window knows it; saving it writes a readable file again.
        SoutExtension::sout(u"Cannot read "_s + entry->path + u" again: "_s +
                            QString::fromUtf8(e.what()));
        return;
    }
    // In place: the entry's scheme object is the one the editor and the list share.
    *entry->scheme = std::move(*scheme);
    entry->lastModifyTime = QFileInfo(entry->path).lastModified().toUTC();
    // The move comes before the two signals, so the row they carry is the entry's final one.
    const int row = resort(rowOf(entry.get()));
    Q_EMIT reloaded(row);
    Q_EMIT entryChanged(row);
}

void LocalSchemesProvider::dropVanished(const LocalSchemeEntryPtr& entry) {
    // The entry was collected before earlier ones were dropped, and their listeners may have taken
    // it out meanwhile.
    if (rowOf(entry.get()) < 0) {
        return;
    }
    Q_EMIT aboutToChangeOutside(rowOf(entry.get()));
    // The first row may be out of date: ending an edit can save the entry and move it, for example
    // from row 5 to row 1.
    const int row = rowOf(entry.get());
    if (row < 0 || QFileInfo::exists(entry->path)) {
        return; // an edit that was open stored the scheme again
    }
    m_signatures.remove(entry->path);
    Q_EMIT aboutToVanish(row);
    Q_EMIT aboutToRemove(row);
    m_entries.erase(m_entries.begin() + row);
    Q_EMIT removed(row);
    Q_EMIT vanished(row);
}

LocalSchemeEntryPtr LocalSchemesProvider::entryAt(int row) const {
    if (row < 0 || row >= count()) {
        return nullptr;
    }
    return m_entries[static_cast<std::size_t>(row)];
}

// Compares addresses, not contents: another entry object with the same path gives -1 here, while
// rowOfPath finds it.
int LocalSchemesProvider::rowOf(const LocalSchemeEntry* entry) const {
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(),
                     [entry](const LocalSchemeEntryPtr& other) { return other.get() == entry; });
    return found == m_entries.end() ? -1 : static_cast<int>(found - m_entries.begin());
}

int LocalSchemesProvider::rowOfPath(const QString& path) const {
    const auto found =
        std::find_if(m_entries.begin(), m_entries.end(),
                     [&path](const LocalSchemeEntryPtr& other) { return other->path == path; });
    return found == m_entries.end() ? -1 : static_cast<int>(found - m_entries.begin());
}

// Ids are unique only among schemes that come through add. Files placed in the folder by others
// are taken without that check, so several entries may share an id, and the one nearest the top is
// returned.
LocalSchemeEntryPtr LocalSchemesProvider::entryWithSchemeId(const QString& schemeId) const {
    const auto found = std::find_if(
        m_entries.begin(), m_entries.end(),
        [&schemeId](const LocalSchemeEntryPtr& entry) { return entry->scheme->id == schemeId; });
    return found == m_entries.end() ? nullptr : *found;
}

bool LocalSchemesProvider::write(const LocalSchemeEntryPtr& entry, const QString& failureKey) {
    try {
        LocalSchemeEntryLinux::write(*entry);
        // The folder's watch then knows the file as the store's own.
        m_signatures.insert(entry->path, FileIo::signatureOf(entry->path));
        return true;
    } catch (const std::exception& e) {
        const QString detail = QString::fromUtf8(e.what());
        SoutExtension::sout(detail);
        Q_EMIT failed(Localization::text(failureKey), detail);
        return false;
    }
}

QDateTime LocalSchemesProvider::freshTime() const {
    // Later than every entry but the system default one, even within one millisecond of the
    // last change: the scheme just written must come first.
    QDateTime time = QDateTime::currentDateTimeUtc();
    for (const LocalSchemeEntryPtr& entry : m_entries) {
        // One pass is enough because the time only grows. With the clock at 5000 and entries at
        // 5000 and 5003, it becomes 5001 and then 5004. Entries whose files are dated in the
        // future are outrun the same way.
        if (!entry->isSystemDefault() && entry->lastModifyTime >= time) {
            time = entry->lastModifyTime.addMSecs(1);
        }
    }
    return time;
}

// The binary search needs a list that is already in order. With times 300 and 100 below the system
// default entry, a new 200 goes to row 2. Listeners of aboutToInsert must not change the list,
// since the position found would no longer be valid.
void LocalSchemesProvider::insertSorted(const LocalSchemeEntryPtr& entry) {
    const auto at =
        std::upper_bound(m_entries.begin(), m_entries.end(), entry,
                         [](const LocalSchemeEntryPtr& a, const LocalSchemeEntryPtr& b) {
                             return a->compareTo(*b) < 0;
                         });
    const int row = static_cast<int>(at - m_entries.begin());
    Q_EMIT aboutToInsert(row);
    m_entries.insert(at, entry);
    Q_EMIT inserted(row);
}

// The entry's time has just changed, so the list may be out of order at its row and cannot be
// searched as it is. The search runs on a copy of the pointers without the entry, and the position
// found there is also its final row: with times 300, 200, 100 in rows 1 to 3, changing 100 to 400
// moves row 3 to row 1. The row passed in must be valid.
int LocalSchemesProvider::resort(int row) {
    const LocalSchemeEntryPtr entry = m_entries[static_cast<std::size_t>(row)];
    LocalSchemeEntryList rest = m_entries;
    rest.erase(rest.begin() + row);
    const auto at =
        std::upper_bound(rest.begin(), rest.end(), entry,
                         [](const LocalSchemeEntryPtr& a, const LocalSchemeEntryPtr& b) {
                             return a->compareTo(*b) < 0;
                         });
    const int to = static_cast<int>(at - rest.begin());
    if (to == row) {
        return row;
    }
    // The real list is still unchanged at this point, as listeners expect before a move; it is
    // replaced only afterwards.
    Q_EMIT aboutToMove(row, to);
    rest.insert(rest.begin() + to, entry);
    m_entries = std::move(rest);
    Q_EMIT moved(row, to);
    return to;
}

LocalSchemeEntryPtr LocalSchemesProvider::add(std::shared_ptr<Scheme> scheme) {
    // One scheme per id: a second copy (a download answered twice) would be a twin that the
    // market, the applied mark and the editor cannot tell apart.
    if (scheme && entryWithSchemeId(scheme->id)) {
        // A refused duplicate is logged but not announced by failed(), so a caller tells it from a
        // write error only by that signal's absence.
        SoutExtension::sout(u"Not added: a local scheme already has the id "_s + scheme->id);
        return nullptr;
    }
    LocalSchemeEntryPtr entry;
    try {
        entry = LocalSchemes::createEntry(std::move(scheme));
    } catch (const std::exception& e) {
        const QString detail = QString::fromUtf8(e.what());
        SoutExtension::sout(detail);
        Q_EMIT failed(Localization::text(u"info.local_schemes.save_failed"_s), detail);
        return nullptr;
    }
    // Written before it is shown: the list never holds a scheme that has no file.
    if (!write(entry, u"info.local_schemes.save_failed"_s)) {
        return nullptr;
    }
    // Set after the write succeeded and before the insertion, which uses it to find the row
    // directly below the system default entry.
    entry->lastModifyTime = freshTime();
    insertSorted(entry);
    return entry;
}

LocalSchemeEntryPtr LocalSchemesProvider::duplicate(const LocalSchemeEntryPtr& source) {
    // Through the JSON form: the copy shares no binding with the original.
    std::shared_ptr<Scheme> copy = Scheme::parse(source->scheme->toJson());
    // The JSON form carried the old id over, and add refuses an id that the store already holds.
    copy->id = Uuid::v1();
    copy->name = source->scheme->name.value_or(QString()) + u" ("_s +
                 Localization::text(u"str.copy"_s) + u')';
    copy->fromMarket = false;
    copy->uploaded = false;
    copy->marketVersion.reset();
    return add(std::move(copy));
}

namespace {

// Takes the file back out of the trash, with the note that the trash keeps beside it.
bool takeOutOfTrash(const QString& pathInTrash, const QString& path) {
    // QFile::rename does not overwrite, so a file already standing at the path makes this fail and
    // leaves the trashed one where it is.
    if (!QFile::rename(pathInTrash, path)) {
        return false;
    }
    // For a file at files/a.json the note is info/a.json.trashinfo beside that folder. Failing to
    // delete the note does not matter to the result, as the file itself is back.
    const QFileInfo inTrash(pathInTrash);
    QFile::remove(
        inTrash.dir().absoluteFilePath(u"../info/"_s + inTrash.fileName() + u".trashinfo"_s));
    return true;
}

// Qt (6.4) moves a file into "files" and "info" of the working directory, and reports a relative
// path, when it cannot make the home trash; so the home trash is made here first, and a file
// that went elsewhere all the same is put back.
bool homeTrashReady() {
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash"_s;
    QDir dir;
    // Permissions are set only on a trash folder made here; an existing one keeps its own.
    if (!QFileInfo(trash).isDir()) {
        if (!dir.mkpath(trash)) {
            return false;
        }
        // Only its owner reads what was thrown away.
        QFile::setPermissions(trash, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir.mkpath(trash + u"/files"_s) && dir.mkpath(trash + u"/info"_s);
}

} // namespace

bool LocalSchemes::moveToTrash(const QString& path, QString& pathInTrash) {
    if (!homeTrashReady() || !QFile::moveToTrash(path, &pathInTrash)) {
        return false;
    }
    if (QFileInfo(pathInTrash).isAbsolute()) {
        return true;
    }
    takeOutOfTrash(pathInTrash, path);
    return false;
}

std::optional<RemovedLocalScheme> LocalSchemesProvider::remove(const LocalSchemeEntryPtr& entry) {
    // The row stays valid down to the erase, because no signal is sent in between except on the
    // path that returns.
    const int row = rowOf(entry.get());
    if (row < 0 || entry->isSystemDefault()) {
        return std::nullopt;
    }
    RemovedLocalScheme result{entry, QString(), std::nullopt};
    const QFileInfo info(entry->path);
    QString reason;
    // When nothing at all stands at the path, no branch applies and only the row is removed;
    // restore then writes the file from the scheme in memory. A broken link does not count as
    // existing, which is why links are asked for separately.
    if (info.isDir()) {
        reason = u"a directory stands where the scheme's file was"_s;
    } else if (info.exists() || info.isSymLink()) {
        if (!LocalSchemes::moveToTrash(entry->path, result.pathInTrash)) {
            // The failed attempt may have left a path here, and inTrash() would then send restore
            // to look for a file that is not there.
            result.pathInTrash.clear();
            // No trash here (a file system without one): the bytes stay in memory, so that the
            // removal can still be undone while the program runs.
            QFile file(entry->path);
            if (!file.open(QIODevice::ReadOnly)) {
                reason = file.errorString();
            } else {
                result.content = file.read(LocalSchemes::maxFileSize + 1);
                file.close();
                if (file.error() != QFileDevice::NoError) {
                    reason = file.errorString();
                } else if (!file.remove()) {
                    reason = file.errorString();
                }
            }
        }
    }
    if (!reason.isEmpty()) {
        const QString detail = u"Cannot delete "_s + entry->path + u": "_s + reason;
        SoutExtension::sout(detail);
        Q_EMIT failed(Localization::text(u"info.local_schemes.delete_failed"_s), detail);
        return std::nullopt;
    }
    // The row goes only once the file is dealt with, so a failure above leaves both list and entry
    // as they were.
    Q_EMIT aboutToRemove(row);
    m_entries.erase(m_entries.begin() + row);
    Q_EMIT removed(row);
    return result;
}

bool LocalSchemesProvider::restore(const RemovedLocalScheme& removed) {
    const LocalSchemeEntryPtr& entry = removed.entry;
    // Checked by object and by path, since the same file may have come back through rescan as a
    // different entry object.
    if (!entry || entry->isSystemDefault() || rowOf(entry.get()) >= 0 ||
        rowOfPath(entry->path) >= 0) {
        return false;
    }
    try {
        // Checked before anything is written, because an atomic write would replace the other
        // file.
        if (QFileInfo(entry->path).exists()) {
            throw std::runtime_error(
                (u"Cannot restore "_s + entry->path + u": another file is there"_s).toStdString());
        }
        // Emptied from the trash meanwhile: what the program holds is what the file held.
        if (!removed.inTrash() || !takeOutOfTrash(removed.pathInTrash, entry->path)) {
            // The kept bytes are preferred to writing the scheme out again, since they give back
            // the file exactly as it was read.
            if (removed.content) {
                FileIo::writeAtomically(entry->path, *removed.content);
            } else {
                LocalSchemeEntryLinux::write(*entry);
            }
            QFile file(entry->path);
            // A freshly written file carries the current time, and the next listing would put the
            // scheme at the top; the old time keeps its place. ReadWrite opens the file without
            // emptying it, which WriteOnly alone would do.
            if (file.open(QIODevice::ReadWrite)) {
                file.setFileTime(entry->lastModifyTime, QFileDevice::FileModificationTime);
            }
        }
    } catch (const std::exception& e) {
        const QString detail = QString::fromUtf8(e.what());
        SoutExtension::sout(detail);
        Q_EMIT failed(Localization::text(u"info.local_schemes.restore_failed"_s), detail);
        return false;
    }
    insertSorted(entry);
    return true;
}

bool LocalSchemesProvider::save(const LocalSchemeEntryPtr& entry) {
    if (entry->isSystemDefault() || !write(entry, u"info.local_schemes.save_failed"_s)) {
        return false;
    }
    entry->lastModifyTime = freshTime();
    const int row = rowOf(entry.get());
    // An entry that is not in the list is still written and counts as saved, but there is no row
    // to move or announce.
    if (row < 0) {
        return true;
    }
    Q_EMIT entryChanged(resort(row));
    return true;
}

bool LocalSchemesProvider::update(const LocalSchemeEntryPtr& entry,
                                  const std::function<void(Scheme&)>& change) {
    if (!entry || !entry->scheme || entry->isSystemDefault()) {
        return false;
    }
    Scheme& scheme = *entry->scheme;
    // Bindings are shared objects a change may edit in place, so their values are kept beside
    // the list they were in.
    const Scheme before = scheme;
    // The copy of the scheme above still points to the same binding objects, so it can restore
    // which bindings were listed but not what they held. Each pair keeps the shared object and a
    // copy of its value.
    std::vector<std::pair<GesturePropPtr, GestureProp>> bindingsBefore;
    if (scheme.gestures) {
        bindingsBefore.reserve(scheme.gestures->size());
        for (const GesturePropPtr& binding : *scheme.gestures) {
            bindingsBefore.emplace_back(binding, *binding);
        }
    }
    change(scheme);
    if (save(entry)) {
        return true;
    }
    // The list comes back first, which drops added bindings and returns removed ones; then each
    // old value is copied into its original object. Others holding that object see the old value
    // too, which fresh objects would not give them.
    scheme = before;
    for (const auto& [binding, value] : bindingsBefore) {
        binding->copyFrom(value);
    }
    return false;
}

void LocalSchemesProvider::renameSystemDefault() {
    if (m_entries.empty() || !m_entries.front()->isSystemDefault()) {
        return; // not listed yet: the first listing builds the entry in the new language
    }
    Scheme& scheme = *m_entries.front()->scheme;
    scheme.name = Localization::text(u"local_manager.default_scheme.label"_s);
    scheme.description = Localization::text(u"local_manager.default_scheme.description"_s);
    // The time is untouched, so the row cannot change and no resort is needed.
    Q_EMIT entryChanged(0);
}
