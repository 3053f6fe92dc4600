#pragma once

#include "models/scheme.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FolderWatch;

// One local scheme: its file, its scheme (changed in place by the editor before a save) and the
// time that orders the list. The store, its item model and the editor share one entry object.
struct LocalSchemeEntry {
    // Absolute path of the scheme file; empty for the system default entry, which has no file.
    QString path;
    std::shared_ptr<Scheme> scheme;
    // Kept in UTC: comparing local times costs a time-zone lookup per comparison, which
    // dominated listing thousands of schemes.
    QDateTime lastModifyTime;

    bool isSystemDefault() const { return path.isEmpty(); }
    // Newest first; entries with equal times are ordered by path so that the order is total.
    int compareTo(const LocalSchemeEntry& other) const;
};

using LocalSchemeEntryPtr = std::shared_ptr<LocalSchemeEntry>;
using LocalSchemeEntryList = std::vector<LocalSchemeEntryPtr>;

// A removed scheme as it can be put back: its entry as it was (path, scheme, time) and where its
// file went.
struct RemovedLocalScheme {
    LocalSchemeEntryPtr entry;
    // Where the file lies in the desktop's trash; empty when it could not go there.
    QString pathInTrash;
    // The file's bytes when it could not go to the trash and was deleted instead.
    std::optional<QByteArray> content;

    bool inTrash() const { return !pathInTrash.isEmpty(); }
};

// A child of the schemes directory that is not a scheme, and why.
struct SkippedSchemeFile {
    QString path;
    QString reason;
    // "Skipped <path>: <reason>", for the log.
    QString logLine() const;
};

// What a listing of the schemes directory found.
struct LocalSchemesListing {
    // In the order the file system gave them, without the system default entry.
    LocalSchemeEntryList entries;
    // Each child that was skipped, with the reason.
    QList<SkippedSchemeFile> skipped;
    // Set when the directory itself could not be made or read; nothing was listed then.
    QString error;
    // FileIo::signatureOf of each listed file, taken before it was read.
    QHash<QString, QByteArray> signatures;
    // SchemeIndex::directorySignature of the directory, taken before it was read.
    QByteArray directorySignature;
};

// The synchronous work on the schemes directory, shared by the store (which runs the listing on
// a worker thread) and the command-line tool.
class LocalSchemes {
public:
    // Scheme files beyond this size are refused unread: a scheme holds at most 21 bindings, so
    // anything this large is not one, and reading it whole could exhaust memory.
    static constexpr qint64 maxFileSize = 4 * 1024 * 1024;

    // Lists the schemes directory, creating it (not recursively) when it is missing. Never
    // throws: failures are in the result.
    static LocalSchemesListing listDirectory();
    // Reads one scheme file: a regular file of at most maxFileSize bytes whose content is a
    // scheme. Throws std::runtime_error with the reason.
    static std::shared_ptr<Scheme> readSchemeFile(const QString& path);
    // A new, unsaved entry with a fresh file name, holding the given scheme or a new one.
    // Throws std::runtime_error when the data directory cannot be made.
    static LocalSchemeEntryPtr createEntry(std::shared_ptr<Scheme> scheme = nullptr);
    // A fresh file name in the schemes directory: a version 1 UUID and ".json".
    static QString newSchemePath();
    // Moves a file to the user's trash (freedesktop Trash); false, with the file where it was,
    // when that cannot be done. pathInTrash is where it went.
    static bool moveToTrash(const QString& path, QString& pathInTrash);
    // Sorts in the store's order: the system default entry first, then newest first.
    static void sortEntries(LocalSchemeEntryList& list);
    // The system default entry followed by the sorted listing.
    static LocalSchemeEntryList initialList(LocalSchemeEntryList listed);
};

// The local scheme store: the list of entries and every operation that changes it. Each change
// is announced row by row, so that item models follow without resets; failures arrive through
// failed(), never as exceptions.
//
// Invariants once filled: row 0 is the system default entry, the other rows are in the store's
// order (newest first), no two entries share a path, and every entry but the system default one
// has its file.
class LocalSchemesProvider : public QObject {
    Q_OBJECT
public:
    // Starts the first listing on a worker thread.
    explicit LocalSchemesProvider(QObject* parent = nullptr);
    ~LocalSchemesProvider() override;

    // True once the first listing has ended, successfully or not (the list is empty then).
    bool isFilled() const { return m_filled; }
    const LocalSchemeEntryList& entries() const { return m_entries; }
    int count() const { return static_cast<int>(m_entries.size()); }
    // Null for a row outside the list.
    LocalSchemeEntryPtr entryAt(int row) const;
    // -1 when absent.
    int rowOf(const LocalSchemeEntry* entry) const;
    int rowOfPath(const QString& path) const;
    // The first entry whose scheme has this id, or null.
    LocalSchemeEntryPtr entryWithSchemeId(const QString& schemeId) const;

    // A new local scheme (a new empty one, or the given scheme) in a new file, placed at its
    // row. Null when its file could not be written, or when the store already holds a scheme
    // with the given scheme's id: nothing is added then.
    LocalSchemeEntryPtr add(std::shared_ptr<Scheme> scheme = nullptr);
    // A copy of the entry's scheme as a scheme of the user's own: a new id, the name followed by
    // " (<copy>)", neither from the market nor uploaded. Saved at once; null on failure.
    LocalSchemeEntryPtr duplicate(const LocalSchemeEntryPtr& source);
    // Moves the entry's file to the desktop's trash and takes its row out. Without a usable
    // trash the file's bytes are kept in the result and the file is deleted. Absent (and
    // nothing removed) when the file can be neither trashed nor read and deleted, or for the
    // system default entry.
    std::optional<RemovedLocalScheme> remove(const LocalSchemeEntryPtr& entry);
    // Puts a removed scheme back: its file (from the trash, or its kept bytes) at its old path
    // and its entry, unchanged, at its row. False when it is listed again already or its file
    // cannot be written (failed() says why then).
    bool restore(const RemovedLocalScheme& removed);
    // Writes the entry's scheme to its file, marks it as just modified and moves it to its row
    // (directly below the system default entry). False, with the list unchanged, when writing
    // fails.
    bool save(const LocalSchemeEntryPtr& entry);
    // Changes the entry's scheme and saves it. When the write fails the scheme is put back as
    // it was, bindings changed in place included, so that what the program holds is what the
    // file holds; false then (the failure is announced by failed()). The system default entry
    // has no file: it is left alone and false is returned.
    bool update(const LocalSchemeEntryPtr& entry, const std::function<void(Scheme&)>& change);

Q_SIGNALS:
    // The first listing has ended and its entries are in the list (announced by reset()).
    void filled();
    void aboutToBeReset();
    void reset();
    void aboutToInsert(int row);
    void inserted(int row);
    void aboutToRemove(int row);
    void removed(int row);
    // The entry at from goes to row to (its row once the move is done).
    void aboutToMove(int from, int to);
    void moved(int from, int to);
    // The entry's scheme or time changed (a save, a rename of the system default entry).
    void entryChanged(int row);
    // Someone else (the command-line tool, another window) changed or deleted the file of the
    // entry at row, which is about to be read again or to go: edits still open on it end now.
    // When ending them stores the entry again, the window's edit wins over the file.
    void aboutToChangeOutside(int row);
    // The entry at row holds its file's new content (announced by entryChanged() too).
    void reloaded(int row);
    // The entry at row is about to go, its file deleted by someone else; then removed(), then
    // vanished().
    void aboutToVanish(int row);
    void vanished(int row);
    // Something the user asked for could not be done; title from the text table, detail the
    // system's reason.
    void failed(const QString& title, const QString& detail);

private:
    void applyListing(LocalSchemesListing listing);
    // Puts a new entry at its row in the store's order.
    void insertSorted(const LocalSchemeEntryPtr& entry);
    // Moves the entry at row to where the store's order wants it; returns its new row.
    int resort(int row);
    void renameSystemDefault();
    // The schemes folder is followed once listed: files others add, change or delete show
    // in the list. Only files whose signature changed are read; the store's own writes and
    // temporary files of atomic writes are passed over.
    void watchDirectory();
    void rescan();
    // True while a file may be the temporary of an atomic write in progress (see writeSettleMs).
    bool isWriteInProgress(const QString& path);
    void takeNewFile(const QString& path, const QByteArray& signature);
    void takeChangedFile(const LocalSchemeEntryPtr& entry, const QByteArray& signature);
    void dropVanished(const LocalSchemeEntryPtr& entry);
    QDateTime freshTime() const;
    bool write(const LocalSchemeEntryPtr& entry, const QString& failureKey);

    LocalSchemeEntryList m_entries;
    // How long a name that may be an atomic write's temporary is passed over.
    static constexpr int writeSettleMs = 1000;
    bool m_filled = false;
    QFutureWatcher<LocalSchemesListing> m_listing;
    FolderWatch* m_watch = nullptr;
    QString m_directory;
    // The files as the store last read or wrote them, by path.
    QHash<QString, QByteArray> m_signatures;
    // Names that may be atomic writes' temporaries, with when they were first seen.
    QHash<QString, QDateTime> m_inProgress;
};
