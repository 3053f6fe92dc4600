/*
 * Exercises the Localization singleton and the locale table in Constants, from picking a locale at
 * start-up to looking up and filling texts. The singleton outlives each test, so tests that depend
 * on its state first create a TestEnvironment and then call init() or switchTo() to reach a known
 * locale. Two helpers read and write the locale key through QSettings objects of their own, which
 * lets a test plant a value behind the singleton's back or see what it saved. A second init()
 * within one test plays the part of a program restart.
 */
#include "constants.h"
#include "support/test_environment.h"
#include "utils/file_io.h"
#include "utils/localization.h"
#include "utils/paths.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Tells a missing key from a stored but empty one: only an absent key gives nullopt. Tests rely on
// this to prove that nothing was written.
std::optional<QString> storedLocale() {
    const QSettings settings(Paths::preferencesFile(), QSettings::IniFormat);
    const QVariant value = settings.value(u"locale"_s);
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Changes the file without telling the singleton, which keeps its current locale until the next
// init().
void storeLocale(const QString& name) {
    QSettings settings(Paths::preferencesFile(), QSettings::IniFormat);
    settings.setValue(u"locale"_s, name);
    // Write errors reach status() once the data is written out, so the sync has to come before the
    // check.
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

} // namespace

class TstLocalization : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void localeList();
    void localeByNameAndIndex();
    void desktopLocaleRule_data();
    void desktopLocaleRule();
    void restoresRememberedLocale_data();
    void restoresRememberedLocale();
    void withoutMemoryFollowsDesktop_data();
    void withoutMemoryFollowsDesktop();
    void setLocaleSavesAndAnnounces();
    void setLocaleRemembersEvenWithoutChange();
    void choiceSurvivesRestart();
    void textsFollowLocale();
    void placeholdersAreFilled_data();
    void placeholdersAreFilled();
    void startupUpdatePrompt();
    void missingKeyYieldsKey();
    void rawLookupIgnoresCurrentLocale();

private:
    void switchTo(SupportedLocale locale);
};

// Leaves the singleton and the preference file agreeing on the locale, because setLocale() also
// saves the name. A test that counts signals must create its spy after this call, and one that
// plants a stored name must do so afterwards too.
void TstLocalization::switchTo(SupportedLocale locale) {
    // Every test runs in a throw-away environment so the singleton's store is never the user's.
    Localization::instance().init();
    Localization::instance().setLocale(locale);
}

void TstLocalization::localeList() {
    // The order is part of the contract, since indexOf() and localeAt() use the same positions.
    QCOMPARE(Constants::supportedLocales().size(), 2U);
    QCOMPARE(Constants::supportedLocales()[0], SupportedLocale::zh_CN);
    QCOMPARE(Constants::supportedLocales()[1], SupportedLocale::en);
    QCOMPARE(Constants::fallbackLocale, SupportedLocale::zh_CN);

    QCOMPARE(Constants::localeName(SupportedLocale::zh_CN), u"zh_CN"_s);
    QCOMPARE(Constants::languageCode(SupportedLocale::zh_CN), u"zh"_s);
    QCOMPARE(Constants::countryCode(SupportedLocale::zh_CN), std::optional<QString>(u"CN"_s));
    QCOMPARE(Constants::menuLabel(SupportedLocale::zh_CN), u"简体中文"_s);

    QCOMPARE(Constants::localeName(SupportedLocale::en), u"en"_s);
    QCOMPARE(Constants::languageCode(SupportedLocale::en), u"en"_s);
    // English has no country part, so its locale name is the bare language code, whereas zh_CN is
    // made of zh and CN.
    QCOMPARE(Constants::countryCode(SupportedLocale::en), std::nullopt);
    QCOMPARE(Constants::menuLabel(SupportedLocale::en), u"English"_s);
}

void TstLocalization::localeByNameAndIndex() {
    QCOMPARE(Constants::indexOf(SupportedLocale::zh_CN), 0);
    QCOMPARE(Constants::indexOf(SupportedLocale::en), 1);
    QCOMPARE(Constants::localeAt(0), std::optional(SupportedLocale::zh_CN));
    QCOMPARE(Constants::localeAt(1), std::optional(SupportedLocale::en));
    // With two locales the valid indices are 0 and 1; the first value past either end gives
    // nullopt.
    QCOMPARE(Constants::localeAt(2), std::nullopt);
    QCOMPARE(Constants::localeAt(-1), std::nullopt);

    QCOMPARE(Constants::localeByName(u"zh_CN"_s), std::optional(SupportedLocale::zh_CN));
    QCOMPARE(Constants::localeByName(u"en"_s), std::optional(SupportedLocale::en));
    // Names must match in full and in case. A language code alone, another region or a null string
    // finds nothing, even where the desktop rule would accept the same language.
    QCOMPARE(Constants::localeByName(u"zh"_s), std::nullopt);
    QCOMPARE(Constants::localeByName(u"en_US"_s), std::nullopt);
    QCOMPARE(Constants::localeByName(u"EN"_s), std::nullopt);
    QCOMPARE(Constants::localeByName(QString()), std::nullopt);
}

// Only the language decides: each English region gives en, and all the other rows give zh_CN,
// including the C locale, which has no real language.
void TstLocalization::desktopLocaleRule_data() {
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en_US") << u"en_US"_s << u"en"_s;
    QTest::newRow("en_GB") << u"en_GB"_s << u"en"_s;
    QTest::newRow("en_AU") << u"en_AU"_s << u"en"_s;
    QTest::newRow("zh_CN") << u"zh_CN"_s << u"zh_CN"_s;
    QTest::newRow("zh_TW") << u"zh_TW"_s << u"zh_CN"_s;
    QTest::newRow("de_DE") << u"de_DE"_s << u"zh_CN"_s;
    QTest::newRow("C") << u"C"_s << u"zh_CN"_s;
}

void TstLocalization::desktopLocaleRule() {
    QFETCH(QString, desktop);
    QFETCH(QString, expected);
    QCOMPARE(Constants::localeName(Localization::localeForDesktop(QLocale(desktop))), expected);
}

void TstLocalization::restoresRememberedLocale_data() {
    QTest::addColumn<QString>("stored");
    // The enum travels through the data table as an int and is cast back for the comparison.
    QTest::addColumn<int>("expected");
    QTest::newRow("en") << u"en"_s << static_cast<int>(SupportedLocale::en);
    QTest::newRow("zh_CN") << u"zh_CN"_s << static_cast<int>(SupportedLocale::zh_CN);
}

void TstLocalization::restoresRememberedLocale() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    const TestEnvironment environment;
    // Start from the other locale so that restoring has to change something.
    const auto other = expected == 0 ? SupportedLocale::en : SupportedLocale::zh_CN;
    // Has to run before storeLocale(), because it saves the other locale's name to the same key
    // and would overwrite the row's value.
    switchTo(other);
    storeLocale(stored);

    // Stands for a restart. For the row en the singleton holds zh_CN at this point, so only
    // reading the file can bring it to en.
    Localization::instance().init();
    QCOMPARE(Localization::instance().locale(), static_cast<SupportedLocale>(expected));
}

void TstLocalization::withoutMemoryFollowsDesktop_data() {
    QTest::addColumn<QString>("stored");
    // A null string means that the key is absent, not that a null value is stored; the test
    // removes the key for this row.
    QTest::newRow("nothing stored") << QString();
    QTest::newRow("unknown name") << u"fr"_s;
    QTest::newRow("language code only") << u"zh"_s;
    QTest::newRow("empty text") << u""_s;
}

// Runs each row once per supported locale. At least one of these differs from the desktop's
// result, so an init() that merely kept the current locale would fail.
void TstLocalization::withoutMemoryFollowsDesktop() {
    QFETCH(QString, stored);
    const TestEnvironment environment;
    Localization::instance().init();
    // Worked out with the same rule that desktopLocaleRule() checks, so the test holds whatever
    // language the machine uses.
    const SupportedLocale desktop = Localization::localeForDesktop(QLocale::system());
    // Whatever was in force before must not leak into the decision.
    for (const SupportedLocale before : Constants::supportedLocales()) {
        Localization::instance().setLocale(before);
        if (stored.isNull()) {
            // setLocale remembered the choice; forget it again.
            QSettings(Paths::preferencesFile(), QSettings::IniFormat).remove(u"locale"_s);
        } else {
            // Replaces the valid name that setLocale() has just saved; otherwise init() would
            // restore that one and the row's value would never be tried.
            storeLocale(stored);
        }
        Localization::instance().init();
        QCOMPARE(Localization::instance().locale(), desktop);
    }
    // Picking from the desktop is not a choice of the user's: nothing is written.
    QCOMPARE(storedLocale(), stored.isNull() ? std::nullopt : std::optional<QString>(stored));
}

void TstLocalization::setLocaleSavesAndAnnounces() {
    const TestEnvironment environment;
    switchTo(SupportedLocale::zh_CN);
    // Created after switchTo(), so a change signalled while reaching the starting locale is not
    // counted.
    QSignalSpy spy(&Localization::instance(), &Localization::localeChanged);

    Localization::instance().setLocale(SupportedLocale::en);
    QCOMPARE(Localization::instance().locale(), SupportedLocale::en);
    QCOMPARE(storedLocale(), std::optional<QString>(u"en"_s));
    QCOMPARE(spy.count(), 1);
    // The first index picks the emission, the second its argument: the signal carries the new
    // locale.
    QCOMPARE(spy.at(0).at(0).value<SupportedLocale>(), SupportedLocale::en);

    // Choosing the locale already in force is silent, so the count stays at 1 and the next real
    // change makes it 2.
    Localization::instance().setLocale(SupportedLocale::en);
    QCOMPARE(spy.count(), 1);

    Localization::instance().setLocale(SupportedLocale::zh_CN);
    QCOMPARE(storedLocale(), std::optional<QString>(u"zh_CN"_s));
    QCOMPARE(spy.count(), 2);

    // The language menu keeps its own preference; the facility must not touch it.
    const QSettings settings(Paths::preferencesFile(), QSettings::IniFormat);
    QVERIFY(!settings.contains(u"USER_LANGUAGE"_s));
}

// A choice equal to the current locale changes nothing on screen but must still be stored. Without
// that, a user who confirms the language taken from the desktop would lose it when the desktop
// language changes.
void TstLocalization::setLocaleRemembersEvenWithoutChange() {
    const TestEnvironment environment;
    // Nothing is stored yet, so the locale comes from the desktop and is not written. The name
    // found at the end can therefore only come from setLocale().
    Localization::instance().init();
    const SupportedLocale current = Localization::instance().locale();
    QSignalSpy spy(&Localization::instance(), &Localization::localeChanged);

    Localization::instance().setLocale(current);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(storedLocale(), std::optional<QString>(Constants::localeName(current)));
}

// Carries the preference file between two environments as bytes, because the first one is gone by
// the time the second is created.
void TstLocalization::choiceSurvivesRestart() {
    QByteArray savedPreferences;
    {
        const TestEnvironment firstRun;
        switchTo(SupportedLocale::en);
        // Reads the file directly rather than through QSettings, so the choice must already be on
        // disk when setLocale() returns.
        QFile file(Paths::preferencesFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        savedPreferences = file.readAll();
    }
    // The next run finds the file the first one left behind, while the facility itself starts
    // out in the other language.
    const TestEnvironment secondRun;
    switchTo(SupportedLocale::zh_CN);
    // Must follow switchTo(), which has just saved zh_CN in this file. The old bytes bring back
    // en, and init() has to notice the replaced content.
    FileIo::writeAtomically(Paths::preferencesFile(), savedPreferences, true);
    Localization::instance().init();
    QCOMPARE(Localization::instance().locale(), SupportedLocale::en);
    QCOMPARE(Localization::text(u"theme.label"_s), u"Theme"_s);
}

void TstLocalization::textsFollowLocale() {
    const TestEnvironment environment;
    switchTo(SupportedLocale::en);
    QCOMPARE(Localization::text(u"local_manager.default_scheme.label"_s),
             u"System default scheme"_s);
    // Texts are looked up at the time of the call, so a new locale takes effect without another
    // init().
    Localization::instance().setLocale(SupportedLocale::zh_CN);
    QCOMPARE(Localization::text(u"local_manager.default_scheme.label"_s), u"系统默认方案"_s);
    QCOMPARE(Localization::text(u"gesture_editor.directions.none"_s), u"/"_s);
}

// The rows pin down a single pass from left to right. In {{yes}} the outer opening brace is kept
// as text, {yes} becomes OK and the last brace stays, giving {OK}. Unknown names and unclosed
// braces are left as they are.
void TstLocalization::placeholdersAreFilled_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << u"v{version}!"_s << u"v1.2.3!"_s;
    QTest::newRow("repeated") << u"{yes}/{yes}"_s << u"OK/OK"_s;
    QTest::newRow("adjacent") << u"{yes}{no}"_s << u"OKNO"_s;
    QTest::newRow("unknown name kept") << u"[{maybe}] {yes}"_s << u"[{maybe}] OK"_s;
    QTest::newRow("value not scanned again") << u"{tricky} {no}"_s << u"{yes} NO"_s;
    QTest::newRow("unclosed brace") << u"{yes} {no"_s << u"OK {no"_s;
    QTest::newRow("nested open brace") << u"{{yes}}"_s << u"{OK}"_s;
    QTest::newRow("no placeholder") << u"plain"_s << u"plain"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TstLocalization::placeholdersAreFilled() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The value of tricky looks like a placeholder itself. It must come out as {yes} and not as
    // OK, so inserted values are never expanded.
    const QHash<QString, QString> args{{u"version"_s, u"1.2.3"_s},
                                       {u"yes"_s, u"OK"_s},
                                       {u"no"_s, u"NO"_s},
                                       {u"tricky"_s, u"{yes}"_s}};
    QCOMPARE(Localization::fillPlaceholders(text, args), expected);
}

void TstLocalization::startupUpdatePrompt() {
    const TestEnvironment environment;
    switchTo(SupportedLocale::en);
    // A lambda rather than a stored string, so that each call looks up the sentence and both
    // button words in the locale of that moment.
    const auto prompt = [] {
        return Localization::text(u"info.new_version.description_for_startup"_s,
                                  {{u"yes"_s, Localization::text(u"str.yes"_s)},
                                   {u"no"_s, Localization::text(u"str.no"_s)}});
    };
    QCOMPARE(prompt(), u"Click [Yes] to view, click [No] ignore this update"_s);
    QCOMPARE(Localization::text(u"info.new_version.title"_s, {{u"version"_s, u"2.0.1"_s}}),
             u"Update found(v2.0.1)"_s);

    Localization::instance().setLocale(SupportedLocale::zh_CN);
    QCOMPARE(prompt(), u"点击[是]查看，点击[否]忽略本次更新"_s);
    QCOMPARE(Localization::text(u"info.new_version.title"_s, {{u"version"_s, u"2.0.1"_s}}),
             u"发现新版本(v2.0.1)"_s);
}

void TstLocalization::missingKeyYieldsKey() {
    const TestEnvironment environment;
    switchTo(SupportedLocale::en);
    // A text that cannot be found shows up as its own key, which keeps the gap visible instead of
    // leaving a blank.
    QCOMPARE(Localization::text(u"no.such.key"_s), u"no.such.key"_s);
    QCOMPARE(Localization::text(u"info.apply_scheme"_s), u"info.apply_scheme"_s);
    QCOMPARE(Localization::rawLookup(u"zh_CN"_s, u"no.such.key"_s), u"no.such.key"_s);
}

void TstLocalization::rawLookupIgnoresCurrentLocale() {
    const TestEnvironment environment;
    switchTo(SupportedLocale::zh_CN);
    QCOMPARE(Localization::rawLookup(u"en"_s, u"theme.label"_s), u"Theme"_s);
    QCOMPARE(Localization::rawLookup(u"en"_s, u"app_name"_s), u"Swipeloom"_s);
    // Repeats the lookup the other way round, so neither direction can pass merely because the
    // current locale happens to match.
    switchTo(SupportedLocale::en);
    QCOMPARE(Localization::rawLookup(u"zh_CN"_s, u"theme.label"_s), u"主题"_s);
    // A name that is no table of ours falls back like any missing text.
    QCOMPARE(Localization::rawLookup(u"de"_s, u"theme.label"_s), u"主题"_s);
}

// Runs with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TstLocalization)
#include "tst_localization.moc"
