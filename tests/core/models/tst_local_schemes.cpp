/*
 * Exercises the store of local schemes against real files in a temporary environment: listing the
 * folder, following outside changes, and adding, saving, duplicating, updating, removing and
 * restoring entries. LocalSchemesProvider starts its first listing when constructed and is
 * complete once filled() has come, so most tests call waitFilled() before anything else. Row 0 is
 * the system default entry, which has the nil id and no file; the others stand below it, newest
 * first. StoreLog records the store's signals where their order matters, since views rely on each
 * announcement coming before its change.
 */
#include "models/local_schemes.h"
#include "models/local_schemes_linux.h"
#include "support/read_only_folder.h"
#include "support/test_environment.h"
#include "utils/file_io.h"
#include "utils/localization.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Returns void because QVERIFY returns without a value on failure. Such a failure leaves just this
// helper: it is recorded, but the calling test goes on. Without a valid time the file keeps the
// one the system gave it.
void writeFile(const QString& path, const QByteArray& content, const QDateTime& modified = {}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.flush(); // a later flush would move the modification time again
    if (modified.isValid()) {
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

// The parts are joined without escaping, so id and name must not contain quotes or backslashes.
QByteArray schemeText(const QString& id, const QString& name) {
    return (u"{\"id\":\""_s + id + u"\",\"name\":\""_s + name + u"\"}"_s).toUtf8();
}

// A scheme without a name is listed as "?", so the result keeps one item per entry and positions
// still match rows.
QStringList names(const LocalSchemeEntryList& list) {
    QStringList result;
    for (const auto& entry : list) {
        result << entry->scheme->name.value_or(u"?"_s);
    }
    return result;
}

// A file that cannot be opened reads as empty, so a missing and an empty file look the same here.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every signal of the store, in the order they came, as "name(arguments)".
class StoreLog : public QObject {
public:
    // Records from its construction on, so tests create it after filling the store to keep the
    // first listing out of the log. The connections have this object as context and end with it.
    explicit StoreLog(LocalSchemesProvider& store) {
        // Each connection holds its own copy of this small function, which outlives the
        // constructor and needs only the object itself.
        auto log = [this](const QString& line) { lines << line; };
        connect(&store, &LocalSchemesProvider::aboutToInsert, this,
                [log](int row) { log(u"aboutToInsert(%1)"_s.arg(row)); });
        connect(&store, &LocalSchemesProvider::inserted, this,
                [log](int row) { log(u"inserted(%1)"_s.arg(row)); });
        connect(&store, &LocalSchemesProvider::aboutToRemove, this,
                [log](int row) { log(u"aboutToRemove(%1)"_s.arg(row)); });
        connect(&store, &LocalSchemesProvider::removed, this,
                [log](int row) { log(u"removed(%1)"_s.arg(row)); });
        connect(&store, &LocalSchemesProvider::aboutToMove, this,
                [log](int from, int to) { log(u"aboutToMove(%1,%2)"_s.arg(from).arg(to)); });
        connect(&store, &LocalSchemesProvider::moved, this,
                [log](int from, int to) { log(u"moved(%1,%2)"_s.arg(from).arg(to)); });
        connect(&store, &LocalSchemesProvider::entryChanged, this,
                [log](int row) { log(u"entryChanged(%1)"_s.arg(row)); });
        // failed() also carries a detail text with paths in it; only the title is the same on each
        // run and can be compared.
        connect(&store, &LocalSchemesProvider::failed, this,
                [log](const QString& title) { log(u"failed(%1)"_s.arg(title)); });
    }
    QStringList lines;
};

bool waitFilled(LocalSchemesProvider& store) {
    // filled() is not repeated, so waiting for it after it has come would run into the timeout.
    if (store.isFilled()) {
        return true;
    }
    QSignalSpy filled(&store, &LocalSchemesProvider::filled);
    // False after the timeout. The signal cannot slip in between the check and the spy, as it
    // arrives through the event loop, which runs inside wait().
    return filled.wait();
}

} // namespace

class TestLocalSchemes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        Localization::instance().init();
        // The tests compare English names and messages, and
        // languageSwitchRenamesTheSystemDefault() leaves another language behind.
        Localization::instance().setLocale(SupportedLocale::en);
    }

    void missingDirectoryIsCreated() {
        TestEnvironment env;
        QVERIFY(!QDir(env.dataHome() + u"/swipeloom/schemes"_s).exists());
        LocalSchemesProvider store;
        // The constructor returns before the folder is read: until then the store is empty,
        // without even the system default entry.
        QVERIFY(!store.isFilled());
        QCOMPARE(store.count(), 0);
        // Connecting after the construction is early enough, since the listing is delivered once
        // the event loop runs.
        QSignalSpy reset(&store, &LocalSchemesProvider::reset);
        QVERIFY(waitFilled(store));
        QCOMPARE(reset.count(), 1);
        QVERIFY(QDir(env.dataHome() + u"/swipeloom/schemes"_s).exists());
        QCOMPARE(store.count(), 1);
        QCOMPARE(store.entryAt(0)->scheme->id, Uuid::nil);
        // The empty path is what tells that this entry has no file behind it.
        QCOMPARE(store.entryAt(0)->path, QString());
    }

    void listsNewestFirstAndSkipsWhatIsNotAScheme() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        // Times in the past with fixed steps make the order independent of how fast the files are
        // written: old at 0, middle at 10 and newest at 20 seconds, so the list reads newest,
        // middle, old.
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        writeFile(dir + u"/old.json"_s, schemeText(u"1"_s, u"old"_s), base);
        // The file names are deliberately not all .json: what counts is whether the content is a
        // scheme.
        writeFile(dir + u"/no-extension"_s, schemeText(u"2"_s, u"newest"_s), base.addSecs(20));
        writeFile(dir + u"/middle.txt"_s, schemeText(u"3"_s, u"middle"_s), base.addSecs(10));
        writeFile(dir + u"/empty.json"_s, "");
        writeFile(dir + u"/text.json"_s, "not json at all");
        // Valid JSON, but the binding lacks its gesture, direction and fingers.
        writeFile(dir + u"/wrong.json"_s, R"({"gestures":[{"type":"built_in"}]})");
        // Not valid UTF-8: the byte c3 opens a two-byte character and 28 cannot continue it.
        writeFile(dir + u"/utf8.json"_s, "{\"name\":\"\xc3\x28\"}");
        QVERIFY(QDir().mkpath(dir + u"/sub.json"_s));
        // Opening a pipe for reading blocks until somebody writes to it, so the listing has to
        // judge by the kind of file before it opens it.
        QCOMPARE(::mkfifo(QFile::encodeName(dir + u"/pipe.json"_s).constData(), 0600), 0);

        const LocalSchemesListing listing = LocalSchemes::listDirectory();
        QVERIFY(listing.error.isEmpty());
        // Four files with unusable content, the folder and the pipe.
        QCOMPARE(listing.skipped.size(), 6);
        const LocalSchemeEntryList list = LocalSchemes::initialList(listing.entries);
        // initialList() puts the system default entry in front of what was listed; mid(1) leaves
        // it out.
        QCOMPARE(names(list).mid(1), (QStringList{u"newest"_s, u"middle"_s, u"old"_s}));
        QCOMPARE(list.front()->scheme->id, Uuid::nil);
        QCOMPARE(list.at(1)->path, dir + u"/no-extension"_s);
        // Unreadable files are left alone.
        QCOMPARE(QFile(dir + u"/text.json"_s).size(), 15);
        QVERIFY(QFile::exists(dir + u"/empty.json"_s));
    }

    // Written in the order c, a, b with one and the same time, and expected as a, b, c. Without a
    // second criterion the order could differ from one start to the next.
    void equalTimesStillHaveOneOrder() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        const QDateTime same = QDateTime::currentDateTime().addSecs(-100);
        for (const QString& name : {u"c"_s, u"a"_s, u"b"_s}) {
            writeFile(dir + u'/' + name, schemeText(name, name), same);
        }
        const LocalSchemeEntryList list =
            LocalSchemes::initialList(LocalSchemes::listDirectory().entries);
        QCOMPARE(names(list).mid(1), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    }

    void largeAndHostileFilesAreSkippedUnread() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        // Within the size limit: a long description is a description.
        const qsizetype longText = LocalSchemes::maxFileSize - 64;
        // The JSON around the text takes 25 bytes, so the file ends up 39 bytes below the limit.
        writeFile(dir + u"/long.json"_s,
                  "{\"name\":\"long\",\"desc\":\"" + QByteArray(longText, 'x') + "\"}");
        // Beyond it: refused without being read.
        writeFile(dir + u"/big.json"_s, "{\"name\":\"big\",\"desc\":\"" +
                                            QByteArray(LocalSchemes::maxFileSize, 'x') + "\"}");
        // One MiB of opening brackets is well within the size limit, so it is the parser that has
        // to refuse it, without running out of stack on the nesting.
        writeFile(dir + u"/deep.json"_s, QByteArray(1 << 20, '['));
        // The length is given because the data starts with a zero byte, which would otherwise end
        // it at once.
        writeFile(dir + u"/binary.json"_s, QByteArray("\x00\x01\x02{\"name\":1}", 14));
        // An endless device behind a link would never finish reading.
        QVERIFY(QFile::link(u"/dev/zero"_s, dir + u"/zero.json"_s));
        const LocalSchemesListing listing = LocalSchemes::listDirectory();
        // listDirectory() returns only what it found in the folder; the system default entry is
        // not among it.
        QCOMPARE(names(listing.entries), QStringList{u"long"_s});
        QCOMPARE(listing.entries.front()->scheme->description->size(), longText);
        // The large, the deeply nested and the binary file, and the link to the device.
        QCOMPARE(listing.skipped.size(), 4);
        QStringList lines;
        for (const SkippedSchemeFile& skipped : std::as_const(listing.skipped)) {
            lines << skipped.logLine();
        }
        // The reason names the file and the limit, so a user can tell from the log why a scheme
        // does not appear.
        QVERIFY(lines.join(u'\n').contains(u"big.json: is larger than 4 MiB"_s));
        QVERIFY(lines.join(u'\n').contains(u"zero.json: is not a regular file"_s));
    }

    void leftoverOfAnInterruptedSaveIsNotListed() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        writeFile(dir + u"/a.json"_s, schemeText(u"1"_s, u"new"_s));
        // Named like the temporary file of an atomic write: the target's name with a random
        // ending. As a.json stands beside it, listing it too would show scheme 1 twice.
        writeFile(dir + u"/a.json.Xy12Zq"_s, schemeText(u"1"_s, u"old"_s));
        // Without its target beside it, such a name is an ordinary file.
        writeFile(dir + u"/b.json.Xy12Zq"_s, schemeText(u"2"_s, u"other"_s));
        QStringList listed = names(LocalSchemes::listDirectory().entries);
        // The files are written at nearly the same time, so their order is not fixed; sorting
        // leaves only the question of which ones are listed.
        listed.sort();
        QCOMPARE(listed, (QStringList{u"new"_s, u"other"_s}));
    }

    // Once listed, the folder is followed: files others add, change or delete show; an atomic
    // write's temporary shows only if it stays, and the store's own writes are not read again.
    void followsTheFolder() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        // One minute old, so that files written during the test sort above it.
        writeFile(dir + u"/a.json"_s, schemeText(u"1"_s, u"a"_s),
                  QDateTime::currentDateTime().addSecs(-60));
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        QSignalSpy reloaded(&store, &LocalSchemesProvider::reloaded);

        // Its target b.json does not exist yet, so it looks like a write still in progress and is
        // held back for now.
        writeFile(dir + u"/b.json.Xy12Zq"_s, schemeText(u"2"_s, u"b"_s));
        FileIo::writeAtomically(dir + u"/c.json"_s, schemeText(u"3"_s, u"c"_s));
        // c shows up while the temporary beside it does not.
        QTRY_COMPARE(names(store.entries()),
                     (QStringList{u"System default scheme"_s, u"c"_s, u"a"_s}));
        // Renamed into place, as an atomic write ends.
        QVERIFY(QFile::rename(dir + u"/b.json.Xy12Zq"_s, dir + u"/b.json"_s));
        QTRY_COMPARE(names(store.entries()).size(), 4);
        QVERIFY(names(store.entries()).contains(u"b"_s));
        // One left behind is an ordinary file after a while, as the next start would list it.
        writeFile(dir + u"/d.json.Ab34Cd"_s, schemeText(u"4"_s, u"left"_s));
        QTRY_VERIFY(names(store.entries()).contains(u"left"_s));

        // The entry is kept across the changes below to check that a reload updates this same
        // object and does not replace it.
        const LocalSchemeEntryPtr a = store.entryAt(store.rowOfPath(dir + u"/a.json"_s));
        QVERIFY(store.update(a, [](Scheme& scheme) { scheme.name = u"a2"_s; }));
        // Follows directly after the store's own write of a2, so both changes reach the watch
        // close together. The store must ignore its own and still read this one.
        FileIo::writeAtomically(dir + u"/a.json"_s, schemeText(u"1"_s, u"a3"_s));
        QTRY_COMPARE(a->scheme->name, std::optional<QString>(u"a3"_s));
        // Only the change from outside was read.
        QCOMPARE(reloaded.size(), 1);
        // The file was written last, so its entry is now the newest, just below the system
        // default.
        QCOMPARE(store.rowOf(a.get()), 1);

        QVERIFY(QFile::remove(dir + u"/c.json"_s));
        QTRY_VERIFY(!names(store.entries()).contains(u"c"_s));
        // The system default, a, b and the file left behind.
        QCOMPARE(store.count(), 4);
    }

    // A restore or a sync tool may remove the whole folder and make it again, once or with the
    // folder above it: what is written into the new folder shows.
    void followsTheFolderMadeAgain() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        // The program's own folder, which contains the schemes folder.
        const QString above = QFileInfo(dir).absolutePath();
        QVERIFY(QDir().mkpath(dir));
        writeFile(dir + u"/a.json"_s, schemeText(u"1"_s, u"a"_s));
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        QCOMPARE(store.count(), 2);

        QVERIFY(QDir(dir).removeRecursively());
        // Waits until the removal has been noticed before the folder is made again; otherwise both
        // could be seen as one change. Only the system default is left then.
        QTRY_COMPARE(store.count(), 1);
        QVERIFY(QDir().mkpath(dir));
        writeFile(dir + u"/b.json"_s, schemeText(u"2"_s, u"b"_s));
        QTRY_VERIFY(names(store.entries()).contains(u"b"_s));

        // Now the parent goes as well, so a watch on either of the two folders is lost with it.
        QVERIFY(QDir(above).removeRecursively());
        QTRY_COMPARE(store.count(), 1);
        QVERIFY(QDir().mkpath(dir));
        // Written right after the folder is made, possibly before it is watched again, so the
        // store has to look into a folder that returns and not just wait for the next change.
        FileIo::writeAtomically(dir + u"/c.json"_s, schemeText(u"3"_s, u"c"_s));
        QTRY_VERIFY(names(store.entries()).contains(u"c"_s));
        // Still the folder's own watch, not only the one above it.
        writeFile(dir + u"/d.json"_s, schemeText(u"4"_s, u"d"_s));
        QTRY_VERIFY(names(store.entries()).contains(u"d"_s));
    }

    void addWritesTheFileThenShowsTheRow() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        writeFile(dir + u"/a.json"_s, schemeText(u"1"_s, u"a"_s),
                  QDateTime::currentDateTime().addSecs(-60));
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        StoreLog log(store);
        const LocalSchemeEntryPtr first = store.add();
        const LocalSchemeEntryPtr second = store.add();
        QVERIFY(first && second);
        // Both are inserted at row 1, each above the one before, and every insertion is announced
        // before it is done.
        QCOMPARE(log.lines, (QStringList{u"aboutToInsert(1)"_s, u"inserted(1)"_s,
                                         u"aboutToInsert(1)"_s, u"inserted(1)"_s}));
        QCOMPARE(names(store.entries()).mid(1),
                 (QStringList{u"New gesture scheme"_s, u"New gesture scheme"_s, u"a"_s}));
        // The file is named with a version 1 UUID, recognisable by the 1 that starts the third
        // group.
        static const QRegularExpression name(
            u"/schemes/[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\.json$"_s);
        QVERIFY(name.match(first->path).hasMatch());
        QVERIFY(first->path != second->path);
        QVERIFY(first->scheme->id != second->scheme->id);
        // The file holds exactly what the scheme in memory gives as JSON, so the next start reads
        // the same scheme.
        QCOMPARE(readAll(first->path), first->scheme->toJsonText());
        QCOMPARE(store.entryAt(1), second);
    }

    void saveWritesAndMovesBelowTheSystemDefault() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        writeFile(dir + u"/a.json"_s, schemeText(u"1"_s, u"a"_s), base);
        writeFile(dir + u"/b.json"_s, schemeText(u"2"_s, u"b"_s), base.addSecs(5));
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        QCOMPARE(names(store.entries()).mid(1), (QStringList{u"b"_s, u"a"_s}));

        StoreLog log(store);
        // Row 2 is the older scheme, a; saving makes it the newest.
        const LocalSchemeEntryPtr entry = store.entryAt(2);
        entry->scheme->name = u"renamed"_s;
        QVERIFY(store.save(entry));
        // The move comes first, so entryChanged() gives the row where the entry is now, 1, and not
        // the 2 it came from.
        QCOMPARE(log.lines,
                 (QStringList{u"aboutToMove(2,1)"_s, u"moved(2,1)"_s, u"entryChanged(1)"_s}));
        QCOMPARE(names(store.entries()).mid(1), (QStringList{u"renamed"_s, u"b"_s}));
        QCOMPARE(store.entryAt(0)->scheme->id, Uuid::nil);
        const QByteArray content = readAll(dir + u"/a.json"_s);
        QCOMPARE(content, entry->scheme->toJsonText());
        // The files are indented by four spaces and begin with the id.
        QVERIFY(content.startsWith("{\n    \"id\": \"1\",\n"));
        // Saving the top entry again only changes it.
        log.lines.clear();
        QVERIFY(store.save(entry));
        QCOMPARE(log.lines, QStringList{u"entryChanged(1)"_s});
        // Nothing but the scheme files is left in the directory.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // The system default entry has no file to save.
        QVERIFY(!store.save(store.entryAt(0)));
    }

    void duplicateIsAnOwnSchemeNamedAsACopy() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        // Marked as coming from the market and as uploaded, so the test can see both flags being
        // cleared.
        writeFile(dir + u"/m.json"_s,
                  R"({"id":"m","fromMarket":true,"uploaded":true,"name":"Work","gestures":[)"
                  R"({"gesture":"tap","direction":"none","fingers":3,"type":"built_in"}]})");
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        const LocalSchemeEntryPtr source = store.entryAt(1);
        const LocalSchemeEntryPtr copy = store.duplicate(source);
        QVERIFY(copy);
        // The copy goes to the top like any new scheme, not beside its source.
        QCOMPARE(store.entryAt(1), copy);
        QCOMPARE(copy->scheme->name, std::optional<QString>(u"Work (copy)"_s));
        QVERIFY(copy->scheme->id != u"m"_s);
        QCOMPARE(copy->scheme->fromMarket, std::optional<bool>(false));
        QCOMPARE(copy->scheme->uploaded, std::optional<bool>(false));
        QCOMPARE(copy->scheme->gestures->size(), size_t(1));
        // Pointers are compared: the copy needs binding objects of its own, or an edit in place
        // would change the source too.
        QVERIFY(copy->scheme->gestures->front() != source->scheme->gestures->front());
        QCOMPARE(LocalSchemes::readSchemeFile(copy->path)->name, copy->scheme->name);
    }

    void removeDeletesTheFileAndTheRow() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        const LocalSchemeEntryPtr entry = store.add();
        QVERIFY(entry);
        StoreLog log(store);
        QVERIFY(store.remove(entry));
        QCOMPARE(log.lines, (QStringList{u"aboutToRemove(1)"_s, u"removed(1)"_s}));
        // The entry is still usable after its removal, because this shared pointer keeps it alive.
        QVERIFY(!QFile::exists(entry->path));
        QCOMPARE(store.count(), 1);
        // Neither the system default entry nor an entry no longer listed can be removed.
        QVERIFY(!store.remove(store.entryAt(0)));
        QVERIFY(!store.remove(entry));
        // The two refused removals send no signal, not even failed().
        QCOMPARE(log.lines.size(), 2);
    }

    // A removed scheme goes to the desktop's trash and comes back as it was: same entry, same
    // file, same row; when the trash was emptied meanwhile, from what the program holds.
    void removedSchemesGoToTheTrashAndComeBack() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        const LocalSchemeEntryPtr older = store.add();
        // Added later, so it takes row 1 and pushes the older one to row 2.
        const LocalSchemeEntryPtr newer = store.add();
        QVERIFY(older && newer);
        const QByteArray content = readAll(older->path);
        const QString name = QFileInfo(older->path).fileName();
        // The desktop trash has two folders: files holds the removed file, and info holds a
        // description with the same name and the ending .trashinfo.
        const QString trash = env.dataHome() + u"/Trash"_s;

        std::optional<RemovedLocalScheme> removed = store.remove(older);
        QVERIFY(removed && removed->inTrash());
        QCOMPARE(removed->pathInTrash, trash + u"/files/"_s + name);
        QVERIFY(!QFile::exists(older->path));
        QCOMPARE(readAll(removed->pathInTrash), content);
        QVERIFY(QFile::exists(trash + u"/info/"_s + name + u".trashinfo"_s));
        StoreLog log(store);
        QVERIFY(store.restore(*removed));
        // It comes back to row 2, its former place, and not to the top as a new scheme would.
        QCOMPARE(log.lines, (QStringList{u"aboutToInsert(2)"_s, u"inserted(2)"_s}));
        // The very same object, so whoever still holds the entry stays connected to the listed
        // one.
        QCOMPARE(store.entryAt(2), older);
        QCOMPARE(readAll(older->path), content);
        // Restoring takes both the file and its description out of the trash.
        QVERIFY(QDir(trash + u"/files"_s).isEmpty());
        QVERIFY(QDir(trash + u"/info"_s).isEmpty());
        // Listed already: a second restore changes nothing.
        QVERIFY(!store.restore(*removed));
        QCOMPARE(store.count(), 3);

        removed = store.remove(older);
        // Stands for a trash emptied in the meantime; restore() then has to write the file from
        // the scheme in memory.
        QVERIFY(removed && QFile::remove(removed->pathInTrash));
        QVERIFY(store.restore(*removed));
        QCOMPARE(LocalSchemes::readSchemeFile(older->path)->id, older->scheme->id);
    }

    // Failures never throw out of the store: they arrive as failed(), and the list shows only
    // what is on disk.
    void failuresAreReportedAndChangeNothing() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        const LocalSchemeEntryPtr entry = store.add();
        QVERIFY(entry);
        StoreLog log(store);

        // A save that cannot write: a directory stands where the file was.
        QVERIFY(QFile::remove(entry->path));
        // A folder with something inside can neither be replaced by the saved file nor deleted as
        // a plain file.
        QVERIFY(QDir().mkpath(entry->path + u"/inside"_s));
        const QDateTime before = entry->lastModifyTime;
        QVERIFY(!store.save(entry));
        // The time decides the entry's place in the list, so a failed save must not change it.
        QCOMPARE(entry->lastModifyTime, before);

        // A removal that cannot delete: the row stays, as the scheme would come back at the
        // next start.
        QVERIFY(!store.remove(entry));
        QCOMPARE(store.rowOf(entry.get()), 1);

        // A new scheme whose folder cannot be made: nothing is added.
        const QString schemes = Paths::schemesDirectory();
        QVERIFY(QDir(schemes).removeRecursively());
        // With a file in this place the folder cannot be created, even by the superuser.
        writeFile(schemes, "a file where the folder should be");
        QVERIFY(!store.add());
        QCOMPARE(store.count(), 2);

        // Three failures and nothing else: no row is announced as inserted, moved or removed for
        // work that did not succeed.
        QCOMPARE(log.lines, (QStringList{u"failed(Cannot save the scheme)"_s,
                                         u"failed(Cannot delete the scheme)"_s,
                                         u"failed(Cannot save the scheme)"_s}));
    }

    void updateWritesTheChange() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        const LocalSchemeEntryPtr entry = store.add();
        QVERIFY(entry);
        // update() runs the function on the entry's scheme and then writes the file, so the caller
        // needs no separate save().
        QVERIFY(store.update(entry, [](Scheme& scheme) {
            scheme.name = u"renamed"_s;
            scheme.uploaded = true;
        }));
        QCOMPARE(entry->scheme->name, std::optional<QString>(u"renamed"_s));
        QCOMPARE(readAll(entry->path), entry->scheme->toJsonText());
        // The system default entry has no file: it is not changed.
        bool called = false;
        // Refused before the function is called, so there is nothing to undo.
        QVERIFY(!store.update(store.entryAt(0), [&called](Scheme&) { called = true; }));
        QVERIFY(!called);
    }

    void failedUpdatePutsTheSchemeBack_data() {
        QTest::addColumn<QString>("breakage");
        // The two rows fail in different ways: in a read-only folder the old file survives and can
        // be compared, while in the other row it is gone.
        QTest::newRow("read-only folder") << u"readonly"_s;
        QTest::newRow("folder where the file is") << u"folder"_s;
    }

    // The change is made in memory before the write fails: afterwards the entry holds what the
    // file holds, bindings changed in place included, and the caller hears of the failure.
    void failedUpdatePutsTheSchemeBack() {
        QFETCH(QString, breakage);
        TestEnvironment env;
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        const std::shared_ptr<Scheme> scheme = Scheme::parse(
            QByteArray(R"({"id":"s","name":"Work","description":"d","uploaded":false,"gestures":[)"
                       R"({"gesture":"swipe","direction":"up","fingers":3,"type":"built_in",)"
                       R"("command":"ShowDesktop"}]})"));
        // Ids are drawn before the scheme is handed over, as parsing alone is followed by this
        // step wherever schemes are made here.
        scheme->drawBindingIds();
        const LocalSchemeEntryPtr entry = store.add(scheme);
        QVERIFY(entry);
        const QByteArray stored = readAll(entry->path);
        QCOMPARE(stored, entry->scheme->toJsonText());
        // The list and its first binding are held separately, to check afterwards that these same
        // objects are back and not just equal ones.
        const GesturePropListPtr listBefore = entry->scheme->gestures;
        const GesturePropPtr binding = listBefore->front();
        const QDateTime timeBefore = entry->lastModifyTime;

        // Filled in one of the two rows only; it lives until the end of the function, so the
        // folder stays read-only through the last comparison.
        std::optional<ReadOnlyFolder> readOnly;
        if (breakage == u"readonly"_s) {
            readOnly.emplace(Paths::schemesDirectory());
            // Permission bits do not stop the superuser, so a read-only mount is needed there.
            // Where that is not possible, the test is skipped and not failed.
            if (!readOnly->isReadOnly() && readOnly->needsMountNamespace()) {
                QSKIP(qPrintable(u"the superuser needs a mount namespace here: "_s +
                                 readOnly->error()));
            }
            QVERIFY2(readOnly->isReadOnly(), qPrintable(readOnly->error()));
        } else {
            QVERIFY(QFile::remove(entry->path));
            QVERIFY(QDir().mkpath(entry->path + u"/inside"_s));
        }

        QSignalSpy failed(&store, &LocalSchemesProvider::failed);
        const bool updated = store.update(entry, [](Scheme& changed) {
            changed.name = u"Renamed"_s;
            changed.description = std::nullopt;
            changed.uploaded = true;
            // The editor changes a binding in place and stores a new list.
            auto list = std::make_shared<GesturePropList>(*changed.gestures);
            // The new list shares its bindings with the old one, so this changes the object that
            // binding points to. Putting the old list back is therefore not enough: the command
            // must return from Other to ShowDesktop and the fingers from 4 to 3.
            list->front()->command = u"Other"_s;
            list->front()->fingers = 4;
            list->push_back(std::make_shared<GestureProp>());
            changed.gestures = list;
        });
        QVERIFY(!updated);
        // One failure gives one message, although the scheme was both changed and put back.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), u"Cannot save the scheme"_s);

        QCOMPARE(entry->scheme->toJsonText(), stored);
        QCOMPARE(entry->scheme->gestures, listBefore);
        QCOMPARE(binding->command, std::optional<QString>(u"ShowDesktop"_s));
        QCOMPARE(binding->fingers, std::optional<int>(3));
        QCOMPARE(entry->lastModifyTime, timeBefore);
        // In the other row a folder stands in the file's place, so there is nothing to compare
        // with.
        if (readOnly) {
            QCOMPARE(readAll(entry->path), entry->scheme->toJsonText());
        }
    }

    void unusableDataFolderLeavesAnEmptyList() {
        TestEnvironment env;
        // The data folder is a file: nothing can be listed or made below it.
        QVERIFY(QDir(env.dataHome()).removeRecursively());
        writeFile(env.dataHome(), "not a folder");
        LocalSchemesProvider store;
        QSignalSpy failed(&store, &LocalSchemesProvider::failed);
        // filled() comes even when the listing fails, so whoever waits for it is not left hanging.
        QVERIFY(waitFilled(store));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), u"Cannot read the local schemes"_s);
        // The detail names the folder in question, which the title does not.
        QVERIFY(failed.at(0).at(1).toString().contains(env.dataHome()));
        // After a failed listing the system default entry is missing as well.
        QCOMPARE(store.count(), 0);
        QVERIFY(!store.add());
        QCOMPARE(failed.count(), 2);
        // The store must not delete or overwrite what stands in the way of its folder.
        QCOMPARE(readAll(env.dataHome()), QByteArray("not a folder"));
    }

    void schemesAddedDuringTheFirstListingStay() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        writeFile(dir + u"/a.json"_s, schemeText(u"1"_s, u"a"_s),
                  QDateTime::currentDateTime().addSecs(-60));
        LocalSchemesProvider store;
        // Added before the listing arrives; its file may or may not be in the listing.
        const LocalSchemeEntryPtr early = store.add();
        QVERIFY(early);
        QVERIFY(waitFilled(store));
        // The system default, the early scheme and a. Had the early file been taken from the
        // listing as well, there would be four.
        QCOMPARE(store.count(), 3);
        QCOMPARE(store.entryAt(0)->scheme->id, Uuid::nil);
        // Compared by path, which holds whether or not the listing had already found the file.
        QCOMPARE(store.entryAt(1)->path, early->path);
        // The file that is a minute old sorts below the scheme just added.
        QCOMPARE(store.entryAt(2)->scheme->id, u"1"_s);
    }

    void languageSwitchRenamesTheSystemDefault() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QVERIFY(waitFilled(store));
        QSignalSpy changed(&store, &LocalSchemesProvider::entryChanged);
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        // One signal, for row 0: the names of the users' own schemes do not depend on the
        // language.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 0);
        // The expected text comes from the translation table; the last check makes sure that it
        // differs from the English name.
        QCOMPARE(store.entryAt(0)->scheme->name,
                 Localization::text(u"local_manager.default_scheme.label"_s));
        QCOMPARE(store.entryAt(0)->scheme->description,
                 Localization::text(u"local_manager.default_scheme.description"_s));
        QVERIFY(store.entryAt(0)->scheme->name != u"System default scheme"_s);
    }
};

QTEST_GUILESS_MAIN(TestLocalSchemes)
#include "tst_local_schemes.moc"
