#pragma once

#include "models/scheme.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class LocalSchemesProvider;

// One local scheme: its file, its scheme (owned here and changed in place by the editor before a
// save) and the time that orders the list.
class LocalSchemeEntry {
public:
    LocalSchemeEntry(QString filePath, std::shared_ptr<Scheme> entryScheme, QDateTime modifyTime);
    virtual ~LocalSchemeEntry() = default;
    LocalSchemeEntry(const LocalSchemeEntry&) = delete;
    LocalSchemeEntry& operator=(const LocalSchemeEntry&) = delete;

    QString path;
    std::shared_ptr<Scheme> scheme;
    // Kept in UTC: comparing local times costs a time-zone lookup per comparison, which
    // dominated listing thousands of schemes.
    QDateTime lastModifyTime;

    // Writes the scheme to its file, marks the entry as just modified and publishes the re-sorted
    // list through the holder. Throws when the file cannot be written; the list is kept then.
    virtual void save(LocalSchemesProvider& holder) = 0;
    // Newest first; entries with equal times are ordered by path so that the order is total.
    int compareTo(const LocalSchemeEntry& other) const;
};

using LocalSchemeEntryPtr = std::shared_ptr<LocalSchemeEntry>;
using LocalSchemeEntryList = std::vector<LocalSchemeEntryPtr>;
using LocalSchemeEntryListPtr = std::shared_ptr<const LocalSchemeEntryList>;

class LocalSchemesInterface {
public:
    virtual ~LocalSchemesInterface() = default;
    // Lists the schemes directory on the event loop: unsorted, without the system default entry.
    virtual void schemeEntries(QObject* context,
                               std::function<void(LocalSchemeEntryList)> done) const = 0;
    // A new, unsaved entry with a fresh file name and a new scheme.
    virtual void create(QObject* context, std::function<void(LocalSchemeEntryPtr)> done) const = 0;
    // Deletes the file if there is one; the list is the caller's to update.
    virtual void remove(const QString& path) const = 0;
};

// The local scheme store. The list is absent until the first listing has finished.
class LocalSchemes : public LocalSchemesInterface {
public:
    LocalSchemes() = default;

    LocalSchemeEntryListPtr entries;
    // The list as readers see it: absent counts as empty.
    const LocalSchemeEntryList& entryList() const;

    void schemeEntries(QObject* context,
                       std::function<void(LocalSchemeEntryList)> done) const override;
    void create(QObject* context, std::function<void(LocalSchemeEntryPtr)> done) const override;
    void remove(const QString& path) const override;

    // The synchronous work behind schemeEntries and create, shared with the command-line tool.
    // Unreadable children are skipped with one line on standard output.
    static LocalSchemeEntryList listDirectory();
    static LocalSchemeEntryPtr createEntry();
    // A fresh file name in the schemes directory: a version 1 UUID and ".json".
    static QString newSchemePath();
    // Sorts in the store's order: the system default entry first, then newest first.
    static void sortEntries(LocalSchemeEntryList& list);
    // The system default entry followed by the sorted listing.
    static LocalSchemeEntryList initialList(LocalSchemeEntryList listed);
};

class LocalSchemesProvider : public QObject, public LocalSchemes {
    Q_OBJECT
public:
    // Starts the initial fill on the event loop. The fill sets the list without notifying;
    // filled() tells when it is there.
    explicit LocalSchemesProvider(QObject* parent = nullptr);

    // Holds the list and notifies when it is another list object than the one held.
    void setProps(LocalSchemeEntryListPtr list);

Q_SIGNALS:
    void changed();
    void filled();
};
