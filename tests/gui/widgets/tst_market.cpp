#include "http/market_lists.h"
#include "markdown_renderer/md_preview.h"
#include "models/command_marks.h"
#include "models/desktop_provider.h"
#include "pages/local_manager.h"
#include "pages/market_or_me.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/paths.h"
#include "utils/secret_store.h"
#include "utils/simple_throttle.h"
#include "widgets/dde_button.h"
#include "widgets/icons.h"
#include "widgets/market.h"
#include "widgets/me.h"
#include "widgets/scheme_list_panel.h"

#include "support/fake_alert.h"
#include "support/fake_toasts.h"
#include "support/gui_test_environment.h"
#include "support/market_seed.h"
#include "support/market_server.h"
#include "support/market_side.h"
#include "support/misbehaving_server.h"
#include "support/wired_holders.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

using market_side::settled;
using market_side::Side;
using market_side::waitLoaded;
using market_side::waitMs;

QString uuidOf(int owner, int number) {
    return MarketSeed::uuidOf(owner, number);
}

bool index1Marked(MarketWidget* market) {
    return !market->model()
                ->index(1)
                .data(SchemeListModel::CommandMarksRole)
                .toStringList()
                .isEmpty();
}

QRect rowRect(SchemeListPanel* panel, int row) {
    return panel->list()->visualRect(panel->list()->model()->index(row, 0));
}

} // namespace

class TstMarket : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;
    std::shared_ptr<FakeToasts> m_toasts;
    std::shared_ptr<FakeAlert> m_alert;
    MarketServerProcess m_market;
    std::unique_ptr<MarketSeed> m_seed;
    QString m_ann;
    QString m_bob;

    // The entry's field as the market has it now.
    qint64 onTheMarket(const QString& uuid, const char* field) {
        const MarketSeed::Answer page = m_seed->get(u"/scheme/market/updated/0/100"_s, {});
        for (const QJsonValue item :
             QJsonDocument::fromJson(page.body).object().value(u"items"_s).toArray()) {
            if (item.toObject().value(u"uuid"_s).toString() == uuid) {
                return item.toObject().value(QLatin1StringView(field)).toInteger();
            }
        }
        return -1;
    }
    qint64 downloadsOnTheMarket(const QString& uuid) { return onTheMarket(uuid, "downloads"); }
    qint64 likesOnTheMarket(const QString& uuid) { return onTheMarket(uuid, "likes"); }

    QStringList toastTitles() const {
        QStringList titles;
        for (const FakeToasts::Toast& toast : m_toasts->toasts) {
            titles << toast.title;
        }
        return titles;
    }

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<GuiTestEnvironment>(
            GuiTestEnvironment::Options{.locale = std::nullopt, .theme = std::nullopt});
        QVERIFY2(m_market.start(), qPrintable(m_market.error()));
        m_seed = std::make_unique<MarketSeed>(m_market);
        const MarketSeed::Accounts accounts = m_seed->seedTwoAccounts();
        m_ann = accounts.ann;
        m_bob = accounts.bob;
        QVERIFY(!m_ann.isEmpty() && !m_bob.isEmpty());
    }

    void cleanupTestCase() { QVERIFY2(m_market.stop(), qPrintable(m_market.log())); }

    void init() {
        Localization::instance().setLocale(SupportedLocale::en);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
        H::instance().secretStore().remove(PreferenceKeys::userAccessToken);
        SimpleThrottle::reset();
    }

    void cleanup() {
        Notificator::setToastImpl(nullptr);
        Notificator::setAlertImpl(nullptr);
    }

    // The sort row, the first page with its first entry selected and described, the row
    // colours, the hovered row keeping its colour, paging by scrolling, a sort change.
    void marketBrowsing() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(market);
        QVERIFY(settled(market->model()));
        SchemeListPanel* panel = market->panel();
        QCOMPARE(market->model()->rowCount(), 30);

        // Four buttons in the tab chain, named by their texts; the current one bold at 15 px.
        QCOMPARE(panel->tabs().size(), 4);
        for (QPushButton* tab : panel->tabs()) {
            QVERIFY(tab->focusPolicy() & Qt::TabFocus);
            QCOMPARE(tab->accessibleName(), tab->text());
        }
        QCOMPARE(panel->tabs()[0]->text(), u"Recommend"_s);
        QVERIFY(panel->tabs()[0]->font().bold());
        QCOMPARE(panel->tabs()[0]->font().pixelSize(), SchemeListPanel::tabPixelSize);
        QVERIFY(!panel->tabs()[1]->font().bold());

        const SchemeListRow* first = market->model()->rowAt(0);
        QCOMPARE(market->model()->selectedUuid(), std::optional(first->uuid));
        QCOMPARE(panel->description()->text(), first->description);
        // Under it, what the scheme would bind.
        QTRY_VERIFY_WITH_TIMEOUT(panel->bindings()->isVisible(), waitMs);
        QVERIFY(panel->bindings()->text().contains(u"It binds:"_s));
        QVERIFY(market->likeButton()->isEnabled());
        QVERIFY(market->downloadButton()->isEnabled());

        const Theme& theme = Theme::current();
        const auto colourOf = [&](int row) {
            return market->_getItemBackgroundColor(row, market->model()->rowAt(row)->uuid);
        };
        QCOMPARE(colourOf(0), QColor::fromRgba(side.settings.value().activeColor.value_or(
                                  SchemeRowDelegate::defaultActiveColor)));
        QCOMPARE(colourOf(1), theme.background);
        QCOMPARE(colourOf(2), theme.scaffoldBackground);
        QCOMPARE(colourOf(3), theme.background);
        // The delegate paints them.
        const QImage painted = panel->list()->viewport()->grab().toImage();
        const qreal ratio = painted.devicePixelRatio();
        for (int row = 0; row < 3; ++row) {
            const QPoint at = (rowRect(panel, row).topLeft() + QPoint(2, 2)) * ratio;
            QCOMPARE(painted.pixelColor(at), colourOf(row));
        }
        // The pointer enters row 2 and leaves the list: the row keeps the hovered colour.
        QWidget* viewport = panel->list()->viewport();
        QTest::mouseMove(viewport, rowRect(panel, 1).center());
        QTest::mouseMove(viewport, rowRect(panel, 2).center());
        QTRY_COMPARE(colourOf(2), theme.dialogBackground);
        QTest::mouseMove(panel->tabs()[0]);
        QCOMPARE(colourOf(2), theme.dialogBackground);
        // A tap selects.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowRect(panel, 3).center());
        QCOMPARE(market->model()->selectedRow(), 3);
        QCOMPARE(panel->description()->text(), market->model()->rowAt(3)->description);

        // Reaching the last row asks for the next page.
        panel->list()->scrollToBottom();
        QTRY_COMPARE_WITH_TIMEOUT(market->model()->rowCount(), 60, waitMs);
        QCOMPARE(market->model()->selectedRow(), 3);

        // Another order: bold at once, its first page replaces the rows.
        QTest::mouseClick(panel->tabs()[2], Qt::LeftButton);
        QVERIFY(panel->tabs()[2]->font().bold());
        QVERIFY(!panel->tabs()[0]->font().bold());
        QVERIFY(waitLoaded(market->model()));
        QCOMPARE(market->model()->rowCount(), 30);
        QCOMPARE(market->model()->rowAt(0)->uuid, uuidOf(1, 2));
        QCOMPARE(market->model()->selectedRow(), 0);
    }

    // Up and Down move the selection; Enter downloads into the local store, which dims the
    // button, raises the count and marks the row.
    void keyboardAndDownload() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        SchemeListView* list = market->panel()->list();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(market->model()->selectedRow(), 1);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(market->model()->selectedRow(), 1);
        const SchemeListRow row = *market->model()->rowAt(1);
        QCOMPARE(market->panel()->description()->text(), row.description);

        QTest::keyClick(list, Qt::Key_Return);
        // A scheme whose commands were marked is asked about first.
        if (!index1Marked(market)) {
            QVERIFY(m_alert->questions.empty());
        } else {
            QCOMPARE(m_alert->questions.size(), std::size_t(1));
            m_alert->answer(AlertButton::positive);
        }
        QTRY_VERIFY_WITH_TIMEOUT(side.localSchemes.entryWithSchemeId(row.uuid), waitMs);
        QVERIFY(QFile::exists(side.localSchemes.entryWithSchemeId(row.uuid)->path));
        QTRY_COMPARE(market->model()->rowAt(1)->downloads,
                     std::optional(row.downloads.value_or(0) + 1));
        QVERIFY(!market->downloadButton()->isEnabled());
        const QModelIndex index = market->model()->index(1);
        QVERIFY(index.data(SchemeListModel::LocalRole).toBool());
        QVERIFY(index.data(Qt::AccessibleTextRole).toString().endsWith(u", downloaded"_s));
        // Down past the last loaded row: the next page comes and the selection goes on into it.
        for (int press = 0; press < 40 && market->model()->selectedRow() < 30; ++press) {
            QTest::keyClick(list, Qt::Key_Down);
            if (market->model()->selectedRow() == market->model()->rowCount() - 1) {
                QTRY_VERIFY_WITH_TIMEOUT(market->model()->rowCount() > 30, waitMs);
            }
        }
        QCOMPARE(market->model()->selectedRow(), 30);
        QCOMPARE(market->model()->rowCount(), 60);
        market->model()->setSelectedUuid(row.uuid);
        // Enter again does nothing: the button is dimmed.
        QTest::keyClick(list, Qt::Key_Return);
        QTest::qWait(300);
        QCOMPARE(market->model()->rowAt(1)->downloads,
                 std::optional(row.downloads.value_or(0) + 1));
    }

    // A download the local store cannot save raises no count and leaves the button enabled.
    void downloadTheStoreRefuses() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        market->model()->setSelectedUuid(market->model()->rowAt(5)->uuid);
        const std::optional<qint64> before = market->model()->rowAt(5)->downloads;
        // The schemes folder is a file: nothing can be written into it.
        const QString folder = Paths::schemesDirectory();
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy failed(&side.localSchemes, &LocalSchemesProvider::failed);
        QTest::mouseClick(market->downloadButton(), Qt::LeftButton);
        QVERIFY(failed.wait(waitMs));
        QTest::qWait(100);
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(market->model()->rowAt(5)->downloads, before);
        QVERIFY(market->downloadButton()->isEnabled());
    }

    void rowParts() {
        QVERIFY(Icons::has(SchemeRowDelegate::thumbIconName(true)));
        QVERIFY(Icons::has(SchemeRowDelegate::thumbIconName(false)));
        QVERIFY(Icons::has(u"download_done"_s));
        QFont font;
        QCOMPARE(SchemeRowDelegate::countPixelSizeFor(u"  999"_s, font),
                 SchemeRowDelegate::countPixelSize);
        const int shrunk = SchemeRowDelegate::countPixelSizeFor(u"9223372T"_s, font);
        QVERIFY(shrunk >= SchemeRowDelegate::smallestCountPixelSize);
        font.setPixelSize(shrunk);
        QVERIFY(shrunk == SchemeRowDelegate::smallestCountPixelSize ||
                QFontMetrics(font).horizontalAdvance(u"9223372T"_s) <=
                    SchemeRowDelegate::countBoxWidth);
    }

    void signedOutLikeIsDimmed() {
        Side side(m_market.url(), QString(), true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        QVERIFY(!market->likeButton()->isEnabled());
        QVERIFY(market->downloadButton()->isEnabled());
    }

    // The liked thumb and count through the like button.
    void likeFromTheButton() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        const QString uuid = uuidOf(1, 1);
        QTRY_VERIFY_WITH_TIMEOUT(market->model()->likedIds().size() == 3, waitMs);
        market->model()->setSelectedUuid(uuid);
        const QModelIndex index = market->model()->index(market->model()->selectedRow());
        QVERIFY(index.data(SchemeListModel::LikedRole).toBool());
        // Screen readers hear the button pressed while the scheme is liked.
        const auto pressed = [market] {
            return QAccessible::queryAccessibleInterface(market->likeButton())->state().checked;
        };
        QVERIFY(pressed());
        const qint64 likes = index.data(SchemeListModel::LikesRole).toLongLong();
        QTest::mouseClick(market->likeButton(), Qt::LeftButton);
        // On its way: the button says so and takes no second press.
        QVERIFY(market->model()->isLiking());
        QVERIFY(!market->likeButton()->isEnabled());
        QCOMPARE(market->likeButton()->accessibleDescription(),
                 u"Sending your like to the market…"_s);
        QTest::mouseClick(market->likeButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(index.data(SchemeListModel::LikesRole).toLongLong(), likes - 1,
                                  waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(market->likeButton()->isEnabled(), waitMs);
        QCOMPARE(market->likeButton()->accessibleDescription(), QString());
        QCOMPARE(likesOnTheMarket(uuid), likes - 1);
        QVERIFY(!index.data(SchemeListModel::LikedRole).toBool());
        QVERIFY(!pressed());
        QTest::mouseClick(market->likeButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(index.data(SchemeListModel::LikesRole).toLongLong(), likes,
                                  waitMs);
        QVERIFY(index.data(SchemeListModel::LikedRole).toBool());
        QVERIFY(pressed());
    }

    // The account lists: tabs, share after the question, the refresh key's reload.
    void accountLists() {
        Side side(m_market.url(), m_ann, false);
        MeWidget* me = side.panel.meWidget();
        QVERIFY(me);
        UserSchemesModel* model = me->model();
        QVERIFY(settled(model));
        QCOMPARE(model->rowCount(), 41);
        QCOMPARE(model->selectedUuid(), std::optional(uuidOf(1, 99)));
        QCOMPARE(me->panel()->description()->text(), u"mine"_s);
        QVERIFY(me->shareButton()->isVisible());
        QVERIFY(me->shareButton()->isEnabled());
        QVERIFY(me->likeButton()->isEnabled());
        // A screen reader hears whether an own upload is shared or private.
        const auto heard = [model] {
            return model->index(0).data(Qt::AccessibleTextRole).toString();
        };
        QVERIFY2(heard().endsWith(u", private"_s), qPrintable(heard()));

        QTest::mouseClick(me->shareButton(), Qt::LeftButton);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        QCOMPARE(m_alert->questions.front().title, u"Are you sure to sharing?"_s);
        m_alert->answer(AlertButton::positive);
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles().contains(u"Share success"_s), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(model->rowAt(0)->shared == std::optional(true), waitMs);
        QVERIFY(!me->shareButton()->isEnabled());
        QVERIFY2(heard().endsWith(u", shared"_s), qPrintable(heard()));
        QVERIFY(m_seed->get(u"/scheme/market/updated/0/100"_s, {})
                    .body.contains(uuidOf(1, 99).toUtf8()));

        // The liked tab: bold at once, its first entry selected when it arrives; no share.
        QTest::mouseClick(me->panel()->tabs()[2], Qt::LeftButton);
        QVERIFY(me->panel()->tabs()[2]->font().bold());
        QVERIFY(!me->shareButton()->isVisible());
        QVERIFY(waitLoaded(model));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->selectedUuid(), std::optional(uuidOf(2, 0)));

        // Another part of the window changes the refresh key: the list reloads, once per second
        // at most; changes meanwhile are seen by one reload when the second is over.
        QSignalSpy loaded(model, &SchemeListModel::loaded);
        QTest::qWait(1100);
        side.refreshKey.setProps(QDateTime::currentMSecsSinceEpoch() + 1);
        QVERIFY(loaded.wait(waitMs));
        side.refreshKey.setProps(QDateTime::currentMSecsSinceEpoch() + 2);
        side.refreshKey.setProps(QDateTime::currentMSecsSinceEpoch() + 3);
        QVERIFY(loaded.wait(waitMs));
        QVERIFY(!loaded.wait(1300));
    }

    // A like, an unlike and a download made in an account list, quicker than a second apart,
    // all show in that list's counts without opening it again.
    void accountListFollowsItsOwnChanges() {
        Side side(m_market.url(), m_bob, false);
        MeWidget* me = side.panel.meWidget();
        UserSchemesModel* model = me->model();
        QVERIFY(settled(model));
        int row = 0;
        while (row < model->rowCount() &&
               (model->rowAt(row)->liked || model->isLocal(model->rowAt(row)->uuid))) {
            ++row;
        }
        QVERIFY(row < model->rowCount());
        const QString uuid = model->rowAt(row)->uuid;
        const qint64 likes = model->rowAt(row)->likes.value_or(0);
        const qint64 downloads = downloadsOnTheMarket(uuid);
        model->setSelectedUuid(uuid);
        const auto shown = [model, &uuid] { return model->rowAt(model->rowOfUuid(uuid)); };
        QSignalSpy loaded(model, &SchemeListModel::loaded);

        QTest::mouseClick(me->likeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown()->liked, waitMs);
        QCOMPARE(shown()->likes.value_or(-1), likes + 1);
        QTest::mouseClick(me->likeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!shown()->liked, waitMs);
        QCOMPARE(shown()->likes.value_or(-1), likes);
        QTest::mouseClick(me->likeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shown()->liked, waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(me->downloadButton()->isEnabled(), waitMs);
        QTest::mouseClick(me->downloadButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(downloadsOnTheMarket(uuid), downloads + 1, waitMs);

        // The reload after the last change brings the market's counts.
        const int loadsBefore = int(loaded.size());
        QTRY_VERIFY_WITH_TIMEOUT(loaded.size() > loadsBefore && !model->isLoading(), waitMs);
        QCOMPARE(shown()->downloads.value_or(-1), downloads + 1);
        QCOMPARE(shown()->likes.value_or(-1), likes + 1);
        QVERIFY(shown()->liked);
        QCOMPARE(likesOnTheMarket(uuid), likes + 1);
        QCOMPARE(m_seed->get(u"/scheme/like/"_s + uuid + u"/unlike"_s, m_bob).status, 204);
    }

    // A user without uploads: an empty list, nothing described, the actions dimmed.
    void emptyAccount() {
        const QString carl = m_seed->signUp(u"carl@example.org"_s, u"carl-secret"_s);
        QVERIFY(!carl.isEmpty());
        Side side(m_market.url(), carl, false);
        MeWidget* me = side.panel.meWidget();
        QVERIFY(settled(me->model()));
        QCOMPARE(me->model()->rowCount(), 0);
        QCOMPARE(me->model()->selected(), nullptr);
        QVERIFY(me->panel()->description()->text().isEmpty());
        QVERIFY(!me->shareButton()->isEnabled());
        QVERIFY(!me->likeButton()->isEnabled());
        QVERIFY(!me->downloadButton()->isEnabled());
        // Each list says what it would hold and how to get there.
        const QStringList texts = {
            u"You have not uploaded a scheme yet. Upload one from its details in the local list."_s,
            u"You have not downloaded a scheme yet. Find one on the market and download it."_s,
            u"You have not liked a scheme yet. Like the ones you enjoy on the market to find "
            "them here."_s};
        for (int tab = 0; tab < 3; ++tab) {
            QTest::mouseClick(me->panel()->tabs()[tab], Qt::LeftButton);
            QVERIFY(settled(me->model()));
            const QString expected = texts[tab];
            QCOMPARE(me->panel()->status()->text(), expected);
            QVERIFY(me->panel()->status()->isVisible());
            QCOMPARE(me->panel()->list()->accessibleDescription(), expected);
            QVERIFY(me->panel()->retryButton()->isHidden());
        }
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(me->panel()->status()->text(),
                 Localization::text(u"waiting.empty."_s + nameOf(me->model()->listType())));
    }

    // A first page on its way shows a busy line; one that fails says so with a Retry button,
    // reached by Tab, that asks again; the list then fills and the line goes.
    void firstPageWaitsFailsAndRetries() {
        // Nothing kept from earlier visits: a failed first page has no copy to show instead.
        QVERIFY(QDir(Paths::cacheDirectory() + u"/market"_s).removeRecursively());
        MisbehavingServer held;
        QList<QPointer<QTcpSocket>> sockets;
        held.setBehaviour([&sockets](QTcpSocket* socket) { sockets << socket; });
        Side side(held.url(), QString(), true);
        MarketWidget* market = side.panel.marketWidget();
        SchemeListPanel* panel = market->panel();
        QTRY_VERIFY_WITH_TIMEOUT(!sockets.isEmpty(), waitMs);
        QVERIFY(market->model()->isLoading());
        QCOMPARE(panel->status()->text(), u"Loading the list…"_s);
        QVERIFY(panel->status()->isVisible());
        QCOMPARE(panel->list()->accessibleDescription(), u"Loading the list…"_s);
        QVERIFY(panel->retryButton()->isHidden());

        for (const QPointer<QTcpSocket>& socket : std::as_const(sockets)) {
            if (socket) {
                MisbehavingServer::answer(500, R"({"message":"down"})")(socket);
            }
        }
        held.setBehaviour(MisbehavingServer::answer(500, R"({"message":"down"})"));
        QTRY_VERIFY_WITH_TIMEOUT(market->model()->hasFailed(), waitMs);
        QCOMPARE(panel->status()->text(), u"The list could not be loaded from the market."_s);
        QPushButton* retry = panel->retryButton();
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->text(), u"Retry"_s);
        QCOMPARE(retry->accessibleName(), u"Retry"_s);
        QVERIFY(retry->focusPolicy() & Qt::TabFocus);
        QCOMPARE(market->model()->rowCount(), 0);

        // The market is back: Retry from the keyboard.
        side.api.setBaseUrl(m_market.url());
        const qsizetype asked = held.requests().size();
        retry->setFocus(Qt::TabFocusReason);
        QTest::keyClick(retry, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(market->model()->rowCount() > 0, waitMs);
        QVERIFY(settled(market->model()));
        QCOMPARE(held.requests().size(), asked);
        QVERIFY(!market->model()->hasFailed());
        QVERIFY(panel->status()->isHidden());
        QVERIFY(retry->isHidden());
        QCOMPARE(panel->list()->accessibleDescription(), QString());
    }

    // A market nobody has shared anything on says so and what to do.
    void emptyMarket() {
        QVERIFY(QDir(Paths::cacheDirectory() + u"/market"_s).removeRecursively());
        MarketServerProcess empty;
        QVERIFY2(empty.start(), qPrintable(empty.error()));
        {
            Side side(empty.url(), QString(), true);
            MarketWidget* market = side.panel.marketWidget();
            QVERIFY(settled(market->model()));
            QCOMPARE(market->model()->rowCount(), 0);
            QCOMPARE(market->panel()->status()->text(),
                     u"Nothing has been shared on the market yet. Share one of your schemes: "
                     "upload it from its details in the local list."_s);
            QVERIFY(market->panel()->status()->isVisible());
            QVERIFY(market->panel()->retryButton()->isHidden());
            // A search finding nothing is told by the notice, not as an empty market.
            QTest::keyClicks(market->searchField(), u"zebra"_s);
            QTRY_VERIFY_WITH_TIMEOUT(market->panel()->notice()->isVisible(), waitMs);
            QVERIFY(settled(market->model()));
            QVERIFY(market->panel()->status()->isHidden());
        }
        QVERIFY(empty.stop());
    }

    // Typing into the search field narrows the list a moment later; a text nothing holds says
    // so above the list; Escape brings the whole market back; Down goes on to the list.
    void searchFromTheField() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        QLineEdit* field = market->searchField();
        QCOMPARE(field->accessibleName(), u"Search the market"_s);
        field->setFocus();
        QTest::keyClicks(field, u"bob 1"_s);
        // On its way: the line above the list says so; the rows shown stay meanwhile.
        QVERIFY(market->model()->isLoading());
        QCOMPARE(market->panel()->status()->text(), u"Loading the list…"_s);
        QVERIFY(market->panel()->status()->isVisible());
        QVERIFY(waitLoaded(market->model()));
        QCOMPARE(market->model()->rowCount(), 11);
        QVERIFY(market->panel()->status()->isHidden());
        for (int row = 0; row < market->model()->rowCount(); ++row) {
            QVERIFY(market->model()->rowAt(row)->name.startsWith(u"Bob 1"_s));
        }
        QVERIFY(market->panel()->notice()->isHidden());
        QVERIFY(market->likeButton()->isEnabled());

        QTest::keyClicks(field, u"zz"_s);
        QVERIFY(waitLoaded(market->model()));
        QCOMPARE(market->model()->rowCount(), 0);
        const QString nothing = u"No shared scheme contains \u201cbob 1zz\u201d"_s;
        QCOMPARE(market->panel()->notice()->text(), nothing);
        QVERIFY(market->panel()->notice()->isVisible());
        QCOMPARE(market->panel()->list()->accessibleDescription(), nothing);
        QVERIFY(!market->downloadButton()->isEnabled());

        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QString());
        QVERIFY(waitLoaded(market->model()));
        QCOMPARE(market->model()->rowCount(), 30);
        QVERIFY(market->panel()->notice()->isHidden());
        QTest::keyClick(field, Qt::Key_Down);
        QVERIFY(market->panel()->list()->hasFocus());
    }

    // The market unreachable: the pages seen before are shown, with a notice, like and
    // download dimmed.
    void offlineSide() {
        {
            Side online(m_market.url(), m_bob, true);
            QVERIFY(settled(online.panel.marketWidget()->model()));
        }
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl unreachable(u"http://127.0.0.1:%1"_s.arg(closed.serverPort()));
        closed.close();
        Side side(unreachable, m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QTRY_VERIFY_WITH_TIMEOUT(market->model()->isOffline(), waitMs);
        QCOMPARE(market->model()->rowCount(), 30);
        QVERIFY(market->model()->selected());
        QVERIFY(market->panel()->notice()->isVisible());
        QVERIFY(
            market->panel()->notice()->text().startsWith(u"Offline: the market as it was at "_s));
        QVERIFY(!market->likeButton()->isEnabled());
        QVERIFY(!market->downloadButton()->isEnabled());
        // The description is there; the preview waits for the market.
        QCOMPARE(market->panel()->description()->text(), market->model()->selected()->description);
        QVERIFY(market->panel()->bindings()->isHidden());
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QVERIFY(market->panel()->notice()->text().startsWith(u"离线"_s));
    }

    // As a new user would, with the keyboard alone and what a screen reader says: Ann shares a
    // scheme; Bob finds it by searching, reads its description and what it would run, likes
    // it, downloads it, and finds it on his downloaded and liked lists.
    void findLikeAndDownloadWithTheKeyboard() {
        const QString zebra = u"7a3e0c10-0000-1000-8000-00000000beef"_s;
        QCOMPARE(m_seed->upload(m_ann, zebra, u"Zebra Flow"_s,
                                u"Three fingers up opens a **terminal**."_s, true,
                                u"xterm -e htop"_s),
                 204);
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        const auto focused = [] {
            QAccessibleInterface* accessible =
                QAccessible::queryAccessibleInterface(QApplication::focusWidget());
            return accessible ? accessible->text(QAccessible::Name) : QString();
        };
        // Tab goes round the side until the search field has the focus.
        QLineEdit* field = market->searchField();
        side.panel.setFocus();
        for (int press = 0; press < 30 && !field->hasFocus(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(field->hasFocus());
        QCOMPARE(focused(), u"Search the market"_s);
        QTest::keyClicks(field, u"ZEBRA"_s);
        QVERIFY(waitLoaded(market->model()));
        QCOMPARE(market->model()->rowCount(), 1);
        QTest::keyClick(field, Qt::Key_Down);
        SchemeListView* list = market->panel()->list();
        QVERIFY(list->hasFocus());
        const QString heard = list->currentIndex().data(Qt::AccessibleTextRole).toString();
        QVERIFY2(heard.startsWith(u"Zebra Flow, 0 downloads, 0 likes, by Swiper "_s) &&
                     heard.endsWith(u", runs 1 command lines"_s),
                 qPrintable(heard));
        QCOMPARE(market->panel()->description()->text(),
                 u"Three fingers up opens a **terminal**."_s);
        QLabel* bindings = market->panel()->bindings();
        QTRY_VERIFY_WITH_TIMEOUT(bindings->isVisible(), waitMs);
        QVERIFY(bindings->accessibleDescription().contains(u"xterm -e htop"_s));
        QVERIFY(bindings->accessibleDescription().startsWith(u"It runs 1 command line(s)"_s));

        // On to like with Tab; Space likes.
        for (int press = 0; press < 10 && !market->likeButton()->hasFocus(); ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(market->likeButton()->hasFocus());
        QVERIFY(!focused().isEmpty());
        QTest::keyClick(market->likeButton(), Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(
            list->currentIndex().data(Qt::AccessibleTextRole).toString().contains(u", liked"_s),
            waitMs);
        QCOMPARE(list->currentIndex().data(SchemeListModel::LikesRole).toLongLong(), 1);
        // Back in the list, Enter downloads.
        list->setFocus(Qt::BacktabFocusReason);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(side.localSchemes.entryWithSchemeId(zebra), waitMs);
        QTRY_VERIFY(!market->downloadButton()->isEnabled());
        QVERIFY(list->currentIndex()
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(u", downloaded"_s));

        // The account side: the downloaded and the liked tabs hold it.
        auto* switchSide = side.panel.findChild<DButton*>(u"switchMarketOrMe"_s);
        switchSide->setFocus(Qt::TabFocusReason);
        QTest::keyClick(switchSide, Qt::Key_Space);
        QTRY_VERIFY(side.panel.meWidget());
        MeWidget* me = side.panel.meWidget();
        QVERIFY(settled(me->model()));
        for (int tab : {1, 2}) {
            QPushButton* button = me->panel()->tabs()[tab];
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
            QVERIFY(waitLoaded(me->model()));
            QVERIFY2(me->model()->rowOfUuid(zebra) >= 0, qPrintable(button->text()));
        }
        QCOMPARE(me->model()->rowAt(me->model()->rowOfUuid(zebra))->liked, true);
    }

    // A second press while the download is on its way sends nothing: the button is off until
    // the answer has come, and the scheme is stored, and counted, once.
    void aSecondPressDownloadsNothing() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        int row = 8;
        while (market->model()->isLocal(market->model()->rowAt(row)->uuid)) {
            ++row;
        }
        const SchemeListRow before = *market->model()->rowAt(row);
        const qint64 counted = downloadsOnTheMarket(before.uuid);
        QCOMPARE(counted, before.downloads.value_or(0));
        market->model()->setSelectedUuid(before.uuid);
        QVERIFY(market->downloadButton()->isEnabled());
        // The two clicks of a double click, then Enter in the list.
        QTest::mouseClick(market->downloadButton(), Qt::LeftButton);
        QVERIFY(market->model()->isDownloading());
        QVERIFY(!market->downloadButton()->isEnabled());
        QCOMPARE(market->downloadButton()->accessibleDescription(), u"Downloading the scheme…"_s);
        QTest::mouseClick(market->downloadButton(), Qt::LeftButton);
        QTest::keyClick(market->panel()->list(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!market->model()->isDownloading(), waitMs);
        QVERIFY(side.localSchemes.entryWithSchemeId(before.uuid));
        QCOMPARE(market->model()->rowAt(row)->downloads, std::optional(counted + 1));
        QCOMPARE(downloadsOnTheMarket(before.uuid), counted + 1);
        int copies = 0;
        for (const LocalSchemeEntryPtr& entry : side.localSchemes.entries()) {
            copies += entry->scheme->id == before.uuid ? 1 : 0;
        }
        QCOMPARE(copies, 1);
        QVERIFY(!market->downloadButton()->isEnabled());
    }

    // The local store holds one scheme per id: a download of one it holds selects that one and
    // says so, and the store refuses a second copy whichever way it comes.
    void aStoredSchemeIsNotStoredTwice() {
        Side side(m_market.url(), m_bob, true);
        const QString uuid = uuidOf(2, 3);
        const SchemeForDownload record(uuid, u"Bob 3"_s, true, u"# Bob 3"_s);
        QVERIFY(LocalManager::handleDownloadScheme(side.holders, record));
        const LocalSchemeEntryPtr stored = side.localSchemes.entryWithSchemeId(uuid);
        QVERIFY(stored);
        side.selection.selectRow(0);
        const int count = side.localSchemes.count();
        m_toasts->toasts.clear();
        QVERIFY(!LocalManager::handleDownloadScheme(side.holders, record));
        QCOMPARE(side.localSchemes.count(), count);
        QCOMPARE(side.selection.selectedEntry(), stored);
        QCOMPARE(toastTitles(), QStringList{u"This scheme is already among your local schemes"_s});
        QCOMPARE(m_toasts->toasts.front().kind, ToastKind::info);
        QCOMPARE(side.localSchemes.add(record.toLocalScheme()), nullptr);
        QCOMPARE(side.localSchemes.count(), count);
    }

    // A like (and an unlike) that the market took but whose answer was lost: pressing again
    // gets 409, and the row takes the market's state and count.
    void likeTheMarketAlreadyHas() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        QTRY_VERIFY_WITH_TIMEOUT(!market->model()->likedIds().isEmpty(), waitMs);
        int row = 0;
        while (market->model()->likedIds().contains(market->model()->rowAt(row)->id)) {
            ++row;
        }
        const QString uuid = market->model()->rowAt(row)->uuid;
        const qint64 likes = market->model()->rowAt(row)->likes.value_or(0);
        market->model()->setSelectedUuid(uuid);
        const QModelIndex index = market->model()->index(row);
        QVERIFY(!index.data(SchemeListModel::LikedRole).toBool());

        QCOMPARE(m_seed->like(m_bob, uuid), 204);
        QTest::mouseClick(market->likeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(index.data(SchemeListModel::LikedRole).toBool(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(index.data(SchemeListModel::LikesRole).toLongLong(), likes + 1,
                                  waitMs);
        QCOMPARE(likesOnTheMarket(uuid), likes + 1);

        QCOMPARE(m_seed->get(u"/scheme/like/"_s + uuid + u"/unlike"_s, m_bob).status, 204);
        QTest::mouseClick(market->likeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!index.data(SchemeListModel::LikedRole).toBool(), waitMs);
        QCOMPARE(index.data(SchemeListModel::LikesRole).toLongLong(), likes);
        QCOMPARE(likesOnTheMarket(uuid), likes);
        QVERIFY(m_toasts->toasts.empty());
    }

    // The same on the account side: the row shows the market's state at once, and its count
    // with the reload that follows.
    void accountLikeTheMarketAlreadyHas() {
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        SimpleThrottle::setClock([&now] { return now; });
        Side side(m_market.url(), m_bob, false);
        MeWidget* me = side.panel.meWidget();
        QVERIFY(settled(me->model()));
        int row = 0;
        while (me->model()->rowAt(row)->liked) {
            ++row;
        }
        const QString uuid = me->model()->rowAt(row)->uuid;
        const qint64 likes = me->model()->rowAt(row)->likes.value_or(0);
        me->model()->setSelectedUuid(uuid);
        QCOMPARE(m_seed->like(m_bob, uuid), 204);
        // Past the throttle that held back reloads within a second of the one at the start.
        now += 1100;
        QTest::mouseClick(me->likeButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(me->model()->rowAt(me->model()->rowOfUuid(uuid))->liked, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(
            me->model()->rowAt(me->model()->rowOfUuid(uuid))->likes.value_or(-1), likes + 1,
            waitMs);
        QCOMPARE(likesOnTheMarket(uuid), likes + 1);
        SimpleThrottle::reset();
    }

    // Every control of both sides has a name.
    void controlsAreNamed_data() {
        QTest::addColumn<SupportedLocale>("locale");
        QTest::newRow("en") << SupportedLocale::en;
        QTest::newRow("zh_CN") << SupportedLocale::zh_CN;
    }
    // The account's lists show the marks and ask before a marked download as the market does.
    void commandMarksOnTheAccountSide() {
        Side side(m_market.url(), m_bob, false);
        MeWidget* me = side.panel.meWidget();
        QVERIFY(me);
        QVERIFY(settled(me->model()));
        const int marked = me->model()->rowOfUuid(uuidOf(2, 0));
        QVERIFY(marked >= 0);
        QCOMPARE(me->model()->index(marked).data(SchemeListModel::CommandMarksRole).toStringList(),
                 QStringList{u"deletes_files"_s});
        me->model()->setSelectedUuid(uuidOf(2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(me->panel()->commandMarks()->isVisible(), waitMs);
        QVERIFY(me->downloadButton()->isEnabled());
        QTest::mouseClick(me->downloadButton(), Qt::LeftButton);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        QCOMPARE(m_alert->questions.front().title,
                 u"Download a scheme whose commands were marked?"_s);
        m_alert->answer(AlertButton::negative);
        // A download would have started at once.
        QVERIFY(!me->model()->isDownloading());
        QVERIFY(!side.localSchemes.entryWithSchemeId(uuidOf(2, 0)));
    }

    // The selected entry's bindings and command marks, shown before a change of language, are
    // said again in the new one.
    void previewFollowsTheLanguage() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        QTest::mouseClick(market->panel()->tabs()[1], Qt::LeftButton);
        QVERIFY(waitLoaded(market->model()));
        SchemeListPanel* panel = market->panel();
        market->model()->setSelectedUuid(uuidOf(2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(panel->commandMarks()->isVisible(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(panel->bindings()->isVisible(), waitMs);
        const QString english = panel->bindings()->text();
        QVERIFY(english.contains(u"It binds:"_s));

        Localization::instance().setLocale(SupportedLocale::zh_CN);
        const QString title = Localization::text(u"market.preview.title"_s);
        const QString runs =
            Localization::text(u"market.preview.runs_commands"_s, {{u"count"_s, u"1"_s}});
        QTRY_VERIFY(panel->bindings()->text().contains(title));
        QVERIFY(panel->bindings()->text().startsWith(runs));
        QVERIFY(!panel->bindings()->text().contains(u"It binds:"_s));
        QVERIFY(panel->bindings()->text() != english);
        QCOMPARE(panel->bindings()->accessibleDescription(), panel->bindings()->text());
        QVERIFY(panel->bindings()->isVisible());
        auto* finding = panel->commandMarks()->findChild<QWidget*>(u"commandMark_deletes_files"_s);
        QVERIFY(finding);
        QCOMPARE(finding->findChildren<QLabel*>().last()->text(),
                 CommandMarks::shortText(CommandMark::deletesFiles) + u": "_s +
                     QString::fromUtf8(MarketSeed::bobCommand));
        QCOMPARE(panel->commandMarks()->findChild<QLabel*>(u"commandMarksTitle"_s)->text(),
                 Localization::text(u"command_marks.preview_title"_s));
    }

    // A row says what its scheme's commands do (an icon per mark, in its accessible text); the
    // preview lists each finding with the part of the command that caused it; downloading a
    // marked scheme asks first, and only informs: the user may go on.
    void commandMarksInRowsPreviewAndDownload() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        QTest::mouseClick(market->panel()->tabs()[1], Qt::LeftButton);
        QVERIFY(waitLoaded(market->model()));
        const int marked = market->model()->rowOfUuid(uuidOf(2, 0));
        const int plain = market->model()->rowOfUuid(uuidOf(2, 1));
        QVERIFY(marked >= 0 && plain >= 0);
        const QModelIndex markedIndex = market->model()->index(marked);
        QCOMPARE(markedIndex.data(SchemeListModel::CommandMarksRole).toStringList(),
                 QStringList{u"deletes_files"_s});
        QVERIFY(markedIndex.data(Qt::AccessibleTextRole)
                    .toString()
                    .contains(u", its commands: Deletes or overwrites files"_s));
        QCOMPARE(market->model()->index(plain).data(SchemeListModel::CommandMarksRole),
                 QVariant(QStringList{}));
        QCOMPARE(markedIndex.data(Qt::ToolTipRole).toString(), u"Deletes files"_s);
        QVERIFY(!market->model()->index(plain).data(Qt::ToolTipRole).isValid());
        for (CommandMark mark : CommandMarks::all()) {
            QVERIFY(Icons::has(CommandMarks::iconName(mark)));
        }
        QVERIFY(Icons::has(QString::fromUtf16(SchemeRowDelegate::notHereIconName)));

        SchemeListPanel* panel = market->panel();
        market->model()->setSelectedUuid(uuidOf(2, 1));
        QTRY_VERIFY_WITH_TIMEOUT(panel->bindings()->isVisible(), waitMs);
        QVERIFY(panel->commandMarks()->isHidden());
        market->model()->setSelectedUuid(uuidOf(2, 0));
        QTRY_VERIFY_WITH_TIMEOUT(panel->commandMarks()->isVisible(), waitMs);
        auto* finding = panel->commandMarks()->findChild<QWidget*>(u"commandMark_deletes_files"_s);
        QVERIFY(finding);
        QLabel* text = finding->findChildren<QLabel*>().last();
        const QString cause = QString::fromUtf8(MarketSeed::bobCommand);
        QCOMPARE(text->text(), u"Deletes files: "_s + cause);
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(text->accessibleName(), u"Deletes or overwrites files: "_s + cause);
        QVERIFY(text->focusPolicy() & Qt::TabFocus);

        // Asked, declined: nothing is downloaded.
        QTest::mouseClick(market->downloadButton(), Qt::LeftButton);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        QCOMPARE(m_alert->questions.front().title,
                 u"Download a scheme whose commands were marked?"_s);
        QVERIFY(
            m_alert->questions.front().text.contains(u"Deletes or overwrites files: "_s + cause));
        QCOMPARE(m_alert->questions.front().positive, u"Download"_s);
        m_alert->answer(AlertButton::negative);
        // A download would have started at once.
        QVERIFY(!market->model()->isDownloading());
        QVERIFY(!side.localSchemes.entryWithSchemeId(uuidOf(2, 0)));
        // Asked again, and this time downloaded.
        QTest::mouseClick(market->downloadButton(), Qt::LeftButton);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        m_alert->answer(AlertButton::positive);
        QTRY_VERIFY_WITH_TIMEOUT(side.localSchemes.entryWithSchemeId(uuidOf(2, 0)), waitMs);
        // A scheme without marks downloads without a question.
        market->model()->setSelectedUuid(uuidOf(2, 1));
        QTest::mouseClick(market->downloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(side.localSchemes.entryWithSchemeId(uuidOf(2, 1)), waitMs);
        QVERIFY(m_alert->questions.empty());
    }

    // Rows say whether this desktop carries out every binding; the filter lists only those
    // that it does, and follows the desktop.
    void worksHereFilter() {
        Side side(m_market.url(), m_bob, true);
        MarketWidget* market = side.panel.marketWidget();
        QVERIFY(settled(market->model()));
        QTRY_VERIFY_WITH_TIMEOUT(!market->desktop()->isRefreshing(), waitMs);
        QCheckBox* filter = market->worksHereFilter();
        QCOMPARE(filter->text(), u"Works here"_s);
        QCOMPARE(filter->accessibleName(), u"Works here"_s);
        QVERIFY(!filter->accessibleDescription().isEmpty());
        QVERIFY(filter->focusPolicy() & Qt::TabFocus);
        QVERIFY(!filter->isChecked());
        const int loaded = market->model()->rowCount();
        // The gesture file's desktop takes every binding.
        QCOMPARE(market->model()->index(0).data(SchemeListModel::WorksHereRole), QVariant(true));

        // A desktop whose 3-finger swipe up cannot be chosen: every seeded scheme binds it.
        DdeDesktop fixed;
        fixed.generation = DesktopGeneration::gestureDaemon;
        DesktopSlot slot;
        slot.fingers = 3;
        slot.gesture = Gesture::swipe;
        slot.direction = GestureDirection::up;
        slot.action = u"ShowWorkspace"_s;
        slot.changeable = false;
        fixed.slots.push_back(slot);
        market->desktop()->setValue(fixed);
        QCOMPARE(market->model()->index(0).data(SchemeListModel::WorksHereRole), QVariant(false));
        QVERIFY(market->model()
                    ->index(0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .contains(u", some bindings do not work on this desktop"_s));
        filter->setFocus();
        QTest::keyClick(filter, Qt::Key_Space);
        QVERIFY(filter->isChecked());
        QCOMPARE(market->model()->rowCount(), 0);
        QCOMPARE(market->model()->selected(), nullptr);
        QVERIFY(!market->downloadButton()->isEnabled());

        market->desktop()->setValue(DdeDesktop::gestureFileDesktop());
        QTRY_VERIFY(market->model()->rowCount() >= loaded);
        QCOMPARE(market->model()->index(0).data(SchemeListModel::WorksHereRole), QVariant(true));
        QTest::keyClick(filter, Qt::Key_Space);
        QVERIFY(!filter->isChecked());
        QVERIFY(market->model()->rowCount() >= loaded);
        // In the other language too.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(filter->text(), u"在此可用"_s);
        QCOMPARE(filter->accessibleName(), u"在此可用"_s);
    }

    void controlsAreNamed() {
        QFETCH(SupportedLocale, locale);
        Localization::instance().setLocale(locale);
        Side side(m_market.url(), m_ann, true);
        QVERIFY(settled(side.panel.marketWidget()->model()));
        const auto check = [](QWidget* root) {
            for (QWidget* widget : root->findChildren<QWidget*>()) {
                if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus)) {
                    QAccessibleInterface* accessible =
                        QAccessible::queryAccessibleInterface(widget);
                    QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(),
                             qPrintable(widget->objectName()));
                }
            }
        };
        check(side.panel.marketWidget());
        side.layout.setProps({.currentIsMarket = false});
        QTRY_VERIFY(side.panel.meWidget());
        check(side.panel.meWidget());
    }
};

QTEST_MAIN(TstMarket)
#include "tst_market.moc"
