// The market panel's controls for who made a scheme and what users do about it, driven against
// the real market server: the author and dates of an entry, the report button with its dialog,
// the account's display name, and an author stopping sharing and deleting an upload.

#include "http/market_lists.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/secret_store.h"
#include "utils/simple_throttle.h"
#include "widgets/dde_button.h"
#include "widgets/market.h"
#include "widgets/me.h"
#include "widgets/report_dialog.h"
#include "widgets/scheme_list_panel.h"

#include "support/fake_alert.h"
#include "support/fake_toasts.h"
#include "support/gui_test_environment.h"
#include "support/market_seed.h"
#include "support/market_server.h"
#include "support/market_side.h"

#include <QAccessible>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;
using market_side::settled;
using market_side::Side;
using market_side::waitMs;

// One market server and the accounts of Dora, the author, and Eve, who reports, last for the whole
// run, while the toasts, the alert, the stored token and the throttle are renewed before each
// test. A test seeds data over HTTP through MarketSeed, works the widgets of a Side, and then
// checks both the toasts and what the server holds. Schemes left by earlier tests stay in the
// database, so each test uploads its own and finds it by uuid.
class TstMarketCommunityPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;
    // Shared with Notificator, which receives the same object in init(); the copy kept here lets a
    // test read the recorded toasts and answer the questions.
    std::shared_ptr<FakeToasts> m_toasts;
    std::shared_ptr<FakeAlert> m_alert;
    MarketServerProcess m_market;
    // Built from m_market and declared after it, so it is destroyed first.
    std::unique_ptr<MarketSeed> m_seed;
    // The tokens that signUp returned, passed on as the credentials of later requests; an empty
    // one counts as a failed sign-up.
    QString m_dora;
    QString m_eve;
    // Never reset between tests, because the server keeps the earlier uploads and a repeated uuid
    // would meet an old one.
    int m_serial = 0;

    // Covers everything recorded since init(), so a contains() check passes however early in the
    // test the toast came. Steps within one test therefore wait for different titles.
    QStringList toastTitles() const {
        QStringList titles;
        for (const FakeToasts::Toast& toast : m_toasts->toasts) {
            titles << toast.title;
        }
        return titles;
    }

    // A new shared scheme of Dora's, its name unique to the test.
    QString shareOne(const QString& name) {
        const QString uuid = MarketSeed::uuidOf(3, ++m_serial);
        // Any status but 204 gives an empty string, which callers have to check before they use
        // the uuid.
        return m_seed->upload(m_dora, uuid, name, u"# "_s + name, true) == 204 ? uuid : QString();
    }

    QString displayNameOf(const QString& token) {
        // Asks the server rather than the widget, so a test can tell a saved name from one merely
        // typed. A body that isn't a JSON object, or lacks the key, yields an empty string.
        const MarketSeed::Answer answer = m_seed->get(u"/auth/display-name"_s, token);
        return QJsonDocument::fromJson(answer.body).object().value(u"displayName"_s).toString();
    }

    // Selects the entry in the market side's list (typing its name into the search field).
    static bool selectInMarket(MarketWidget* market, const QString& uuid, const QString& name) {
        market->searchField()->setText(name);
        // The wait runs the event loop, which lets the search and its network reply arrive.
        // Selecting before the row exists would have nothing to select.
        if (!QTest::qWaitFor([&] { return market->model()->rowOfUuid(uuid) >= 0; }, waitMs)) {
            return false;
        }
        market->model()->setSelectedUuid(uuid);
        return market->model()->selected() != nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<GuiTestEnvironment>(
            GuiTestEnvironment::Options{.locale = std::nullopt, .theme = std::nullopt});
        // A failed check returns at once, so nothing is seeded without a server, and Qt Test then
        // runs none of the tests.
        QVERIFY2(m_market.start(), qPrintable(m_market.error()));
        m_seed = std::make_unique<MarketSeed>(m_market);
        m_dora = m_seed->signUp(u"dora@example.org"_s, u"dora-secret"_s);
        m_eve = m_seed->signUp(u"eve@example.org"_s, u"eve-secret"_s);
        QVERIFY(!m_dora.isEmpty() && !m_eve.isEmpty());
        // Two tests lean on this name: the preview expects it in the byline, and the account panel
        // expects it to be taken.
        QCOMPARE(m_seed
                     ->post(u"/auth/display-name"_s,
                            QByteArrayLiteral("{\"displayName\":\"Dora Explorer\"}"), m_dora)
                     .status,
                 204);
    }

    void cleanupTestCase() { QVERIFY2(m_market.stop(), qPrintable(m_market.log())); }

    void init() {
        // Some tests switch to Chinese, and a failed check leaves a test early, so the language is
        // set back here rather than at the end of those tests.
        Localization::instance().setLocale(SupportedLocale::en);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
        // A token left in the store by an earlier Side would otherwise carry its account into the
        // next test.
        H::instance().secretStore().remove(PreferenceKeys::userAccessToken);
        // Throttle state outlives a test; without the reset, clicks in one test could hold back
        // those in the next.
        SimpleThrottle::reset();
    }

    void cleanup() {
        // Qt Test calls this after a failed test too, so the fakes are detached in either case.
        Notificator::setToastImpl(nullptr);
        Notificator::setAlertImpl(nullptr);
    }

    // The preview names the author and when the scheme was shared.
    void previewShowsAuthorAndDates() {
        const QString uuid = shareOne(u"Byline scheme"_s);
        QVERIFY(!uuid.isEmpty());
        // Eve is signed in, not Dora, so the byline is checked as another account sees it.
        Side side(m_market.url(), m_eve, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        QVERIFY(selectInMarket(market, uuid, u"Byline scheme"_s));
        QLabel* byline = market->panel()->byline();
        QTRY_VERIFY(byline->isVisible());
        // Only the start is compared, since the date that follows depends on the day of the run.
        QVERIFY2(byline->text().startsWith(u"By Dora Explorer · shared "_s),
                 qPrintable(byline->text()));
        QCOMPARE(byline->accessibleName(), byline->text());
        // The author's name is free text from another account. Under QLabel's default automatic
        // format, a name with tags in it could be drawn as rich text.
        QCOMPARE(byline->textFormat(), Qt::PlainText);
        // Screen readers hear the author with the row.
        const QModelIndex row = market->model()->index(market->model()->rowOfUuid(uuid));
        QVERIFY2(row.data(Qt::AccessibleTextRole).toString().contains(u", by Dora Explorer"_s),
                 qPrintable(row.data(Qt::AccessibleTextRole).toString()));
        QCOMPARE(row.data(SchemeListModel::AuthorRole).toString(), u"Dora Explorer"_s);
        // The panel stays open with the same entry selected, so the byline has to be translated
        // again in place.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QTRY_VERIFY(byline->text().startsWith(u"作者 Dora Explorer"_s));
    }

    // A report from the preview: the dialog's send stays dimmed until a reason (and, for
    // "something else", a line) is given; the market takes it once and says so the second time.
    void reportFromThePreview() {
        const QString uuid = shareOne(u"Reported scheme"_s);
        QVERIFY(!uuid.isEmpty());
        {
            // An empty token means signed out. The inner block destroys this Side before Eve's is
            // made.
            Side signedOut(m_market.url(), QString(), true);
            MarketWidget* market = signedOut.panel.marketWidget();
            QVERIFY(settled(market->model()));
            // An entry is selected already, which shows that the dimmed button comes from being
            // signed out and not from an empty selection.
            QVERIFY(market->model()->selected());
            QVERIFY(!market->reportButton()->isEnabled());
        }
        Side side(m_market.url(), m_eve, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        QVERIFY(selectInMarket(market, uuid, u"Reported scheme"_s));
        QTRY_VERIFY(market->reportButton()->isEnabled());
        market->reportButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(market->reportButton(), Qt::Key_Space);
        // reportDialog() is null while no dialog is open, so the pointer is tested before its
        // visibility.
        QTRY_VERIFY(market->reportDialog() && market->reportDialog()->isVisible());
        // Good only until this dialog closes; the later reports fetch the pointer again.
        ReportDialog* dialog = market->reportDialog();
        QVERIFY(!dialog->sendButton()->isEnabled());
        QRadioButton* other = dialog->reasonButton(ReportReason::other);
        QCOMPARE(other->accessibleName(), u"Something else"_s);
        other->click();
        QVERIFY(!dialog->sendButton()->isEnabled());
        QTest::keyClicks(dialog->textField(), u"Opens a shell on my machine"_s);
        QVERIFY(dialog->sendButton()->isEnabled());
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles().contains(u"Thank you: the report was taken"_s),
                                 waitMs);
        QTRY_VERIFY(!market->reportDialog());
        // The command reads the server's database, so this proves that the reporter, the reason,
        // the open state and the typed line were stored, beyond what the toast says.
        const MarketServerProcess::CommandResult shown = MarketServerProcess::run(
            {u"report"_s, u"show"_s, uuid, u"--database"_s, m_market.database()});
        QVERIFY2(shown.out.contains(u"eve@example.org\tother\topen"_s), qPrintable(shown.out));
        QVERIFY(shown.out.contains(u"Opens a shell on my machine"_s));

        // A second report of the same scheme: the market has it already.
        QTest::mouseClick(market->reportButton(), Qt::LeftButton);
        QTRY_VERIFY(market->reportDialog() && market->reportDialog()->isVisible());
        // Spam needs no line of text, so send is enabled at once. The reason also differs from the
        // first report's, which shows that the limit is one report per account and scheme,
        // whatever the reason.
        market->reportDialog()->reasonButton(ReportReason::spam)->click();
        QVERIFY(market->reportDialog()->sendButton()->isEnabled());
        QTest::mouseClick(market->reportDialog()->sendButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles().contains(u"You have reported this scheme already"_s),
                                 waitMs);

        // Cancel sends nothing.
        const qsizetype toasts = m_toasts->toasts.size();
        QTest::mouseClick(market->reportButton(), Qt::LeftButton);
        QTRY_VERIFY(market->reportDialog() && market->reportDialog()->isVisible());
        // With a reason chosen the report could be sent, so Escape is tried on a complete form
        // rather than an empty one.
        market->reportDialog()->reasonButton(ReportReason::harmful)->click();
        QTest::keyClick(market->reportDialog(), Qt::Key_Escape);
        QTRY_VERIFY(!market->reportDialog());
        QCOMPARE(qsizetype(m_toasts->toasts.size()), toasts);
    }

    void reportDialogIsNamed_data() {
        QTest::addColumn<SupportedLocale>("locale");
        QTest::addColumn<QString>("send");
        QTest::newRow("en") << SupportedLocale::en << u"Send report"_s;
        QTest::newRow("zh_CN") << SupportedLocale::zh_CN << u"发送举报"_s;
    }
    void reportDialogIsNamed() {
        QFETCH(SupportedLocale, locale);
        QFETCH(QString, send);
        Localization::instance().setLocale(locale);
        ReportDialog dialog;
        dialog.show();
        // Child widgets count as visible only once their window is shown, and the loop below would
        // otherwise pass without checking anything.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.sendButton()->text(), send);
        for (QWidget* widget : dialog.findChildren<QWidget*>()) {
            // Tests the Tab bit alone: StrongFocus includes it and is checked, while ClickFocus
            // lacks it and is passed over.
            if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus)) {
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
                QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                         qPrintable(widget->objectName()));
            }
        }
        // The reasons are reached with the keyboard alone.
        dialog.reasonButton(ReportReason::harmful)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dialog.reasonButton(ReportReason::harmful), Qt::Key_Space);
        QVERIFY(dialog.reasonButton(ReportReason::harmful)->isChecked());
        // In a group of radio buttons an arrow key moves the focus and the check together, so this
        // also fixes the order: misleading comes right after harmful.
        QTest::keyClick(dialog.reasonButton(ReportReason::harmful), Qt::Key_Down);
        QVERIFY(dialog.reasonButton(ReportReason::misleading)->isChecked());
        QVERIFY(dialog.sendButton()->isEnabled());
    }

    // The account panel's display name: the generated one at first, a new one saved with
    // Enter, one that another account has refused, one out of bounds never sent.
    void displayNameFromTheAccountPanel() {
        // A fresh account, because the test needs a generated name nobody has changed and then
        // changes it.
        const QString frank = m_seed->signUp(u"frank@example.org"_s, u"frank-secret"_s);
        QVERIFY(!frank.isEmpty());
        const QString generated = displayNameOf(frank);
        QVERIFY(generated.startsWith(u"Swiper "_s));
        Side side(m_market.url(), frank, false);
        MeWidget* me = side.panel.meWidget();
        QVERIFY(me);
        QLineEdit* field = me->displayNameField();
        QTRY_COMPARE_WITH_TIMEOUT(field->text(), generated, waitMs);
        QCOMPARE(field->accessibleName(), u"Your display name"_s);
        // The field still equals the saved name, so there is nothing to save; the same holds again
        // after the save below.
        QVERIFY(!me->saveDisplayNameButton()->isEnabled());

        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        QTest::keyClicks(field, u"Frank Tester"_s);
        QVERIFY(me->saveDisplayNameButton()->isEnabled());
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles().contains(u"Your display name is saved"_s), waitMs);
        QCOMPARE(displayNameOf(frank), u"Frank Tester"_s);
        QTRY_VERIFY(!me->saveDisplayNameButton()->isEnabled());

        field->selectAll();
        // Dora's name in capitals: names that differ only in case count as the same, and the
        // refusal leaves Frank's saved name as it was.
        QTest::keyClicks(field, u"DORA EXPLORER"_s);
        QTest::mouseClick(me->saveDisplayNameButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles().contains(u"Another account has this name"_s),
                                 waitMs);
        QCOMPARE(displayNameOf(frank), u"Frank Tester"_s);

        // One character is too short and 33 are too many, while "Swiper 3" has the form of a
        // generated name. Each keeps the save button dimmed.
        for (const QString& refused : {u"F"_s, u"Swiper 3"_s, QString(33, u'f')}) {
            field->setText(refused);
            QVERIFY2(!me->saveDisplayNameButton()->isEnabled(), qPrintable(refused));
        }
    }

    // An author takes a shared upload out of the market, then deletes it, each after a
    // question; "no" changes nothing.
    void authorUnsharesAndDeletes() {
        const QString uuid = shareOne(u"Taken back scheme"_s);
        QVERIFY(!uuid.isEmpty());
        Side side(m_market.url(), m_dora, false);
        MeWidget* me = side.panel.meWidget();
        QVERIFY(me);
        UserSchemesModel* model = me->model();
        QVERIFY(settled(model));
        model->setSelectedUuid(uuid);
        // The flag is an optional, so comparing with optional(true) also rejects an entry whose
        // sharing state is unknown.
        QVERIFY(model->selected() && model->selected()->shared == std::optional(true));
        QVERIFY(me->unshareButton()->isVisible());
        QVERIFY(me->unshareButton()->isEnabled());
        QVERIFY(me->deleteUploadButton()->isEnabled());

        QTest::mouseClick(me->unshareButton(), Qt::LeftButton);
        // The question is recorded during the click, so no wait is needed; the request goes on
        // only after answer() is called.
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        QCOMPARE(m_alert->questions.front().title, u"Stop sharing this scheme?"_s);
        m_alert->answer(AlertButton::positive);
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles().contains(u"The scheme is no longer shared"_s),
                                 waitMs);
        // Unsharing keeps the entry in the author's own list and only turns its flag to false, so
        // the selection survives for the delete step.
        QTRY_VERIFY_WITH_TIMEOUT(
            model->selected() && model->selected()->shared == std::optional(false), waitMs);
        QVERIFY(!me->unshareButton()->isEnabled());
        // Asked without a token, so this is the list as anyone signed out receives it.
        QVERIFY(!m_seed->get(u"/scheme/market/updated/0/100"_s, {}).body.contains(uuid.toUtf8()));

        QTest::mouseClick(me->deleteUploadButton(), Qt::LeftButton);
        // The front is now the delete question, so the answered one no longer stands at the head
        // of the list.
        QCOMPARE(m_alert->questions.front().title, u"Delete this scheme from the market?"_s);
        m_alert->answer(AlertButton::negative);
        QVERIFY(model->rowOfUuid(uuid) >= 0);
        // Declining drops the question, and a second click has to ask it anew before the upload
        // can be deleted.
        QTest::mouseClick(me->deleteUploadButton(), Qt::LeftButton);
        m_alert->answer(AlertButton::positive);
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles().contains(u"The scheme is deleted from the market"_s),
                                 waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(model->rowOfUuid(uuid) < 0, waitMs);
        // Dora asks for her own upload and still gets 404, which tells deletion apart from merely
        // being unshared.
        QCOMPARE(m_seed->get(u"/scheme/download/"_s + uuid, m_dora).status, 404);

        // Not on the other lists.
        QTest::mouseClick(me->panel()->tabs()[1], Qt::LeftButton);
        // The buttons are hidden on this tab, not just dimmed as they are when an action doesn't
        // apply to the selected upload.
        QVERIFY(!me->unshareButton()->isVisible());
        QVERIFY(!me->deleteUploadButton()->isVisible());
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TstMarketCommunityPanel)
#include "tst_market_community_panel.moc"
