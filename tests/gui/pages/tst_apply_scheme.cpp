/*
 * Checks what applying a scheme does to the disk and what the user is told, with fake alerts and
 * toasts in place of windows. Bindings are converted into the daemon's gesture file, the file is
 * written or deleted, and then the scheme's id is stored as the applied mark. Tests that care
 * about the exact outcome call SchemeApplyUtil::writeAndMark() directly, which raises no message;
 * those that care about messages go through apply() and ApplyFlow. Several do both in turn, so the
 * message counts they check belong to the apply() calls alone. Each test gets fresh folders,
 * preferences and fakes from init().
 */
#include "models/agent_plan.h"
#include "models/configs.h"
#include "models/scheme.h"
#include "pages/apply_flow.h"
#include "support/fake_alert.h"
#include "support/fake_session_manager.h"
#include "support/fake_toasts.h"
#include "support/read_only_folder.h"
#include "support/test_environment.h"
#include "utils/apply_scheme_linux.h"
#include "utils/file_io.h"
#include "utils/gesture_service.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <set>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A path that cannot be opened, such as a folder, gives an empty array. Tests that put a folder in
// place of the file therefore compare empty with empty and need other checks beside it.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// One binding for each gesture and each type, in the order pinch, tap, swipe, which later checks
// rely on. The quotes in the notify-send command exercise the escaping. The tap leaves out its
// direction, yet daemonAcceptsEveryBinding() reads one from it, so parsing has to supply it.
std::shared_ptr<Scheme> sample() {
    return Scheme::parse(QByteArray("{\"id\":\"s\",\"name\":\"n\",\"desc\":\"d\",\"gestures\":[\n"
                                    "        "
                                    "{\"gesture\":\"pinch\",\"direction\":\"in\",\"fingers\":3,"
                                    "\"type\":\"built_in\",\"remark\":\"r\"},\n"
                                    "        "
                                    "{\"gesture\":\"tap\",\"fingers\":4,\"type\":\"commandline\","
                                    "\"command\":\"notify-send \\\"hi\\\"\"},\n"
                                    "        "
                                    "{\"gesture\":\"swipe\",\"direction\":\"up\",\"fingers\":5,"
                                    "\"type\":\"shortcut\",\"command\":\"Control_L+t\"}]}"));
}

} // namespace

class TestApplyScheme : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Shared with Notificator, which calls the fakes while the tests read what they recorded.
    std::shared_ptr<FakeAlert> m_alert;
    std::shared_ptr<FakeToasts> m_toasts;
    std::unique_ptr<ConfigsProvider> m_configs;
    SchemeApplyUtil m_util;
    // Built on m_util and m_configs, so it is declared after them and reset before m_configs in
    // cleanup().
    std::unique_ptr<ApplyFlow> m_flow;

    // Presses apply as the window does, and waits until the desktop has been read and changed
    // (or a question is open).
    void apply(const Scheme& scheme) {
        m_flow->start(scheme);
        // start() can return while the work is still going on; a check made at once could see the
        // old file and the old mark.
        QVERIFY(QTest::qWaitFor([this] { return !m_flow->busy(); }));
    }

    // Spelled out from the environment's folder instead of asking Paths, so a test also notices
    // when the file is written to a different place.
    QString gestureFile() const {
        return m_env->configHome() + u"/deepin/dde-daemon/gesture.json"_s;
    }

    // The applied mark as the next start would read it.
    std::optional<QString> storedMark() const {
        const QSettings onDisk(Paths::preferencesFile(), QSettings::IniFormat);
        const QVariant value = onDisk.value(PreferenceKeys::appliedSchemeId);
        // An absent key gives nullopt and a stored empty string does not, so "never marked" and
        // "marked with an empty id" stay distinct.
        return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    }

    // Succeeds only when the whole content was taken; a short write counts as a failure.
    static bool writeFile(const QString& path, const QByteArray& content) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    static void setAge(const QString& path, int seconds) {
        QFile file(path);
        // ReadWrite keeps the content, whereas WriteOnly alone would truncate the file. The file
        // has to be open for setFileTime() to work.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds),
                                 QFileDevice::FileModificationTime));
    }

private Q_SLOTS:
    // The order matters: the folders come first, so that the preference store opens inside them,
    // and the fakes are in place before the flow exists that reports to them.
    void init() {
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        Localization::instance().init();
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
        m_configs = std::make_unique<ConfigsProvider>();
        m_flow = std::make_unique<ApplyFlow>(m_util, *m_configs, nullptr);
    }

    // Takes things down against the order of init(): first the flow, then the preferences it works
    // on, then the fakes, and last the folders beneath them.
    void cleanup() {
        m_flow.reset();
        m_configs.reset();
        Notificator::setToastImpl(nullptr);
        Notificator::setAlertImpl(nullptr);
        m_env.reset();
    }

    // Each kind of binding as the daemon's file holds it, byte for byte.
    void configElement_data() {
        QTest::addColumn<QByteArray>("binding");
        QTest::addColumn<QByteArray>("element");
        // The arguments are pieces of JSON, not plain text: strings come with their own quotes, so
        // that "3" can stand for a number and "null" for a missing value. The layout around them
        // is fixed at four spaces per level, because the comparison is byte for byte.
        const auto element = [](const char* name, const char* direction, const char* fingers,
                                const char* type, const char* action) {
            return QByteArray("[\n    {\n        \"Event\": {\n            \"Name\": ") + name +
                   ",\n            \"Direction\": " + direction +
                   ",\n            \"Fingers\": " + fingers +
                   "\n        },\n        \"Action\": {\n            \"Type\": " + type +
                   ",\n            \"Action\": " + action + "\n        }\n    }\n]";
        };
        // Two changes in one row: the scheme's "built_in" becomes "built-in" in the daemon's file,
        // and a binding without a command keeps its Action key with the value null.
        QTest::newRow("built-in, no command")
            << QByteArray(R"({"gesture":"tap","direction":"none","fingers":3,"type":"built_in"})")
            << element("\"tap\"", "\"none\"", "3", "\"built-in\"", "null");
        QTest::newRow("built-in pinch in")
            << QByteArray(R"({"gesture":"pinch","direction":"in","fingers":4,"type":"built_in",)"
                          R"("command":"ShowWindow"})")
            << element("\"pinch\"", "\"in\"", "4", "\"built-in\"", "\"ShowWindow\"");
        // The command holds quotes, which must be escaped again on the way out: notify-send "hi"
        // is read from JSON and has to be written as \"hi\" once more.
        QTest::newRow("command line pinch out")
            << QByteArray("{\"gesture\":\"pinch\",\"direction\":\"out\",\"fingers\":5,"
                          "\"type\":\"commandline\",\"command\":\"notify-send \\\"hi\\\"\"}")
            << element("\"pinch\"", "\"out\"", "5", "\"commandline\"",
                       "\"notify-send \\\"hi\\\"\"");
        // The remark is given here but has no place in the expected element, so a conversion that
        // copied it would fail this row.
        QTest::newRow("shortcut swipe")
            << QByteArray(R"({"gesture":"swipe","direction":"left","fingers":3,)"
                          R"("type":"shortcut","command":"Control_L+Alt_L+t","remark":"r"})")
            << element("\"swipe\"", "\"left\"", "3", "\"shortcut\"", "\"Control_L+Alt_L+t\"");
    }

    void configElement() {
        QFETCH(QByteArray, binding);
        QFETCH(QByteArray, element);
        const GesturePropList one{GestureProp::parse(binding)};
        QCOMPARE(SchemeApplyUtil::transGesturePropsToConfig(one), element);
    }

    void absentFieldsBecomeNull() {
        // Built by hand instead of parsed, so that direction and fingers are truly unset. Their
        // keys must still be written, with null as the value.
        GesturePropList one{std::make_shared<GestureProp>()};
        one[0]->gesture = Gesture::swipe;
        one[0]->type = GestureType::shortcut;
        const QByteArray text = SchemeApplyUtil::transGesturePropsToConfig(one);
        QVERIFY(text.contains("\"Direction\": null"));
        QVERIFY(text.contains("\"Fingers\": null"));
        // No bindings give the bare two characters, without a line break; the tests that apply a
        // scheme without bindings compare the file with exactly this.
        QCOMPARE(SchemeApplyUtil::transGesturePropsToConfig({}), QByteArray("[]"));
        // Nothing but the event and the action: no ids, remarks or names.
        const QByteArray text2 = SchemeApplyUtil::transGesturePropsToConfig(*sample()->gestures);
        QVERIFY(!text2.contains("remark") && !text2.contains("\"r\"") && !text2.contains("\"id\""));
        // The file keeps the order of the scheme: pinch, tap, swipe.
        QVERIFY(text2.indexOf("pinch") < text2.indexOf("tap"));
        QVERIFY(text2.indexOf("tap") < text2.indexOf("swipe"));
    }

    // Reads the written file the way the desktop's gesture daemon does: a list of objects with
    // an "Event" (Name, Direction, Fingers) and an "Action" (Type, Action), where only the types
    // "built-in", "commandline" and "shortcut" are actions it performs.
    void daemonAcceptsEveryBinding() {
        const auto scheme = sample();
        const OrderedJson file =
            OrderedJson::parse(SchemeApplyUtil::transGesturePropsToConfig(*scheme->gestures));
        QVERIFY(file.is_array());
        QCOMPARE(file.size(), scheme->gestures->size());
        // The names as the daemon spells them. A "built_in" passed through unchanged from the
        // scheme would not be found here.
        static const std::set<std::string> performed{"built-in", "commandline", "shortcut"};
        for (std::size_t i = 0; i < file.size(); ++i) {
            const OrderedJson& entry = file[i];
            const GestureProp& prop = *scheme->gestures->at(i);
            QVERIFY(entry.at("Event").is_object() && entry.at("Action").is_object());
            QCOMPARE(QString::fromStdString(entry["Event"]["Name"].get<std::string>()),
                     EnumNames::of(*prop.gesture));
            QCOMPARE(QString::fromStdString(entry["Event"]["Direction"].get<std::string>()),
                     EnumNames::of(*prop.direction));
            QCOMPARE(entry["Event"]["Fingers"].get<int>(), *prop.fingers);
            const std::string type = entry["Action"]["Type"].get<std::string>();
            QVERIFY2(performed.count(type) == 1, type.c_str());
        }
    }

    void configPath_data() {
        QTest::addColumn<bool>("setXdg");
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("expectedBelow");
        // HOME is a placeholder, replaced in the test. Qt Test fills this table before it calls
        // init(), so the environment with its home folder does not exist yet.
        QTest::newRow("xdg set") << true << u"/tmp/cfg"_s << u"/tmp/cfg"_s;
        // An empty variable counts as an unset one; taken literally it would put the file under
        // /deepin at the root.
        QTest::newRow("xdg empty") << true << QString() << u"HOME/.config"_s;
        QTest::newRow("xdg unset") << false << QString() << u"HOME/.config"_s;
    }

    void configPath() {
        QFETCH(bool, setXdg);
        QFETCH(QString, xdg);
        QFETCH(QString, expectedBelow);
        if (setXdg) {
            qputenv("XDG_CONFIG_HOME", xdg.toUtf8());
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        // For the last two rows HOME/.config becomes .config below the environment's home. The
        // first row does not contain the word and stays /tmp/cfg.
        expectedBelow.replace(u"HOME"_s, m_env->home());
        QCOMPARE(Paths::gestureConfigFile(), expectedBelow + u"/deepin/dde-daemon/gesture.json"_s);
    }

    // With both variables gone there is nothing to derive the file's path from. The apply must
    // then stop with the toast for a failed file, ask nothing and record no mark.
    void noPathWithoutHome() {
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("HOME");
        apply(*sample());
        QCOMPARE(m_toasts->toasts.size(), size_t(1));
        QCOMPARE(m_toasts->toasts.front().title, Localization::text(u"info.apply_failed.file"_s));
        QVERIFY(m_alert->questions.empty());
        QVERIFY(!m_configs->value().appliedSchemeId);
    }

    void applyWritesMarksAndAsks() {
        const QString path = gestureFile();
        const auto scheme = sample();
        apply(*scheme);
        QCOMPARE(readAll(path), SchemeApplyUtil::transGesturePropsToConfig(*scheme->gestures));
        QCOMPARE(storedMark(), std::optional<QString>(u"s"_s));
        QVERIFY(m_toasts->toasts.empty());
        QCOMPARE(m_alert->questions.size(), size_t(1));
        const FakeAlert::Question& question = m_alert->questions.front();
        QCOMPARE(question.title, Localization::text(u"info.apply_scheme.success"_s));
        QCOMPARE(question.text, Localization::text(u"info.apply_scheme.description"_s));
        QCOMPARE(question.positive, Localization::text(u"info.apply_scheme.logout_immediately"_s));
        QCOMPARE(question.negative, Localization::text(u"str.cancel"_s));

        // Applying another scheme replaces the content; one without bindings writes "[]".
        Scheme empty;
        empty.id = u"e"_s;
        apply(empty);
        QCOMPARE(readAll(path), QByteArray("[]"));
        QCOMPARE(storedMark(), std::optional<QString>(u"e"_s));
    }

    // On the gesture file's desktop the daemon does every binding: a plan the agent still has
    // from a desktop with a gesture service is emptied, or those gestures would act twice. An
    // empty plan, or none, is left as it is.
    void theFileDesktopEmptiesTheAgentsPlan() {
        AgentPlan left;
        // Swipe up with 5 fingers is also bound in sample(), so this is the very case where the
        // agent and the daemon would both answer one gesture.
        left.bindings = {{Gesture::swipe, GestureDirection::up, 5, GestureType::commandline,
                          u"notify-send hi"_s}};
        left.write(AgentPlan::path());
        QCOMPARE(SchemeApplyUtil::writeAndMark(*sample(), *m_configs).status,
                 SchemeApplyUtil::Outcome::Status::applied);
        QVERIFY(AgentPlan::read(AgentPlan::path()).bindings.empty());
        // With no plan on disk, applying must not create an empty one either, which the check
        // after the next apply shows.
        QVERIFY(QFile::remove(AgentPlan::path()));
        QCOMPARE(SchemeApplyUtil::writeAndMark(*Scheme::systemDefault(), *m_configs).status,
                 SchemeApplyUtil::Outcome::Status::applied);
        QVERIFY(!QFile::exists(AgentPlan::path()));

        // When it cannot be emptied, nothing is applied.
        left.write(AgentPlan::path());
        {
            // The lock lasts until the end of this block. Locking the folder is what matters,
            // since replacing a file needs write access to the folder that holds it.
            ReadOnlyFolder locked(QFileInfo(AgentPlan::path()).path());
            QVERIFY2(locked.isReadOnly(), qPrintable(locked.error()));
            const SchemeApplyUtil::Outcome outcome =
                SchemeApplyUtil::writeAndMark(*sample(), *m_configs);
            QCOMPARE(outcome.status, SchemeApplyUtil::Outcome::Status::fileFailed);
            // The nil id is left from the system default applied above; the mark of the refused
            // scheme, "s", must not have replaced it.
            QCOMPARE(storedMark(), std::optional<QString>(Uuid::nil));
        }
        // The plan is whole after the failure, neither emptied nor cut short.
        QCOMPARE(AgentPlan::read(AgentPlan::path()).bindings, left.bindings);
    }

    // The system default is expressed by having no gesture file at all, which differs from a file
    // holding "[]". Its mark is the nil id, not an absent one. Applying it where there is no file
    // succeeds and leaves no folders behind; where there is one, the file goes and no question
    // about logging out follows.
    void systemDefaultDeletesTheFile() {
        const QString path = gestureFile();
        apply(*Scheme::systemDefault());
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QDir(m_env->configHome() + u"/deepin"_s).exists());
        QCOMPARE(storedMark(), std::optional<QString>(Uuid::nil));
        apply(*sample());
        QVERIFY(QFile::exists(path));
        // Drops the question raised by sample(), so that the empty list below speaks for the
        // system default alone.
        m_alert->questions.clear();
        apply(*Scheme::systemDefault());
        QVERIFY(!QFile::exists(path));
        QVERIFY(m_alert->questions.empty());
        QCOMPARE(storedMark(), std::optional<QString>(Uuid::nil));
    }

    // The desktop performs a shortcut by handing it to a shell, so a shortcut that is more than
    // key names never reaches the file.
    void unsafeShortcutsAreRefused_data() {
        // The accepted commands consist of letters, digits, underscores and plus signs, or are
        // empty. Each refused one has at least one other character that means something to a
        // shell: a separator, a quote, a substitution, a space or a line break.
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("applied");
        for (const QString& accepted :
             {QString(), u"Control_L+Alt_L+t"_s, u"Super_L+KP_1"_s, u"XF86AudioMute"_s}) {
            QTest::addRow("accepted %s", qPrintable(accepted)) << accepted << true;
        }
        for (const QString& refused : {u"a; touch X"_s, u"$(id)"_s, u"`id`"_s, u"a b"_s, u"a|b"_s,
                                       u"a&&b"_s, u"a\nb"_s, u"a'b"_s}) {
            QTest::addRow("refused %s", qPrintable(refused)) << refused << false;
        }
    }

    void unsafeShortcutsAreRefused() {
        QFETCH(QString, command);
        QFETCH(bool, applied);
        // A scheme already applied, which must stay the applied one.
        apply(*sample());
        m_alert->questions.clear();
        const QByteArray before = readAll(gestureFile());

        auto scheme =
            Scheme::parse(QByteArray(R"({"id":"x","gestures":[{"gesture":"tap",)"
                                     R"("direction":"none","fingers":3,"type":"shortcut"}]})"));
        // Set on the parsed object instead of in the JSON text, where the line break would first
        // have to be escaped.
        scheme->gestures->front()->command = command;
        apply(*scheme);
        if (applied) {
            QVERIFY(m_toasts->toasts.empty());
            QCOMPARE(m_alert->questions.size(), size_t(1));
            QCOMPARE(storedMark(), std::optional<QString>(u"x"_s));
            return;
        }
        // File and mark are checked together, because a refusal that kept one but changed the
        // other would leave a mark that no longer describes the file.
        QCOMPARE(readAll(gestureFile()), before);
        QCOMPARE(storedMark(), std::optional<QString>(u"s"_s));
        QVERIFY(m_alert->questions.empty());
        QCOMPARE(m_toasts->toasts.size(), size_t(1));
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::error);
        QCOMPARE(m_toasts->toasts.front().title,
                 Localization::text(u"info.apply_failed.unsafe_shortcut.title"_s));
        // It names the binding, with the command as it stands.
        QVERIFY(m_toasts->toasts.front().description->contains(command));
    }

    // What validating refuses is never written, by the window or the tool, on either desktop:
    // the file, the mark and its digest stay, and the window names the reasons, the first few.
    void invalidSchemesAreRefused_data() {
        QTest::addColumn<QByteArray>("gestures");
        QTest::addColumn<qsizetype>("problems");
        QTest::addColumn<QString>("reason");
        QByteArray many = "[";
        // Builds 5,000 copies of one binding, with a comma before each but the first. They share
        // the slot of a tap with three fingers, so the scheme is both very long and full of
        // duplicates.
        for (int i = 0; i < 5000; ++i) {
            many += QByteArray(i ? "," : "") +
                    R"({"gesture":"tap","direction":"none","fingers":3,"type":"built_in"})";
        }
        many += "]";
        QTest::newRow("5,000 bindings")
            << many << qsizetype(5000) << u"info.apply_failed.invalid.duplicate"_s;
        // The two bindings differ in type but share gesture, direction and fingers, and that makes
        // them duplicates. The pair counts as one problem, not two.
        QTest::newRow("duplicate slots")
            << QByteArray(R"([{"gesture":"swipe","direction":"up","fingers":4,"type":"built_in"},)"
                          R"({"gesture":"swipe","direction":"up","fingers":4,"type":"shortcut",)"
                          R"("command":"Super_L"}])")
            << qsizetype(1) << u"info.apply_failed.invalid.duplicate"_s;
        // Well-formed JSON with known names, refused for its number alone: a tap with two fingers
        // is no slot a scheme may bind.
        QTest::newRow("finger count")
            << QByteArray(R"([{"gesture":"tap","direction":"none","fingers":2,"type":"built_in"}])")
            << qsizetype(1) << u"info.apply_failed.invalid.impossible"_s;
    }

    void invalidSchemesAreRefused() {
        QFETCH(QByteArray, gestures);
        QFETCH(qsizetype, problems);
        QFETCH(QString, reason);
        // The starting state is made without the flow, so no toast or question exists yet and the
        // counts further down can be exact.
        QCOMPARE(SchemeApplyUtil::writeAndMark(*sample(), *m_configs).status,
                 SchemeApplyUtil::Outcome::Status::applied);
        const QByteArray before = readAll(gestureFile());
        const std::optional<QString> digest = m_configs->value().appliedSchemeDigest;
        // The digest is taken from a second, separately parsed sample(), so it has to depend on
        // the scheme's content and not on the object.
        QCOMPARE(digest, std::optional<QString>(SchemeApplyUtil::appliedDigest(*sample())));

        const std::shared_ptr<Scheme> scheme =
            Scheme::parse(R"({"id":"bad","gestures":)" + gestures + "}");
        // Called directly, the outcome carries the full list of problems; the shortening to a few
        // lines belongs to the message checked at the end.
        const SchemeApplyUtil::Outcome outcome = SchemeApplyUtil::writeAndMark(*scheme, *m_configs);
        QCOMPARE(outcome.status, SchemeApplyUtil::Outcome::Status::invalid);
        QCOMPARE(static_cast<qsizetype>(outcome.problems.size()), problems);
        QCOMPARE(readAll(gestureFile()), before);
        QCOMPARE(storedMark(), std::optional<QString>(u"s"_s));
        QCOMPARE(m_configs->value().appliedSchemeDigest, digest);
        // The gesture service's side refuses it before looking at the desktop.
        QCOMPARE(SchemeApplyUtil::applyToService(*scheme, *m_configs, GestureService(), {}).status,
                 SchemeApplyUtil::Outcome::Status::invalid);
        QCOMPARE(storedMark(), std::optional<QString>(u"s"_s));
        // Without a file before, none is made.
        QVERIFY(QFile::remove(gestureFile()));
        QCOMPARE(SchemeApplyUtil::writeAndMark(*scheme, *m_configs).status,
                 SchemeApplyUtil::Outcome::Status::invalid);
        QVERIFY(!QFile::exists(gestureFile()));

        // Now the same refusal by way of the window, still with no gesture file on disk, so a file
        // found afterwards could only come from this apply.
        apply(*scheme);
        QVERIFY(!QFile::exists(gestureFile()));
        QVERIFY(m_alert->questions.empty());
        QCOMPARE(m_toasts->toasts.size(), size_t(1));
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::error);
        QCOMPARE(m_toasts->toasts.front().title,
                 Localization::text(u"info.apply_failed.invalid.title"_s));
        const QString description = *m_toasts->toasts.front().description;
        // The last binding is one that a message must name in each row: the second of the pair,
        // the single tap, and in the long row any of 5,000 that read alike.
        const QString binding = SchemeApplyUtil::describeForUser(*scheme->gestures->back());
        QVERIFY2(description.contains(Localization::text(reason, {{u"binding"_s, binding}})),
                 qPrintable(description));
        // A few lines, however many problems there are.
        QVERIFY2(description.count(u'\n') <= SchemeValidator::summaryLength + 2,
                 qPrintable(description));
        // The closing line counts what the summary leaves out, here 5,000 less summaryLength. The
        // rows with a single problem have nothing left over and skip this check.
        if (problems > SchemeValidator::summaryLength + 1) {
            QVERIFY(description.contains(Localization::text(
                u"info.apply_failed.invalid.more"_s,
                {{u"count"_s, QString::number(problems - SchemeValidator::summaryLength)}})));
        }
    }

    // Broken folders: the file is written first and the mark recorded only then, so a failure
    // leaves the previous mark (and the previous file), and is said.
    void failuresKeepTheMarkAndAreSaid_data() {
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<bool>("fileChanged");
        QTest::addColumn<QString>("toast");
        QTest::newRow("a folder in place of the file")
            << u"folder-file"_s << false << u"info.apply_failed.file"_s;
        QTest::newRow("a file in place of the daemon's folder")
            << u"file-daemon"_s << false << u"info.apply_failed.file"_s;
        QTest::newRow("a file in place of the deepin folder")
            << u"file-deepin"_s << false << u"info.apply_failed.file"_s;
        QTest::newRow("read-only daemon folder")
            << u"readonly-daemon"_s << false << u"info.apply_failed.file"_s;
        // The one row where the gesture file does change: it is written before the mark, so
        // trouble with the preferences comes too late to hold it back.
        QTest::newRow("preferences cannot be written")
            << u"preferences"_s << true << u"info.apply_failed.mark"_s;
    }

    void failuresKeepTheMarkAndAreSaid() {
        QFETCH(QString, breakage);
        QFETCH(bool, fileChanged);
        QFETCH(QString, toast);
        apply(*sample());
        m_alert->questions.clear();
        const QString deepin = m_env->configHome() + u"/deepin"_s;
        const QString daemon = deepin + u"/dde-daemon"_s;
        // Held outside the branches because the folder must stay locked for both attempts below.
        // It is released when the test function returns, before cleanup() removes the folders.
        std::optional<ReadOnlyFolder> readOnly;
        if (breakage == u"folder-file"_s) {
            QVERIFY(QFile::remove(gestureFile()));
            // The folder gets a child so that it is not empty; an empty one could be removed to
            // make room for the file.
            QVERIFY(QDir().mkpath(gestureFile() + u"/inside"_s));
        } else if (breakage == u"file-daemon"_s || breakage == u"file-deepin"_s) {
            // With a plain file at this level, the folders below it cannot be created, so the
            // write fails before there is a gesture file to open.
            const QString blocked = breakage == u"file-daemon"_s ? daemon : deepin;
            QVERIFY(QDir(blocked).removeRecursively());
            QVERIFY(writeFile(blocked, "not a folder"));
        } else if (breakage == u"readonly-daemon"_s) {
            readOnly.emplace(daemon);
            // Permission bits do not stop the superuser, so the lock needs another means there.
            // Only that case is skipped; a lock that fails for another reason fails the test.
            if (!readOnly->isReadOnly() && readOnly->needsMountNamespace()) {
                QSKIP(qPrintable(u"the superuser needs a mount namespace here: "_s +
                                 readOnly->error()));
            }
            QVERIFY2(readOnly->isReadOnly(), qPrintable(readOnly->error()));
        } else {
            // The preference file cannot be replaced when a folder stands in its place.
            const QString preferences = H::instance().sp().fileName();
            QVERIFY(QFile::remove(preferences));
            QVERIFY(QDir().mkpath(preferences + u"/inside"_s));
        }
        // Read after the breakage, not before it: with the read-only folder this is the content of
        // sample(), in the rows where the file is gone it is empty.
        const QByteArray before = readAll(gestureFile());

        Scheme other;
        other.id = u"other"_s;
        // An empty list would be written as "[]", which differs from both possible values of
        // before, so even a write that was then reported as failed would be noticed.
        other.gestures = std::make_shared<GesturePropList>();
        const SchemeApplyUtil::Outcome outcome = SchemeApplyUtil::writeAndMark(other, *m_configs);
        QCOMPARE(outcome.status, fileChanged ? SchemeApplyUtil::Outcome::Status::markFailed
                                             : SchemeApplyUtil::Outcome::Status::fileFailed);
        QVERIFY(!outcome.detail.isEmpty());
        if (fileChanged) {
            // The desktop has the new file; the preferences could not take the mark.
            QCOMPARE(readAll(gestureFile()), QByteArray("[]"));
        } else {
            QCOMPARE(readAll(gestureFile()), before);
            // The value in memory and the one on disk are checked apart, since a mark set in
            // memory ahead of a failed write would be right in only one of them.
            QCOMPARE(m_configs->value().appliedSchemeId, std::optional<QString>(u"s"_s));
            QCOMPARE(storedMark(), std::optional<QString>(u"s"_s));
        }

        // Through the window's path the same failure is a toast, and only a written file is
        // followed by the question about logging out.
        apply(other);
        QCOMPARE(m_toasts->toasts.size(), size_t(1));
        QCOMPARE(m_toasts->toasts.front().title, Localization::text(toast));
        // When just the mark failed, the user gets both the toast and the question, because the
        // desktop's file is new and takes effect after logging in again.
        QCOMPARE(m_alert->questions.size(), fileChanged ? size_t(1) : size_t(0));
    }

    // Something that stands at the path but cannot be deleted must not be mistaken for a file that
    // is already gone. The status is fileFailed, the mark stays "s", and the folder is left where
    // it is.
    void systemDefaultThatCannotDeleteKeepsTheMark() {
        apply(*sample());
        QVERIFY(QFile::remove(gestureFile()));
        QVERIFY(QDir().mkpath(gestureFile() + u"/inside"_s));
        const SchemeApplyUtil::Outcome outcome =
            SchemeApplyUtil::writeAndMark(*Scheme::systemDefault(), *m_configs);
        QCOMPARE(outcome.status, SchemeApplyUtil::Outcome::Status::fileFailed);
        QCOMPARE(storedMark(), std::optional<QString>(u"s"_s));
        QVERIFY(QFileInfo(gestureFile()).isDir());
    }

    void leftoversOfInterruptedWritesAreRemoved() {
        apply(*sample());
        // The names separate the two conditions for removal. The first two share a form, a dot and
        // six characters, and differ only in age; the third is as old as the first but has a
        // different ending.
        const QString old = gestureFile() + u".Ab12Cd"_s;
        const QString fresh = gestureFile() + u".Ef34Gh"_s;
        const QString unrelated = gestureFile() + u".bak"_s;
        for (const QString& path : {old, fresh, unrelated}) {
            QVERIFY(writeFile(path, "[ partial"));
        }
        // Ten seconds past the limit, so that the file is clearly too old, whatever the rounding
        // of its timestamp.
        setAge(old, FileIo::leftoverAgeSeconds + 10);
        setAge(unrelated, FileIo::leftoverAgeSeconds + 10);
        // The cleaning is part of an ordinary apply, so applying the same scheme again is enough
        // to set it off.
        apply(*sample());
        QVERIFY(!QFile::exists(old));
        // One being written right now by another process, and files that are no leftovers,
        // stay.
        QVERIFY(QFile::exists(fresh));
        QVERIFY(QFile::exists(unrelated));
    }

    void logoutOnlyOnThePositiveAnswer() {
        FakeSessionManager manager;
        QVERIFY2(manager.publish(), "needs a session bus of its own");

        // Two applies leave two questions, one to be answered with no and one with yes; answering
        // takes a question off the list, as neutralAnswersDoNothing() shows.
        apply(*sample());
        apply(*sample());
        m_alert->answer(AlertButton::negative);
        // A ping sent after the answer arrives after anything the answer would have sent.
        QVERIFY(manager.settle());
        QCOMPARE(manager.logoutRequests, 0);
        QVERIFY(QFile::exists(Paths::gestureConfigFile())); // the file stays either way

        m_alert->answer(AlertButton::positive);
        // The request reaches the bus some time after the answer, hence the wait. Settling and
        // reading the count again then rules out a second request behind the first.
        QTRY_COMPARE(manager.logoutRequests, 1);
        QVERIFY(manager.settle());
        QCOMPARE(manager.logoutRequests, 1);
    }

    void neutralAnswersDoNothing() {
        apply(*sample());
        m_alert->answer(AlertButton::neutral); // must not throw or start anything
        // The question is used up by a neutral answer as well, so it cannot be answered a second
        // time.
        QVERIFY(m_alert->questions.empty());
    }
};

// Needs no display: the fakes stand in for the message box and the toasts, so a plain core
// application with an event loop is enough.
QTEST_GUILESS_MAIN(TestApplyScheme)
#include "tst_apply_scheme.moc"
