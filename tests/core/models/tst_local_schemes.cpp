#include "models/local_schemes.h"
#include "models/local_schemes_linux.h"
#include "support/test_environment.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString& path, const QByteArray& content, const QDateTime& modified = {}) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.flush(); // a later flush would move the modification time again
    if (modified.isValid()) {
        QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

QByteArray schemeText(const QString& id, const QString& name) {
    return (u"{\"id\":\""_s + id + u"\",\"name\":\""_s + name + u"\"}"_s).toUtf8();
}

QStringList names(const LocalSchemeEntryList& list) {
    QStringList result;
    for (const auto& entry : list) {
        result << entry->scheme->name.value_or(u"?"_s);
    }
    return result;
}

} // namespace

class TestLocalSchemes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingDirectoryIsCreated() {
        TestEnvironment env;
        QVERIFY(!QDir(env.dataHome() + u"/swipeloom/schemes"_s).exists());
        LocalSchemesProvider store;
        QVERIFY(!store.entries);
        QVERIFY(store.entryList().empty());
        QSignalSpy filled(&store, &LocalSchemesProvider::filled);
        QSignalSpy changed(&store, &LocalSchemesProvider::changed);
        QVERIFY(filled.wait());
        QCOMPARE(changed.count(), 0); // the first fill does not notify
        QVERIFY(QDir(env.dataHome() + u"/swipeloom/schemes"_s).exists());
        QCOMPARE(store.entryList().size(), size_t(1));
        QCOMPARE(store.entryList().front()->scheme->id, Uuid::nil);
        QCOMPARE(store.entryList().front()->path, QString());
    }

    void listsNewestFirstAndSkipsWhatIsNotAScheme() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        writeFile(dir + u"/old.json"_s, schemeText(u"1"_s, u"old"_s), base);
        writeFile(dir + u"/no-extension"_s, schemeText(u"2"_s, u"newest"_s), base.addSecs(20));
        writeFile(dir + u"/middle.txt"_s, schemeText(u"3"_s, u"middle"_s), base.addSecs(10));
        writeFile(dir + u"/empty.json"_s, "");
        writeFile(dir + u"/text.json"_s, "not json at all");
        writeFile(dir + u"/wrong.json"_s, R"({"gestures":[{"type":"built_in"}]})");
        writeFile(dir + u"/utf8.json"_s, "{\"name\":\"\xc3\x28\"}");
        QVERIFY(QDir().mkpath(dir + u"/sub.json"_s));
        QCOMPARE(::mkfifo(QFile::encodeName(dir + u"/pipe.json"_s).constData(), 0600), 0);

        const LocalSchemeEntryList list = LocalSchemes::initialList(LocalSchemes::listDirectory());
        QCOMPARE(names(list).mid(1), (QStringList{u"newest"_s, u"middle"_s, u"old"_s}));
        QCOMPARE(list.front()->scheme->id, Uuid::nil);
        QCOMPARE(list.at(1)->path, dir + u"/no-extension"_s);
        // Unreadable files are left alone.
        QCOMPARE(QFile(dir + u"/text.json"_s).size(), 15);
        QVERIFY(QFile::exists(dir + u"/empty.json"_s));
    }

    void equalTimesStillHaveOneOrder() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        const QDateTime same = QDateTime::currentDateTime().addSecs(-100);
        for (const QString& name : {u"c"_s, u"a"_s, u"b"_s}) {
            writeFile(dir + u'/' + name, schemeText(name, name), same);
        }
        const LocalSchemeEntryList list = LocalSchemes::initialList(LocalSchemes::listDirectory());
        QCOMPARE(names(list).mid(1), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
    }

    void largeAndHostileFilesAreSkippedOrRead() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        // 50 MB of a valid scheme: a long description.
        writeFile(dir + u"/big.json"_s,
                  "{\"name\":\"big\",\"desc\":\"" + QByteArray(50 * 1024 * 1024, 'x') + "\"}");
        writeFile(dir + u"/deep.json"_s, QByteArray(1 << 20, '['));
        writeFile(dir + u"/binary.json"_s, QByteArray("\x00\x01\x02{\"name\":1}", 14));
        const LocalSchemeEntryList list = LocalSchemes::listDirectory();
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list.front()->scheme->description->size(), 50 * 1024 * 1024);
    }

    void leftoverOfAnInterruptedSaveIsNotListed() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        writeFile(dir + u"/a.json"_s, schemeText(u"1"_s, u"new"_s));
        writeFile(dir + u"/a.json.Xy12Zq"_s, schemeText(u"1"_s, u"old"_s));
        // Without its target beside it, such a name is an ordinary file.
        writeFile(dir + u"/b.json.Xy12Zq"_s, schemeText(u"2"_s, u"other"_s));
        QStringList listed = names(LocalSchemes::listDirectory());
        listed.sort();
        QCOMPARE(listed, (QStringList{u"new"_s, u"other"_s}));
    }

    void createMakesAnUnsavedEntry() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QSignalSpy filled(&store, &LocalSchemesProvider::filled);
        QVERIFY(filled.wait());
        LocalSchemeEntryPtr first;
        LocalSchemeEntryPtr second;
        store.create(this, [&](LocalSchemeEntryPtr entry) { first = std::move(entry); });
        store.create(this, [&](LocalSchemeEntryPtr entry) { second = std::move(entry); });
        QTRY_VERIFY(first && second);
        static const QRegularExpression name(
            u"/schemes/[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\.json$"_s);
        QVERIFY(name.match(first->path).hasMatch());
        QVERIFY(!QFile::exists(first->path));
        QVERIFY(first->path != second->path);
        QCOMPARE(first->scheme->name, second->scheme->name);
        QVERIFY(first->scheme->id != second->scheme->id);
        QCOMPARE(store.entryList().size(), size_t(1));
    }

    void saveWritesAndMovesToTheTop() {
        TestEnvironment env;
        const QString dir = Paths::schemesDirectory();
        QVERIFY(QDir().mkpath(dir));
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        writeFile(dir + u"/a.json"_s, schemeText(u"1"_s, u"a"_s), base);
        writeFile(dir + u"/b.json"_s, schemeText(u"2"_s, u"b"_s), base.addSecs(5));
        LocalSchemesProvider store;
        QSignalSpy filled(&store, &LocalSchemesProvider::filled);
        QVERIFY(filled.wait());
        QCOMPARE(names(store.entryList()).mid(1), (QStringList{u"b"_s, u"a"_s}));

        QSignalSpy changed(&store, &LocalSchemesProvider::changed);
        const LocalSchemeEntryPtr entry = store.entryList().at(2);
        entry->scheme->name = u"renamed"_s;
        entry->save(store);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(names(store.entryList()).mid(1), (QStringList{u"renamed"_s, u"b"_s}));
        QCOMPARE(store.entryList().front()->scheme->id, Uuid::nil);
        QFile file(dir + u"/a.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QCOMPARE(content, entry->scheme->toJsonText());
        QVERIFY(content.startsWith("{\n    \"id\": \"1\",\n"));
        // Nothing but the scheme file is left in the directory.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void saveOfANewEntry() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QSignalSpy filled(&store, &LocalSchemesProvider::filled);
        QVERIFY(filled.wait());
        const LocalSchemeEntryPtr entry = LocalSchemes::createEntry();
        LocalSchemeEntryList list = store.entryList();
        list.insert(list.begin() + 1, entry);
        store.setProps(std::make_shared<const LocalSchemeEntryList>(list));
        entry->save(store);
        QVERIFY(QFile::exists(entry->path));
        const LocalSchemeEntryList listed = LocalSchemes::listDirectory();
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed.front()->scheme->id, entry->scheme->id);
    }

    void failedSaveKeepsTheList() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QSignalSpy filled(&store, &LocalSchemesProvider::filled);
        QVERIFY(filled.wait());
        auto entry = std::make_shared<LocalSchemeEntryLinux>(env.root() + u"/missing/dir/x.json"_s,
                                                             Scheme::create(), QDateTime());
        LocalSchemeEntryList list = store.entryList();
        list.push_back(entry);
        store.setProps(std::make_shared<const LocalSchemeEntryList>(list));
        const LocalSchemeEntryListPtr before = store.entries;
        QSignalSpy changed(&store, &LocalSchemesProvider::changed);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, entry->save(store));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store.entries, before);
        QVERIFY(!entry->lastModifyTime.isValid());
    }

    void removeAndSetProps() {
        TestEnvironment env;
        LocalSchemesProvider store;
        QSignalSpy filled(&store, &LocalSchemesProvider::filled);
        QVERIFY(filled.wait());
        store.remove(env.root() + u"/does-not-exist.json"_s);
        const QString path = Paths::schemesDirectory() + u"/x.json"_s;
        writeFile(path, schemeText(u"9"_s, u"x"_s));
        store.remove(path);
        QVERIFY(!QFile::exists(path));

        QSignalSpy changed(&store, &LocalSchemesProvider::changed);
        store.setProps(store.entries);
        store.setProps(nullptr);
        QCOMPARE(changed.count(), 0);
        store.setProps(std::make_shared<const LocalSchemeEntryList>(store.entryList()));
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLocalSchemes)
#include "tst_local_schemes.moc"
