/*
 * Runs ConfigsProvider and the SharedPreferencesExtenstion helpers against an actual preference
 * file and a running Secret Service. A typical test seeds the settings or the secret store, builds
 * a provider, calls setProps and then compares the provider's value, its changed signal, the file
 * on disk and the keyring. Both stores belong to H::instance() and outlive a single test, so
 * init() empties them first. Keyring work finishes later than the call that asks for it, so tests
 * wait for pendingOperations() to reach zero before they look there.
 */
#include "extensions/shared_preferences_extenstion.h"
#include "models/configs.h"
#include "support/files.h"
#include "support/keyring.h"
#include "support/test_environment.h"
#include "utils/helper.h"
#include "utils/paths.h"
#include "utils/secret_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;
using OptionalInt = std::optional<int>;

namespace {

// The preference file as it is on disk: the entries of its [General] section.
QMap<QString, QString> fileEntries() {
    // Parsed by hand rather than through QSettings, whose in-memory state could hide what really
    // reached the disk. A file that cannot be opened gives an empty map, so a check that a key is
    // absent also passes when there is no file.
    QMap<QString, QString> entries;
    QFile file(Paths::preferencesFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return entries;
    }
    bool general = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // A different section header turns collecting off again, so keys of other groups stay
            // out of the result.
            general = line == u"[General]"_s;
        } else if (general && line.contains(u'=')) {
            // Only the first equals sign separates: "a=b=c" gives the key "a" and the value "b=c".
            // Values keep the escaping of the INI format, so compare plain text only.
            const qsizetype at = line.indexOf(u'=');
            entries.insert(line.left(at), line.mid(at + 1));
        }
    }
    return entries;
}

// Each write replaces the file, so an unchanged inode and content mean that nothing was
// written.
QString fileIdentity() {
    // Taken before and after an action and compared as text. The two failure words cannot be
    // mistaken for a real identity, which starts with the digits of the inode.
    struct stat info {};
    const QByteArray path = QFile::encodeName(Paths::preferencesFile());
    if (::stat(path.constData(), &info) != 0) {
        return u"absent"_s;
    }
    QFile file(Paths::preferencesFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return u"unreadable"_s;
    }
    // The inode reveals a rewrite with the same bytes; the content reveals a change even if the
    // inode number is the same.
    return QString::number(info.st_ino) + u':' + QString::fromUtf8(file.readAll());
}

// Hands out a reference to the one settings object in H, so clearing or writing it here lasts
// beyond the calling test.
QSettings& store() {
    return H::instance().sp();
}

SecretStore& secrets() {
    return H::instance().secretStore();
}

// Seeds an entry without going through the code under test. The sync puts it on disk at once;
// otherwise a late flush could change the file after a test took its fileIdentity() and look like
// a write by the provider.
void putRaw(const QString& key, const QVariant& value) {
    store().setValue(key, value);
    store().sync();
}

} // namespace

// The slots share one environment and one pair of stores. Qt Test calls init() before each slot
// and before each data row, so no row sees what the previous one stored.
class TestConfigs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A skip here ends the run for the whole class, because no slot can work without the
        // keyring.
        if (!Keyring::serviceRunning()) {
            QSKIP("needs a running Secret Service: run under dbus-run-session -- "
                  "scripts/test-session.sh");
        }
        // Made before H is asked to open its stores, so that they are set up while the environment
        // is in place.
        m_env = std::make_unique<TestEnvironment>();
        bool ready = false;
        // Loading may finish only once the event loop runs. The QTRY checks below keep it running
        // until the settings and the token entry are both ready.
        H::instance().initSharedPreference([&ready] { ready = true; });
        H::instance().loadAccessToken();
        QTRY_VERIFY(ready);
        QTRY_VERIFY(secrets().isLoaded(PreferenceKeys::userAccessToken));
        QVERIFY(!secrets().sessionOnly());
        // init() clears this file, so the run must stop here if the path lies outside the
        // environment's root.
        QVERIFY(Paths::preferencesFile().startsWith(m_env->root()));
    }

    void init() {
        store().clear();
        store().sync();
        // The removal is queued, so it has to finish before the test starts: a late one could
        // delete a token the test has just written. The lookup then asks the keyring itself
        // instead of relying on the store's own view.
        secrets().remove(PreferenceKeys::userAccessToken);
        QTRY_COMPARE(secrets().pendingOperations(), 0);
        QVERIFY(!Keyring::lookup(PreferenceKeys::userAccessToken));
    }

    void firstRunLoadsDefaultsAndWritesNothing() {
        // After init() this is either the "absent" marker or an emptied file; building a provider
        // must leave it exactly so.
        const QString before = fileIdentity();
        ConfigsProvider configs;
        QCOMPARE(configs.value().brightnessMode, BrightnessMode::system);
        QVERIFY(!configs.value().appliedSchemeId);
        QVERIFY(!configs.value().accessToken);
        QVERIFY(!configs.value().email);
        QCOMPARE(fileIdentity(), before);
        // Compared at once, without QTRY, which would wait for a queued keyring write to finish
        // and so hide it.
        QCOMPARE(secrets().pendingOperations(), 0);
    }

    void brightnessModeIsClamped_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<BrightnessMode>("expected");
        // An invalid QVariant stands for "no entry": the test body then skips putRaw.
        QTest::newRow("absent") << QVariant() << BrightnessMode::system;
        QTest::newRow("0") << QVariant(0) << BrightnessMode::system;
        QTest::newRow("1") << QVariant(1) << BrightnessMode::light;
        QTest::newRow("2") << QVariant(2) << BrightnessMode::dark;
        QTest::newRow("7 clamps to dark") << QVariant(7) << BrightnessMode::dark;
        QTest::newRow("-1 clamps to system") << QVariant(-1) << BrightnessMode::system;
        // The number does not fit in a 32-bit int, yet it has to end at the upper limit like 7
        // does. It must not fall back to system, as text that is no number does in the next row.
        QTest::newRow("beyond int clamps to dark")
            << QVariant(u"99999999999"_s) << BrightnessMode::dark;
        QTest::newRow("not a number") << QVariant(u"dark"_s) << BrightnessMode::system;
    }

    void brightnessModeIsClamped() {
        QFETCH(QVariant, stored);
        QFETCH(BrightnessMode, expected);
        if (stored.isValid()) {
            putRaw(PreferenceKeys::brightnessMode, stored);
        }
        // Read after the seed is on disk, so a difference later can come only from the provider.
        const QString before = fileIdentity();
        ConfigsProvider configs;
        QCOMPARE(configs.value().brightnessMode, expected);
        // Loading never repairs the stored value; the root writes the mode it shows.
        QCOMPARE(fileIdentity(), before);
    }

    void loadsTheStoredValuesWithoutWritingThemBack() {
        putRaw(PreferenceKeys::appliedSchemeId, u"5f0c2d1e-0000-1000-8000-00805f9b34fb"_s);
        putRaw(PreferenceKeys::userLoginEmail, u"someone@example.com"_s);
        // A fresh random token for each run, so a value left in the keyring by an earlier run
        // cannot satisfy the check.
        const QString token = u"token-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        secrets().write(PreferenceKeys::userAccessToken, token);
        // The seed's own keyring write must be over, or the final check for pending operations
        // would count it.
        QTRY_COMPARE(secrets().pendingOperations(), 0);

        const QString before = fileIdentity();
        ConfigsProvider configs;
        QCOMPARE(configs.value().appliedSchemeId,
                 OptionalText(u"5f0c2d1e-0000-1000-8000-00805f9b34fb"_s));
        QCOMPARE(configs.value().email, OptionalText(u"someone@example.com"_s));
        QCOMPARE(configs.value().accessToken, OptionalText(token));
        QCOMPARE(fileIdentity(), before);
        QCOMPARE(secrets().pendingOperations(), 0);
    }

    void tokenInThePlainFileIsDropped() {
        // Puts the token under its usual key but in the settings, where it does not belong.
        // Building the provider is enough to remove the entry, and its text is not taken over as
        // the access token.
        putRaw(PreferenceKeys::userAccessToken, u"leaked-token"_s);
        ConfigsProvider configs;
        QVERIFY(!configs.value().accessToken);
        QVERIFY(!fileEntries().contains(PreferenceKeys::userAccessToken));
        // Searches the environment's whole directory, so a copy in another file than the
        // preferences would be found too.
        QVERIFY(filesContaining(m_env->root(), u"leaked-token"_s).isEmpty());
    }

    void setPropsWithoutArgumentsDoesNothing() {
        putRaw(PreferenceKeys::appliedSchemeId, u"a"_s);
        ConfigsProvider configs;
        QSignalSpy spy(&configs, &ConfigsProvider::changed);
        const QString before = fileIdentity();
        // A field that is not set means "leave as it is". That differs from a field set to
        // QString(), which empties the value.
        configs.setProps({});
        QCOMPARE(spy.count(), 0);
        QCOMPARE(configs.value().appliedSchemeId, OptionalText(u"a"_s));
        QCOMPARE(fileIdentity(), before);
    }

    void equalAppliedSchemeIdChangesNothing() {
        putRaw(PreferenceKeys::appliedSchemeId, u"a"_s);
        ConfigsProvider configs;
        QSignalSpy spy(&configs, &ConfigsProvider::changed);
        const QString before = fileIdentity();
        // The field is set but equals the loaded "a", so there must be neither a signal nor a
        // rewrite with the same content.
        configs.setProps({.appliedSchemeId = u"a"_s});
        QCOMPARE(spy.count(), 0);
        QCOMPARE(fileIdentity(), before);
    }

    void newAppliedSchemeIdIsStoredWithOneNotification() {
        putRaw(PreferenceKeys::appliedSchemeId, u"a"_s);
        ConfigsProvider configs;
        QSignalSpy spy(&configs, &ConfigsProvider::changed);
        configs.setProps({.appliedSchemeId = u"b"_s});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(configs.value().appliedSchemeId, OptionalText(u"b"_s));
        // No sync() is called here, so setProps itself must have brought the value to disk by the
        // time it returns.
        QCOMPARE(fileEntries().value(PreferenceKeys::appliedSchemeId), u"b"_s);
    }

    void signInKeepsTheTokenOutOfFiles() {
        ConfigsProvider configs;
        QSignalSpy spy(&configs, &ConfigsProvider::changed);
        const QString token = u"token-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        configs.setProps({.accessToken = token, .email = u"someone@example.com"_s});
        // Two fields change in one call, yet listeners hear of it once.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(configs.value().accessToken, OptionalText(token));
        // The secret store answers with the new token immediately; the keyring holds it only after
        // the pending write has finished, hence the wait before the lookup.
        QCOMPARE(secrets().value(PreferenceKeys::userAccessToken), OptionalText(token));
        QTRY_COMPARE(secrets().pendingOperations(), 0);
        QCOMPARE(Keyring::lookup(PreferenceKeys::userAccessToken), OptionalText(token));

        const QMap<QString, QString> entries = fileEntries();
        QCOMPARE(entries.value(PreferenceKeys::userLoginEmail), u"someone@example.com"_s);
        QVERIFY(!entries.contains(PreferenceKeys::userAccessToken));
        // Compared with an empty list instead of tested by isEmpty(), so a failure reports a
        // differing list.
        QCOMPARE(filesContaining(m_env->root(), token), QStringList());

        // A record made later (the next start) reads the token back.
        ConfigsProvider next;
        QCOMPARE(next.value().accessToken, OptionalText(token));
    }

    void signOutClearsBothWithOneNotification() {
        ConfigsProvider configs;
        configs.setProps({.accessToken = u"token-to-drop"_s, .email = u"someone@example.com"_s});
        QTRY_COMPARE(secrets().pendingOperations(), 0);
        // Proves that the token did reach the keyring; without this its absence after the sign-out
        // would show nothing.
        QVERIFY(Keyring::lookup(PreferenceKeys::userAccessToken));

        // Attached after the sign-in, so the count covers the sign-out alone.
        QSignalSpy spy(&configs, &ConfigsProvider::changed);
        configs.setProps({.accessToken = QString(), .email = QString()});
        QCOMPARE(spy.count(), 1);
        // Emptied, not absent: the empty text is a value of its own.
        QCOMPARE(configs.value().accessToken, OptionalText(QString()));
        QCOMPARE(configs.value().email, OptionalText(QString()));
        QVERIFY(!fileEntries().contains(PreferenceKeys::userLoginEmail));
        // The stores drop the entry altogether, while the provider's value keeps an empty text.
        QVERIFY(!secrets().value(PreferenceKeys::userAccessToken));
        QTRY_COMPARE(secrets().pendingOperations(), 0);
        QVERIFY(!Keyring::lookup(PreferenceKeys::userAccessToken));

        // Both fields are already empty, so the repeated sign-out must leave the count at 1.
        configs.setProps({.accessToken = QString(), .email = QString()});
        QCOMPARE(spy.count(), 1);
    }

    void emptyTextReplacesAnAbsentOne() {
        ConfigsProvider configs;
        QSignalSpy spy(&configs, &ConfigsProvider::changed);
        // Going from no value to an empty text counts as a change and is announced, although the
        // file has no entry before or after it.
        configs.setProps({.email = QString()});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(configs.value().email, OptionalText(QString()));
        QVERIFY(!fileEntries().contains(PreferenceKeys::userLoginEmail));
    }

    void brightnessModeIsNotPersistedBySetProps() {
        ConfigsProvider configs;
        QSignalSpy spy(&configs, &ConfigsProvider::changed);
        const QString before = fileIdentity();
        // The mode changes in memory and is announced, but the file keeps its identity. The
        // second, equal call shows that the comparison is made against that in-memory value.
        configs.setProps({.brightnessMode = BrightnessMode::dark});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(configs.value().brightnessMode, BrightnessMode::dark);
        configs.setProps({.brightnessMode = BrightnessMode::dark});
        QCOMPARE(spy.count(), 1);
        QCOMPARE(fileIdentity(), before);
    }

    void anEmptyTextClearsItsKey() {
        putRaw(PreferenceKeys::appliedSchemeId, u"a"_s);
        ConfigsProvider configs;
        configs.setProps({.appliedSchemeId = QString()});
        QCOMPARE(configs.value().appliedSchemeId, OptionalText(QString()));
        QVERIFY(!fileEntries().contains(PreferenceKeys::appliedSchemeId));
    }

    void providerLivesWithOrWithoutParent() {
        auto* parent = new QObject;
        // QPointer turns null when the object is deleted, so the test can tell that the parent
        // took the child with it.
        QPointer<ConfigsProvider> child = new ConfigsProvider(parent);
        QCOMPARE(child->parent(), parent);
        delete parent;
        QVERIFY(child.isNull());
        ConfigsProvider orphan;
        QVERIFY(!orphan.parent());
    }

    void updateString_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("value");
        // What updateString must return: true when it stored the value, false when the entry
        // already held it.
        QTest::addColumn<bool>("written");
        QTest::newRow("absent entry") << QVariant() << u"x"_s << true;
        // An absent entry is not the same as an empty one, so even an empty text has to be
        // written.
        QTest::newRow("absent entry, empty text") << QVariant() << QString() << true;
        QTest::newRow("same text") << QVariant(u"x"_s) << u"x"_s << false;
        QTest::newRow("other text") << QVariant(u"x"_s) << u"y"_s << true;
        QTest::newRow("case matters") << QVariant(u"x"_s) << u"X"_s << true;
        // The stored 12 reads as the text "12", and the comparison is made on that text, so
        // nothing is written.
        QTest::newRow("number stored as the same text") << QVariant(12) << u"12"_s << false;
    }

    void updateString() {
        QFETCH(QVariant, stored);
        QFETCH(QString, value);
        QFETCH(bool, written);
        const QString key = u"SOME_TEXT"_s;
        if (stored.isValid()) {
            putRaw(key, stored);
        }
        const QString before = fileIdentity();
        QCOMPARE(SharedPreferencesExtenstion::updateString(store(), key, value), written);
        QCOMPARE(SharedPreferencesExtenstion::readString(store(), key), OptionalText(value));
        if (written) {
            QCOMPARE(fileEntries().value(key, u"<none>"_s), value);
        } else {
            QCOMPARE(fileIdentity(), before);
        }
    }

    void updateInt_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("written");
        QTest::newRow("absent entry") << QVariant() << 12 << true;
        // Zero must be stored too: treating a missing entry as 0 would wrongly find nothing to do.
        QTest::newRow("absent entry, zero") << QVariant() << 0 << true;
        QTest::newRow("same number") << QVariant(12) << 12 << false;
        QTest::newRow("smaller stored") << QVariant(11) << 12 << true;
        // Text that gives no number counts as different from 12 and is replaced, whereas "12" in
        // the next row already equals it.
        QTest::newRow("not a number stored") << QVariant(u"twelve"_s) << 12 << true;
        QTest::newRow("same number as text") << QVariant(u"12"_s) << 12 << false;
    }

    void updateInt() {
        QFETCH(QVariant, stored);
        QFETCH(int, value);
        QFETCH(bool, written);
        const QString key = PreferenceKeys::ignoredUpdateVersion;
        if (stored.isValid()) {
            putRaw(key, stored);
        }
        const QString before = fileIdentity();
        QCOMPARE(SharedPreferencesExtenstion::updateInt(store(), key, value), written);
        QCOMPARE(SharedPreferencesExtenstion::readInt(store(), key), OptionalInt(value));
        if (written) {
            // No fallback is needed here, since the text of a number is never empty and a missing
            // entry cannot match it.
            QCOMPARE(fileEntries().value(key), QString::number(value));
        } else {
            QCOMPARE(fileIdentity(), before);
        }
    }

    void readers_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<OptionalText>("text");
        QTest::addColumn<OptionalInt>("number");
        QTest::newRow("absent") << QVariant() << OptionalText() << OptionalInt();
        // An entry with empty text exists for readString but holds no number, so readInt reports
        // nothing instead of 0.
        QTest::newRow("empty text")
            << QVariant(QString()) << OptionalText(QString()) << OptionalInt();
        QTest::newRow("number") << QVariant(42) << OptionalText(u"42"_s) << OptionalInt(42);
        QTest::newRow("negative") << QVariant(-3) << OptionalText(u"-3"_s) << OptionalInt(-3);
        QTest::newRow("word") << QVariant(u"abc"_s) << OptionalText(u"abc"_s) << OptionalInt();
        // A fraction is neither rounded nor cut to 1; it counts as no integer.
        QTest::newRow("fraction") << QVariant(u"1.5"_s) << OptionalText(u"1.5"_s) << OptionalInt();
    }

    void readers() {
        QFETCH(QVariant, stored);
        QFETCH(OptionalText, text);
        QFETCH(OptionalInt, number);
        const QString key = u"SOME_VALUE"_s;
        if (stored.isValid()) {
            putRaw(key, stored);
        }
        // Read through a second handle, so the values come from the file.
        QSettings reopened(Paths::preferencesFile(), QSettings::IniFormat);
        QCOMPARE(SharedPreferencesExtenstion::readString(reopened, key), text);
        QCOMPARE(SharedPreferencesExtenstion::readInt(reopened, key), number);
    }

    void preferenceKeys() {
        // The action's name is appended to a fixed prefix after a dot, and the exact text matters
        // because stored entries are found by it.
        QCOMPARE(PreferenceKeys::markdownEditorAction(u"bold"_s),
                 u"markdown_editor_ActionType.bold"_s);
    }

private:
    // Created in initTestCase() and kept until the test object goes away, so the slots all work
    // under the same root.
    std::unique_ptr<TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestConfigs)
#include "tst_configs.moc"
