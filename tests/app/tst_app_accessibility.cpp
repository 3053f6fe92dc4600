#include "support/gesture_bus_peers.h"
#include "support/private_display.h"
#include "support/private_system_bus.h"
#include "support/test_environment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One accessible object as an AT-SPI client reads it.
struct Node {
    QList<int> path;
    QString role;
    QString name;
    QString description;
    QStringList states;
    QRect extents;

    bool isBelow(const Node& ancestor) const {
        return path.size() > ancestor.path.size() &&
               path.mid(0, ancestor.path.size()) == ancestor.path;
    }
};

QList<Node> parseTree(const QByteArray& output) {
    QList<Node> nodes;
    for (const QByteArray& line : output.split('\n')) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        Node node;
        for (const QJsonValue& index : object[u"path"_s].toArray()) {
            node.path.append(index.toInt());
        }
        node.role = object[u"role"_s].toString();
        node.name = object[u"name"_s].toString();
        node.description = object[u"description"_s].toString();
        for (const QJsonValue& state : object[u"states"_s].toArray()) {
            node.states.append(state.toString());
        }
        const QJsonArray extents = object[u"extents"_s].toArray();
        if (extents.size() == 4) {
            node.extents = QRect(extents[0].toInt(), extents[1].toInt(), extents[2].toInt(),
                                 extents[3].toInt());
        }
        nodes.append(node);
    }
    return nodes;
}

QString describe(const QList<Node>& nodes) {
    QStringList lines;
    for (const Node& node : nodes) {
        lines << QString(node.path.size() * 2, u' ') + node.role + u" \""_s + node.name + u"\" "_s +
                     QString::number(node.extents.x()) + u',' + QString::number(node.extents.y()) +
                     u' ' + QString::number(node.extents.width()) + u'x' +
                     QString::number(node.extents.height());
    }
    return lines.join(u'\n');
}

bool busHas(const QString& name) {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value();
}

} // namespace

// The window as a screen reader sees it: the real program on a private X server with the
// desktop's accessibility bus, read by an AT-SPI client in a process of its own.
class TestAppAccessibility : public QObject {
    Q_OBJECT

    PrivateDisplay m_xvfb;
    QProcess m_a11yBus;
    QString m_display;

    // The scheme "Work" (3 × swipe up: a command line, 3 × swipe down: a built-in), applied,
    // with the window in English and light.
    static void writeWorkScheme(const TestEnvironment& env) {
        {
            QSettings preferences(env.configHome() + u"/swipeloom/swipeloom.conf"_s,
                                  QSettings::IniFormat);
            preferences.setValue(u"BRIGHTNESS_MODE"_s, 1);
            preferences.setValue(u"locale"_s, u"en"_s);
            preferences.setValue(u"USER_LANGUAGE"_s, 1);
            preferences.setValue(u"APPLIED_SCHEME_ID"_s, u"6d1f2a3c-0000-1000-8000-000000000001"_s);
        }
        const QString schemes = env.dataHome() + u"/swipeloom/schemes"_s;
        QDir().mkpath(schemes);
        QFile scheme(schemes + u"/work.json"_s);
        QVERIFY(scheme.open(QIODevice::WriteOnly));
        scheme.write(R"({"id":"6d1f2a3c-0000-1000-8000-000000000001","name":"Work","gestures":[)"
                     R"({"gesture":"swipe","direction":"up","fingers":3,"type":"commandline",)"
                     R"("command":"ls -l","remark":"list"},)"
                     R"({"gesture":"swipe","direction":"down","fingers":3,"type":"built_in",)"
                     R"("command":"ShowWorkspace"}]})");
        scheme.close();
    }

    void startApp(QProcess& app, const QHash<QString, QString>& extra) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            environment.insert(it.key(), it.value());
        }
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(QStringLiteral(SWIPELOOM_APP_PATH), {});
        QVERIFY(app.waitForStarted());
    }

    static void stop(QProcess& app) {
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished();
        }
    }

    // The window's tree as an AT-SPI client in a process of its own reads it.
    static bool readTree(QList<Node>& nodes) {
        QProcess client;
        client.start(u"/usr/bin/python3"_s,
                     {QStringLiteral(SWIPELOOM_TEST_SOURCE_DIR) + u"/support/atspi_tree.py"_s,
                      u"swipeloom"_s, u"30"_s});
        if (!client.waitForFinished(60000) || client.exitCode() != 0) {
            qWarning("%s", client.readAllStandardError().constData());
            return false;
        }
        nodes = parseTree(client.readAllStandardOutput());
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        const QString launcher = u"/usr/libexec/at-spi-bus-launcher"_s;
        if (!PrivateDisplay::available() || !QFile::exists(launcher)) {
            QSKIP("needs Xvfb and at-spi2-core (scripts/install-deps.sh installs them)");
        }
        QProcess probe;
        probe.start(u"/usr/bin/python3"_s,
                    {u"-c"_s, u"import gi; gi.require_version('Atspi', '2.0'); "
                              u"from gi.repository import Atspi"_s});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
            QSKIP("needs python3-gi and gir1.2-atspi-2.0 (scripts/install-deps.sh installs them)");
        }
        QVERIFY(m_xvfb.start());
        m_display = m_xvfb.name();
        // The accessibility bus of this test's session; it starts the registry itself.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        m_a11yBus.setProcessEnvironment(environment);
        m_a11yBus.setProcessChannelMode(QProcess::ForwardedChannels);
        m_a11yBus.start(launcher, {u"--launch-immediately"_s});
        QVERIFY(m_a11yBus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(busHas(u"org.a11y.Bus"_s), 20000);
    }

    void cleanupTestCase() {
        m_a11yBus.terminate();
        m_a11yBus.waitForFinished();
        m_xvfb.stop();
    }

    // The row in edit mode hands its drop-downs and text fields to screen readers, inside the
    // table, named with their column and value; rows and cells report the part of the screen
    // they occupy, within the panel that shows them.
    void editingRowAndRowsAsAScreenReaderSeesThem() {
        TestEnvironment env;
        writeWorkScheme(env);
        QProcess app;
        startApp(app, {{u"SWIPELOOM_SCREENSHOT_EDIT_ROW"_s, u"0"_s}});
        const auto stopApp = qScopeGuard([&app] { stop(app); });
        if (QTest::currentTestFailed()) {
            return;
        }

        // Read the tree until the editing row is in it (the window fades in and opens the row
        // once the schemes are listed) and two reads in a row agree on where everything is: the
        // side panels slide open, and extents read while they move belong to no settled layout.
        QList<Node> nodes;
        QList<Node> table;
        QList<QRect> previousExtents;
        for (int attempt = 0; attempt < 40; ++attempt) {
            QVERIFY(readTree(nodes));
            table.clear();
            for (const Node& node : std::as_const(nodes)) {
                if (node.role == u"table"_s) {
                    table.append(node);
                }
            }
            bool editing = false;
            for (const Node& node : std::as_const(nodes)) {
                editing = editing || (!table.isEmpty() && node.isBelow(table.front()) &&
                                      node.role == u"combo box"_s);
            }
            QList<QRect> extents;
            for (const Node& node : std::as_const(nodes)) {
                extents.append(node.extents);
            }
            if (editing && extents == previousExtents) {
                break;
            }
            previousExtents = editing ? extents : QList<QRect>();
            QTest::qWait(500);
        }
        // The tree as read, kept for whoever looks into a failure.
        QDir().mkpath(QStringLiteral(SWIPELOOM_ARTIFACT_DIR));
        QFile dump(QStringLiteral(SWIPELOOM_ARTIFACT_DIR) + u"/accessibility-tree.txt"_s);
        if (dump.open(QIODevice::WriteOnly)) {
            dump.write(describe(nodes).toUtf8());
            dump.close();
        }
        QVERIFY2(table.size() == 1, qPrintable(describe(nodes)));
        const Node& bindings = table.front();

        QStringList comboBoxes;
        QStringList textFields;
        for (const Node& node : std::as_const(nodes)) {
            if (!node.isBelow(bindings)) {
                continue;
            }
            if (node.role == u"combo box"_s) {
                comboBoxes << node.name;
            } else if (node.role == u"text"_s || node.role == u"entry"_s) {
                textFields << node.name;
            }
            if (node.role == u"table cell"_s) {
                // A cell reports the part of the table it occupies on screen.
                QVERIFY2(node.extents.isEmpty() || bindings.extents.contains(node.extents),
                         qPrintable(describe({bindings, node})));
            }
        }
        QCOMPARE(comboBoxes, (QStringList{u"fingers: 3"_s, u"gesture: swipe"_s, u"direction: up"_s,
                                          u"type: commandline"_s}));
        QCOMPARE(textFields, (QStringList{u"command: ls -l"_s, u"remark: list"_s}));

        // The local manager's rows are as wide as the panel that shows them.
        const Node* list = nullptr;
        for (const Node& node : std::as_const(nodes)) {
            if (node.role == u"list"_s) {
                list = &node;
            }
        }
        QVERIFY2(list, qPrintable(describe(nodes)));
        int rows = 0;
        for (const Node& node : std::as_const(nodes)) {
            if (node.isBelow(*list) && node.role == u"list item"_s) {
                ++rows;
                QVERIFY2(list->extents.contains(node.extents), qPrintable(describe({*list, node})));
            }
        }
        QCOMPARE(rows, 2);
    }

    // The window as a screen reader first meets it: a frame, the keyboard in the list of
    // schemes, and every button on screen named once, for what it acts on.
    void windowFocusAndNamesAsAScreenReaderHearsThem() {
        TestEnvironment env;
        writeWorkScheme(env);
        QProcess app;
        startApp(app, {});
        const auto stopApp = qScopeGuard([&app] { stop(app); });
        if (QTest::currentTestFailed()) {
            return;
        }
        // The focus is in the list of schemes: on the list or on its current row.
        QList<Node> nodes;
        const auto focusedList = [&nodes]() -> const Node* {
            for (const Node& node : std::as_const(nodes)) {
                if (node.role != u"list"_s || node.name != u"Local scheme management"_s) {
                    continue;
                }
                for (const Node& inside : std::as_const(nodes)) {
                    if ((&inside == &node || inside.isBelow(node)) &&
                        inside.states.contains(u"focused"_s)) {
                        return &node;
                    }
                }
            }
            return nullptr;
        };
        for (int attempt = 0; attempt < 40; ++attempt) {
            QVERIFY(readTree(nodes));
            if (focusedList()) {
                break;
            }
            QTest::qWait(500);
        }
        QVERIFY2(focusedList(), qPrintable(describe(nodes)));
        QVERIFY(nodes.size() > 1);
        QCOMPARE(nodes.at(1).role, u"frame"_s);
        QCOMPARE(nodes.at(1).name, u"Swipeloom"_s);

        QStringList buttons;
        for (const Node& node : std::as_const(nodes)) {
            if (node.role == u"push button"_s && node.states.contains(u"showing"_s) &&
                !node.extents.isEmpty()) {
                QVERIFY2(!node.name.isEmpty(), qPrintable(describe({node})));
                QVERIFY2(!buttons.contains(node.name), qPrintable(u"twice: "_s + node.name));
                buttons << node.name;
            }
        }
        for (const QString& name : {u"Add a scheme"_s, u"Delete the scheme"_s,
                                    u"Add a gesture binding"_s, u"Delete the gesture binding"_s}) {
            QVERIFY2(buttons.contains(name), qPrintable(buttons.join(u", "_s)));
        }
    }

    // The live test as a screen reader hears it: a gesture the desktop's recogniser announces on
    // the system bus is named in a label under the table, with the row that would fire.
    void gestureHeardIsNamedToScreenReaders() {
        PrivateSystemBus systemBus;
        QVERIFY(systemBus.start());
        BusPeer recogniser(systemBus.address(), u"recogniser"_s);
        QVERIFY(recogniser.own(GestureEvents::deepinService));
        TestEnvironment env;
        writeWorkScheme(env);
        QProcess app;
        startApp(app, {{u"DBUS_SYSTEM_BUS_ADDRESS"_s, systemBus.address()}});
        const auto stopApp = qScopeGuard([&app] { stop(app); });
        if (QTest::currentTestFailed()) {
            return;
        }

        // Until the window shows the scheme and knows the recogniser, a gesture goes unseen: it
        // is made again before each read.
        const auto namedAfter = [&](const GestureEvent& gesture, const QString& expected) {
            QList<Node> nodes;
            for (int attempt = 0; attempt < 40; ++attempt) {
                recogniser.emitEvent(gesture);
                if (!readTree(nodes)) {
                    return false;
                }
                for (const Node& node : std::as_const(nodes)) {
                    if (node.name == expected) {
                        return node.role == u"label"_s;
                    }
                }
                QTest::qWait(500);
            }
            qWarning("%s", qPrintable(describe(nodes)));
            return false;
        };
        QVERIFY(
            namedAfter({u"swipe"_s, u"up"_s, 3}, u"Touchpad: 3 × swipe up, row 1 would fire"_s));
        QVERIFY(
            namedAfter({u"swipe"_s, u"left"_s, 4}, u"Touchpad: no binding for 4 × swipe left"_s));
    }
};

QTEST_GUILESS_MAIN(TestAppAccessibility)
#include "tst_app_accessibility.moc"
