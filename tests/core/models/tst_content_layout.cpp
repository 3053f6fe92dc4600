/*
 * Checks which side panels are open for a given window width, how the layout provider keeps and
 * announces that state, and how the scheme list's refresh key changes. Widths are passed as plain
 * numbers, so no window is needed. The layout's starting page depends on the access token in the
 * secret store of H::instance(), which the tests share. A test that writes a token must therefore
 * remove it again.
 */
#include "models/configs.h"
#include "models/content_layout.h"
#include "models/scheme_list_refresh_key.h"
#include "support/keyring.h"
#include "support/panel_widths.h"
#include "utils/helper.h"
#include "utils/secret_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Writing a token must never reach the keyring of a real desktop session: only a throw-away
// test session (temporary HOME) or no Secret Service at all is safe.
bool mayWriteSecrets() {
    // The home directory matters only when a service is running. With a temporary path of /tmp, a
    // home of /tmp/x passes and /home/x does not.
    return !Keyring::serviceRunning() || QDir::homePath().startsWith(QDir::tempPath());
}

} // namespace

// There is no init() here: each slot builds its own providers, and only the secret store carries
// over. The signed-out check stands before the slot that writes a token.
class TestContentLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows come from a shared helper and must supply the columns width, left and right, which
    // the test fetches by name.
    void preferredStatusFollowsTheWidth_data() { addPanelWidthRows(); }

    void preferredStatusFollowsTheWidth() {
        QFETCH(int, width);
        QFETCH(bool, left);
        QFETCH(bool, right);
        const PreferredPanelsStatus status = PreferredPanelsStatus::getPreferredPanelsStatus(width);
        QCOMPARE(status.localManagerPanelOpened, left);
        QCOMPARE(status.marketOrMePanelOpened, right);
    }

    void statusHasItsTextForm() {
        // At 1200 the left panel is preferred and the right one is not, so the text shows both
        // values of a flag.
        QCOMPARE(PreferredPanelsStatus::getPreferredPanelsStatus(1200).toString(),
                 u"PreferredPanelsStatus{localManagerPanelOpened: true, "
                 u"marketOrMePanelOpened: false}"_s);
    }

    void openPanelDependsOnTheWindowWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("panel");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        // The enum travels through the table as an int and is cast back just before openPanel.
        const int local = static_cast<int>(PanelType::local_manager);
        const int market = static_cast<int>(PanelType::market_or_me);
        // Both panels start open; below 1460 opening one closes the other.
        QTest::newRow("1200 right") << 1200 << market << false << true;
        QTest::newRow("1200 left") << 1200 << local << true << false;
        // 1459 and 1460 lie on either side of the limit, so a comparison that is off by one fails
        // one of these two rows.
        QTest::newRow("1459 right") << 1459 << market << false << true;
        QTest::newRow("1460 right") << 1460 << market << true << true;
        QTest::newRow("1600 right") << 1600 << market << true << true;
        QTest::newRow("1600 left") << 1600 << local << true << true;
    }

    void openPanelDependsOnTheWindowWidth() {
        QFETCH(int, width);
        QFETCH(int, panel);
        QFETCH(bool, left);
        QFETCH(bool, right);
        ContentLayoutProvider layout;
        // Starting with both open makes a closing visible: at 1200 opening the right panel must
        // turn the left from true to false, at 1460 it must stay true.
        layout.setProps({.localManagerOpened = true, .marketOrMeOpened = true});
        layout.openPanel(static_cast<PanelType>(panel), width);
        QCOMPARE(layout.value().localManagerOpened, std::optional<bool>(left));
        QCOMPARE(layout.value().marketOrMeOpened, std::optional<bool>(right));
    }

    void wideWindowLeavesTheOtherPanelAlone() {
        ContentLayoutProvider layout;
        // The counterpart to starting with both open: a wide window must not open the second panel
        // along with the requested one.
        layout.setProps({.localManagerOpened = false, .marketOrMeOpened = false});
        layout.openPanel(PanelType::market_or_me, 1600);
        QCOMPARE(layout.value().localManagerOpened, std::optional<bool>(false));
        QCOMPARE(layout.value().marketOrMeOpened, std::optional<bool>(true));
    }

    void setPropsNotifiesOnceAndOnlyOnChange() {
        ContentLayoutProvider layout;
        QSignalSpy spy(&layout, &ContentLayoutProvider::changed);
        // Three fields change from their starting state, but the call sends one signal.
        layout.setProps(
            {.localManagerOpened = true, .marketOrMeOpened = false, .currentIsMarket = false});
        QCOMPARE(spy.count(), 1);
        // An equal value and an empty argument are both no change, so the count stays at 1.
        layout.setProps({.localManagerOpened = true});
        layout.setProps({});
        QCOMPARE(spy.count(), 1);
        layout.setProps({.currentIsMarket = true});
        QCOMPARE(spy.count(), 2);
        // Fields left out of the last call keep what the first one set.
        QCOMPARE(layout.value().localManagerOpened, std::optional<bool>(true));
        QCOMPARE(layout.value().marketOrMeOpened, std::optional<bool>(false));
    }

    void signedOutStartsOnTheMarket() {
        SecretStore& secrets = H::instance().secretStore();
        // The starting page depends on the token, so a token already present would make the
        // expectation wrong.
        if (secrets.value(PreferenceKeys::userAccessToken)) {
            QSKIP("a token is loaded");
        }
        QCOMPARE(ContentLayoutProvider().value().currentIsMarket, std::optional<bool>(true));
        // Until something sets it, the panel's state is unset, which is neither open nor closed.
        QCOMPARE(ContentLayoutProvider().value().localManagerOpened, std::nullopt);
    }

    void signedInStartsOnTheAccount() {
        // Checked before the first write, since a token already stored could not be brought back
        // by the removal below.
        if (!mayWriteSecrets()) {
            QSKIP("would write into a real desktop keyring");
        }
        SecretStore& secrets = H::instance().secretStore();
        secrets.write(PreferenceKeys::userAccessToken, u"token"_s);
        // The results are kept and compared only at the end: a failing QCOMPARE leaves the
        // function at once and would skip the removal of the token.
        const std::optional<bool> signedIn = ContentLayoutProvider().value().currentIsMarket;
        // A token that exists but is empty has to count as signed out.
        secrets.write(PreferenceKeys::userAccessToken, QString());
        const std::optional<bool> emptyToken = ContentLayoutProvider().value().currentIsMarket;
        secrets.remove(PreferenceKeys::userAccessToken);
        QTRY_COMPARE(secrets.pendingOperations(), 0);
        QCOMPARE(signedIn, std::optional<bool>(false));
        QCOMPARE(emptyToken, std::optional<bool>(true));
    }

    void refreshKeyNotifiesOnlyForANewValue() {
        // The key starts as the current time in milliseconds. Two clock readings around the
        // construction give a range, because an exact value cannot be known.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        SchemeListRefreshKeyProvider key;
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(key.value().refreshKey >= before && key.value().refreshKey <= after);
        QSignalSpy spy(&key, &SchemeListRefreshKeyProvider::changed);
        key.setProps(key.value().refreshKey);
        QCOMPARE(spy.count(), 0);
        // 42 is far below the starting time, so a new value only has to differ, not grow.
        key.setProps(42);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(key.value().refreshKey, 42);
    }
};

QTEST_MAIN(TestContentLayout)
#include "tst_content_layout.moc"
