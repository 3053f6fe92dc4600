/*
 * Plays the touchpad recogniser on a private D-Bus system bus and checks what the gesture editor
 * makes of its signals: the text line, the selected row and the accessible name. One bus serves
 * the whole run, while the environment, the recogniser and the panel are rebuilt around each test.
 * A test may only emit once init() has seen the editor's event source resolve the recogniser's
 * owner. Signals arrive asynchronously, so tests poll for the visible effect first and then check
 * what must have stayed unchanged.
 */
#include "models/gesture_bindings_model.h"
#include "pages/gesture_editor.h"
#include "utils/gesture_event_source.h"
#include "utils/localization.h"

#include "support/editor_panel.h"
#include "support/gesture_bus_peers.h"
#include "support/gui_test_environment.h"
#include "support/private_system_bus.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Col = GestureBindingsModel::Column;

const QString schemeId = u"6d1f2a3c-0000-1000-8000-0000000000a1"_s;

} // namespace

// The editor's live test: the desktop's recogniser (on a private system bus) announces a gesture,
// the editor names it under the table and selects the row that would fire. Nothing runs.
class TestGestureEditorLive : public QObject {
    Q_OBJECT

    PrivateSystemBus m_systemBus;
    std::unique_ptr<GuiTestEnvironment> m_env;
    std::unique_ptr<BusPeer> m_recogniser;
    std::unique_ptr<EditorPanel> m_panel;
    // Not reset between tests, so peer names keep counting up (peer1, peer2, ...) and none is used
    // twice in a run.
    int m_peers = 0;

    // A new peer is just another connection on the bus. Only the one that init() lets own the
    // recogniser's service name counts as the recogniser; the others serve as foreign senders.
    std::unique_ptr<BusPeer> peer() {
        return std::make_unique<BusPeer>(m_systemBus.address(),
                                         u"peer"_s + QString::number(++m_peers));
    }

    // Null if the editor has no such child; init() checks this once, so the tests dereference it
    // directly.
    GestureEventSource* source() const { return m_panel->editor.findChild<GestureEventSource*>(); }

    QLabel* line() const { return m_panel->editor.liveGestureLine(); }

    // What screen readers read for the line.
    QString spokenName() const {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(line());
        return iface ? iface->text(QAccessible::Name) : QString();
    }

    // What the tap row's command line would leave, had it run.
    QString ranTrace() const { return m_env->root() + u"/ran"_s; }

    // The row whose remark is the given one.
    int rowOf(const QString& remark) const {
        // Rows are looked up by remark so that no test depends on the table's order. A missing
        // remark gives -1, which bound() would print as "row 0", so the comparison fails.
        for (int row = 0; row < m_panel->rows(); ++row) {
            if (m_panel->cell(row, Col::remark) == remark) {
                return row;
            }
        }
        return -1;
    }

    // Empty when no row is selected. A row being edited has a state of its own and does not count
    // as selected.
    QString selectedRemark() const {
        for (int row = 0; row < m_panel->rows(); ++row) {
            if (m_panel->editor.rowState(row) == GestureEditor::RowState::selected) {
                return m_panel->cell(row, Col::remark);
            }
        }
        return QString();
    }

    // Takes a zero-based row and shows it one-based: "3 × swipe up" with row 0 gives "Touchpad: 3
    // × swipe up, row 1 would fire".
    static QString bound(const QString& gesture, int row) {
        return u"Touchpad: "_s + gesture + u", row "_s + QString::number(row + 1) +
               u" would fire"_s;
    }

private Q_SLOTS:
    void initTestCase() {
        // Must come before any editor exists: QtDBus opens its shared system bus connection once
        // per process, so a later change of address would go unnoticed.
        QVERIFY(m_systemBus.start());
        // Read when the editor first asks for the system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus.address().toUtf8());
    }

    void init() {
        m_env = std::make_unique<GuiTestEnvironment>();
        m_recogniser = peer();
        QVERIFY(m_recogniser->own(GestureEvents::deepinService));
        // The adjacent literals are joined before arg() runs, so %1 in the tap row becomes the
        // ranTrace() path. Running that row would create the file, which makes its absence proof
        // that nothing ran.
        const QString path = EditorPanel::writeScheme(
            schemeId, u"Live"_s,
            uR"([{"gesture": "swipe", "direction": "up", "fingers": 3, "type": "built_in", )"
            uR"("command": "ShowWorkspace", "remark": "three up"},)"
            uR"({"gesture": "tap", "direction": "none", "fingers": 4, "type": "commandline", )"
            uR"("command": "touch %1", "remark": "four tap"},)"
            uR"({"gesture": "pinch", "direction": "in", "fingers": 5, "type": "shortcut", )"
            uR"("command": "ctrl+w", "remark": "five in"}])"_s.arg(ranTrace()));
        m_panel = std::make_unique<EditorPanel>();
        QVERIFY(m_panel->waitUntilReady());
        m_panel->open(path);
        EditorPanel::settle();
        QCOMPARE(m_panel->rows(), 3);
        QVERIFY(source());
        // A gesture counts once the editor knows who the recogniser is.
        QTRY_COMPARE(source()->recognisers().front().owner, m_recogniser->uniqueName());
    }

    void cleanup() {
        // The panel goes first, while the recogniser and the environment it was built on still
        // exist.
        m_panel.reset();
        m_recogniser.reset();
        m_env.reset();
    }

    // Each case matches one row of the scheme from init(). The shown text leaves out the direction
    // "none" and joins a pinch to its direction with a hyphen.
    void gestureNamesTheRowThatWouldFire_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("fingers");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("remark");
        QTest::newRow("swipe") << u"swipe"_s << u"up"_s << 3 << u"3 × swipe up"_s << u"three up"_s;
        QTest::newRow("tap") << u"tap"_s << u"none"_s << 4 << u"4 × tap"_s << u"four tap"_s;
        QTest::newRow("pinch") << u"pinch"_s << u"in"_s << 5 << u"5 × pinch-in"_s << u"five in"_s;
    }

    void gestureNamesTheRowThatWouldFire() {
        QFETCH(QString, name);
        QFETCH(QString, direction);
        QFETCH(int, fingers);
        QFETCH(QString, shown);
        QFETCH(QString, remark);
        // Starting with a hidden line and no selection ties everything checked below to the
        // emitted gesture.
        QVERIFY(line()->isHidden());
        QCOMPARE(selectedRemark(), QString());

        m_recogniser->emitEvent({name, direction, fingers});
        const QString expected = bound(shown, rowOf(remark));
        QTRY_COMPARE(line()->text(), expected);
        QVERIFY(line()->isVisible());
        QCOMPARE(spokenName(), expected);
        QTRY_COMPARE(selectedRemark(), remark);
        // Only named: the command line of the tap row never ran.
        QVERIFY(!QFile::exists(ranTrace()));
    }

    void openEditIsLeftAlone() {
        const int editing = rowOf(u"four tap"_s);
        // The first tap selects the row, the second opens it for editing.
        m_panel->tapRow(editing);
        m_panel->tapRow(editing);
        QCOMPARE(m_panel->editor.rowState(editing), GestureEditor::RowState::editing);
        m_recogniser->emitEvent({u"swipe"_s, u"up"_s, 3});
        QTRY_COMPARE(line()->text(), bound(u"3 × swipe up"_s, rowOf(u"three up"_s)));
        QCOMPARE(m_panel->editor.rowState(editing), GestureEditor::RowState::editing);
        // The bound row is named in the line but not selected, since that would take the selection
        // away from the open edit.
        QCOMPARE(m_panel->editor.rowState(rowOf(u"three up"_s)), GestureEditor::RowState::normal);
    }

    void unboundGestureIsSaidToHaveNoBinding() {
        m_panel->tapRow(rowOf(u"four tap"_s));
        QCOMPARE(selectedRemark(), u"four tap"_s);
        // Differs from the bound "three up" gesture in direction alone, so name and finger count
        // are not enough for a match.
        m_recogniser->emitEvent({u"swipe"_s, u"left"_s, 3});
        QTRY_COMPARE(line()->text(), u"Touchpad: no binding for 3 × swipe left"_s);
        QCOMPARE(spokenName(), line()->text());
        // The selection is the user's still.
        QCOMPARE(selectedRemark(), u"four tap"_s);
    }

    void lineFollowsTheLanguage() {
        m_recogniser->emitEvent({u"swipe"_s, u"up"_s, 3});
        QTRY_COMPARE(line()->text(), bound(u"3 × swipe up"_s, rowOf(u"three up"_s)));
        // No gesture follows the switch, so the new text has to come from the editor wording the
        // last one again.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QTRY_COMPARE(line()->text(), u"触控板：3 × 划 向上，将触发第 "_s +
                                         QString::number(rowOf(u"three up"_s) + 1) + u" 行"_s);
    }

    // Signals that are not the recogniser's touchpad gestures change nothing; a gesture the
    // recogniser sends after them shows that they were handled.
    void othersAreIgnored_data() {
        // The forged case uses a gesture that is bound, so accepting it would select "three up".
        // The touchscreen case comes from the real recogniser and differs by its name.
        QTest::addColumn<bool>("forged");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("direction");
        QTest::newRow("forged sender") << true << u"swipe"_s << u"up"_s;
        QTest::newRow("touchscreen") << false << u"touch up"_s << u"up"_s;
    }

    void othersAreIgnored() {
        QFETCH(bool, forged);
        QFETCH(QString, name);
        QFETCH(QString, direction);
        auto forger = peer();
        (forged ? *forger : *m_recogniser).emitEvent({name, direction, 3});
        if (forged) {
            // Nothing orders signals of two connections: the forged one is seen left out first.
            QTRY_COMPARE(source()->untrustedCount(), 1);
        }
        // Bound to no row, so it selects nothing itself and the empty selection below also speaks
        // for the earlier signal. In the touchscreen case both signals share one connection, whose
        // order D-Bus keeps.
        m_recogniser->emitEvent({u"pinch"_s, u"out"_s, 4});
        QTRY_COMPARE(line()->text(), u"Touchpad: no binding for 4 × pinch-out"_s);
        QCOMPARE(selectedRemark(), QString());
    }

    void withoutRecogniserNothingShows() {
        m_recogniser->leave();
        // Waits until the owner is seen as empty, so that the next signal is judged with no
        // recogniser present.
        QTRY_COMPARE(source()->recognisers().front().owner, QString());
        auto forger = peer();
        forger->emitEvent({u"swipe"_s, u"up"_s, 3});
        // Heard, and left out: the editor's source counted it as not the recogniser's.
        QTRY_COMPARE(source()->untrustedCount(), 1);
        // Checked only after the signal was counted; earlier, a hidden line could merely mean that
        // it had not arrived yet.
        QVERIFY(line()->isHidden());
        QCOMPARE(selectedRemark(), QString());
    }
};

QTEST_MAIN(TestGestureEditorLive)
#include "tst_gesture_editor_live.moc"
