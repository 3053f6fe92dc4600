#include "support/agent_session.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

// Applying a scheme with the real command-line tool on Deepin 25 (see AgentSession): the desktop
// takes what its slots hold, the real gesture agent the rest, and the apply starts the agent
// through D-Bus activation.
class TestApplyAgent : public QObject {
    Q_OBJECT

    std::unique_ptr<AgentSession> m_session;

private Q_SLOTS:
    void initTestCase() {
        if (!PrivateDisplay::available()) {
            QSKIP("Xvfb is not installed (scripts/install-deps.sh installs it)");
        }
        m_session = std::make_unique<AgentSession>();
        m_session->start();
    }

    void cleanupTestCase() { m_session.reset(); }

    void eachBindingIsCarriedOutByWhoeverCan() {
        writeBeside();

        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"en_US.UTF-8"_s);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"apply"_s, u"Beside"_s, u"--yes"_s});
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray said = tool.readAllStandardOutput();
        const QByteArray complained = tool.readAllStandardError();
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 complained.constData());
        QVERIFY2(said.contains("agent: 5 × swipe up: "), said.constData());
        QVERIFY(said.contains("agent: 3 × pinch-in: Control_L+Alt_L+t\n"));
        QVERIFY(said.contains("agent: 3 × tap: "));
        QVERIFY(said.contains("agent: 4 × swipe down: Minimize\n"));
        QVERIFY2(!complained.contains("left out"), complained.constData());
        QVERIFY2(!complained.contains("No gesture recogniser"), complained.constData());
        // Started by the apply, through the bus's activation of the agent's name.
        QVERIFY2(said.contains("started the gesture agent\n"), said.constData());

        m_session->checkEachGestureDoesItsBinding();
    }

    // Without a recogniser on the system bus the agent hears nothing: applying says so instead
    // of letting its bindings look carried out.
    void applyingWhereNoRecogniserIsHeardSaysSo() {
        writeBeside();
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_s, u"en_US.UTF-8"_s);
        environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s,
                           u"unix:path="_s + QDir::temp().filePath(u"no-system-bus-here"_s));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(SWIPELOOM_CLI_PATH), {u"apply"_s, u"Beside"_s, u"--yes"_s});
        QVERIFY(tool.waitForFinished(60000));
        const QByteArray complained = tool.readAllStandardError();
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 complained.constData());
        QVERIFY2(complained.contains("No gesture recogniser answers on the system bus here: the "
                                     "gesture agent cannot hear gestures, so its 4 bindings do "
                                     "nothing until one does"),
                 complained.constData());
    }

private:
    // The scheme "Beside" of the session's bindings, as a local scheme.
    void writeBeside() {
        const QString schemes =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
            u"/swipeloom/schemes"_s;
        QVERIFY(QDir().mkpath(schemes));
        FileIo::writeAtomically(
            schemes + u"/beside.json"_s,
            (uR"({"id":"44444444-4444-1444-8444-444444444444","name":"Beside","gestures":)"_s +
             m_session->gesturesJson() + u'}')
                .toUtf8());
    }
};

QTEST_GUILESS_MAIN(TestApplyAgent)
#include "tst_apply_agent.moc"
