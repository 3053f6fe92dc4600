/*
 * Builds the panel for browsing shared schemes and ties its search field, sort buttons, filter and
 * action buttons to one list model. User input goes into the model, and the model's signals come
 * back to refreshNotice() and refreshActions(), which work out the notice and the button states
 * afresh from current state instead of keeping flags of their own. Downloading and reporting first
 * put a question to the user, so both go on in callbacks. The constructor makes its connections
 * before it starts the model, so the signals of the first load already find their receivers.
 */
#include "widgets/market.h"

#include "http/api.h"
#include "http/market_lists.h"
#include "http/market_offline_cache.h"
#include "models/configs.h"
#include "models/desktop_provider.h"
#include "models/holders.h"
#include "pages/local_manager.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "widgets/dde_button.h"
#include "widgets/icons.h"
#include "widgets/report_dialog.h"
#include "widgets/scheme_list_panel.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

// The position of a key here is the tab number that tabChosen later reports, and the constructor
// uses that number as an index into marketSortTypes. Both must walk the same array in the same
// order.
QStringList sortKeys() {
    QStringList keys;
    for (const MarketSortType sort : marketSortTypes) {
        keys << u"market.sort_types."_s + nameOf(sort);
    }
    return keys;
}

// A missing token and an empty one both count as signed out.
bool signedIn(const ConfigsProvider& configs) {
    const std::optional<QString>& token = configs.value().accessToken;
    return token && !token->isEmpty();
}

// The search field: Down (or Enter) goes on to the list, Escape clears the text first.
class SearchField : public QLineEdit {
public:
    SearchField(QWidget* list, QWidget* parent)
        : QLineEdit(parent)
        , m_list(list) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Combinations such as Shift+Down keep QLineEdit's own handling.
        const bool plain = event->modifiers() == Qt::NoModifier;
        if (plain && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Return ||
                      event->key() == Qt::Key_Enter)) {
            // The event is used up here, so QLineEdit never sees this key press and does not emit
            // returnPressed for it.
            m_list->setFocus(Qt::TabFocusReason);
            event->accept();
            return;
        }
        // Escape in an empty field is not taken here and goes on to QLineEdit like other keys.
        if (plain && event->key() == Qt::Key_Escape && !text().isEmpty()) {
            clear();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    // Not owned; it only receives the focus.
    QWidget* m_list;
};

} // namespace

MarketWidget::MarketWidget(const Holders& holders, QWidget* parent)
    : QWidget(parent)
    , m_holders(holders) {
    setObjectName(u"marketWidget"_s);
    m_model = new MarketSchemesModel(holders.api, this);
    m_model->setOfflineCache(std::make_shared<MarketOfflineCache>());
    // The panel has to exist before the search field, which is given the panel's list as the place
    // to move the focus to.
    m_panel = new SchemeListPanel(*m_model, holders.settings, holders.localSchemes, sortKeys(),
                                  u"market.sort_row"_s, u"market.list"_s, this);
    m_search = new SearchField(m_panel->list(), this);
    m_search->setObjectName(u"marketSearch"_s);
    m_search->setMaxLength(SchemeApis::searchTextLimit);
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(32);
    // The action starts without a picture because the icon is tinted with a theme colour: the
    // function below draws it once now and again whenever the theme changes.
    QAction* searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    const auto paintSearchIcon = [searchIcon] {
        searchIcon->setIcon(Icons::icon(u"search"_s, 18, Theme::current().iconColor));
    };
    paintSearchIcon();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, paintSearchIcon);
    // The buttons get no action yet. refreshActions() supplies the action together with the
    // enabled state.
    m_like = DButton::like(false, {}, this);
    m_download = DButton::download(false, {}, this);
    m_report = DButton::report(false, {}, this);
    m_panel->actions()->addWidget(m_report);
    m_panel->actions()->addWidget(m_like);
    m_panel->actions()->addWidget(m_download);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(m_search);
    m_worksHere = new QCheckBox(this);
    m_worksHere->setObjectName(u"worksHereFilter"_s);
    m_worksHere->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(m_worksHere);
    column->addWidget(m_panel, 1);
    // The field comes before the order's buttons and the list.
    setTabOrder(m_search, m_panel->tabs().value(0));

    // textChanged also fires for clear(), so emptying the field with Escape takes the search text
    // out of the model again.
    connect(m_search, &QLineEdit::textChanged, m_model, &MarketSchemesModel::setSearchText);
    // Whether each row's bindings work here: the desktop is read off the interface thread, and
    // the rows are asked again when it has been.
    m_desktop = new DesktopProvider(this);
    // The function asks the desktop provider at each call and so sees a later refresh, while the
    // answer of canSendKeys() is taken once, when the panel is built.
    m_model->setWorksHere(
        [desktop = m_desktop, keys = DdeDesktop::canSendKeys()](const SchemeListRow& row) {
            return row.summary.worksOn(desktop->value(), keys);
        });
    connect(m_desktop, &DesktopProvider::changed, m_model, &SchemeListModel::desktopChanged);
    m_desktop->refresh();
    connect(m_worksHere, &QCheckBox::toggled, m_model, &SchemeListModel::setOnlyWorkingHere);
    // Whether a search found nothing is known only when its load has ended, so the notice is
    // worked out again then.
    connect(m_model, &SchemeListModel::loaded, this, &MarketWidget::refreshNotice);
    connect(m_model, &MarketSchemesModel::offlineChanged, this, [this] {
        refreshNotice();
        refreshActions();
        if (!m_model->isOffline()) {
            // The preview waited for the market.
            m_model->previewSelected();
        }
    });
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &MarketWidget::retranslate);

    connect(m_panel, &SchemeListPanel::tabChosen, this, [this](int tab) {
        m_model->setSortType(marketSortTypes[static_cast<std::size_t>(tab)]);
    });
    // Enter in the list follows the button's enabled state, so the conditions for a download stay
    // in refreshActions() alone.
    connect(m_panel->list(), &SchemeListView::enterPressed, this, [this] {
        if (m_download->isEnabled()) {
            download();
        }
    });
    // refreshActions() takes a snapshot, so what it reads needs a signal here: the selection, the
    // row data, the sign-in, the local store and the running requests. A new condition there needs
    // its own connection, or the buttons would keep an outdated state.
    connect(m_model, &SchemeListModel::selectionChanged, this, &MarketWidget::refreshActions);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &MarketWidget::refreshActions);
    connect(&holders.configs, &ConfigsProvider::changed, this, &MarketWidget::refreshActions);
    connect(m_panel, &SchemeListPanel::localSchemesChanged, this, &MarketWidget::refreshActions);
    connect(m_model, &SchemeListModel::downloadingChanged, this, &MarketWidget::refreshActions);
    connect(m_model, &SchemeListModel::likingChanged, this, &MarketWidget::refreshActions);
    retranslate();
    refreshActions();
    m_model->start();
}

// Runs at construction and on each language change. The notice and the busy texts are translated
// when they are set, so they have to be set again too.
void MarketWidget::retranslate() {
    m_search->setPlaceholderText(Localization::text(u"market.search.placeholder"_s));
    m_search->setAccessibleName(Localization::text(u"market.search.name"_s));
    m_search->setAccessibleDescription(Localization::text(u"market.search.description"_s));
    m_worksHere->setText(Localization::text(u"command_marks.works_here.filter"_s));
    m_worksHere->setAccessibleName(m_worksHere->text());
    m_worksHere->setAccessibleDescription(
        Localization::text(u"command_marks.works_here.filter_description"_s));
    m_worksHere->setToolTip(m_worksHere->accessibleDescription());
    refreshNotice();
    refreshActions();
}

// Offline wins over an empty search result. For example, the text "panel" with 0 rows gives the
// nothing-found notice when online and done loading, no notice while the load still runs, and the
// offline notice with its saved time when offline. In other cases the empty string is passed on,
// which replaces an earlier notice.
void MarketWidget::refreshNotice() {
    QString notice;
    if (m_model->isOffline()) {
        notice = Localization::text(
            u"market.offline"_s,
            {{u"time"_s, SchemeListPanel::localeTime(m_model->offlineSavedAt())}});
    } else if (!m_model->searchText().isEmpty() && m_model->rowCount() == 0 &&
               !m_model->isLoading()) {
        notice = Localization::text(u"market.search.nothing_found"_s,
                                    {{u"text"_s, m_model->searchText()}});
    }
    m_panel->setNotice(notice);
    // A search that found nothing says so above; an empty market says what it means.
    m_panel->setEmptyText(m_model->searchText().isEmpty()
                              ? Localization::text(u"waiting.market_empty"_s)
                              : QString());
}

QColor MarketWidget::_getItemBackgroundColor(int index, const QString& uuid) const {
    return m_panel->_getItemBackgroundColor(index, uuid);
}

// The conditions below all start from this pointer, so a null row while offline turns off report
// along with like and download. Online, with a row that is not stored locally and nothing running,
// a signed-out user can download but neither like nor report.
void MarketWidget::refreshActions() {
    // Offline, the rows are a copy: the market could take neither.
    const SchemeListRow* selected = m_model->isOffline() ? nullptr : m_model->selected();
    m_like->setAction(signedIn(m_holders.configs) && selected && !m_model->isLiking(), [this] {
        Guard::run("Liking a market scheme", [this] { m_model->likeSelected(); });
    });
    // The null test must come first, because the row is dereferenced after it.
    m_like->setPressed(selected && m_model->isLiked(*selected));
    m_download->setAction(selected && !m_model->isLocal(selected->uuid) &&
                              !m_model->isDownloading(),
                          [this] { download(); });
    SchemeListPanel::showBusy(m_like, m_model->isLiking(), u"waiting.liking"_s);
    SchemeListPanel::showBusy(m_download, m_model->isDownloading(), u"waiting.downloading"_s);
    m_report->setAction(signedIn(m_holders.configs) && selected,
                        [this] { Guard::run("Reporting a market scheme", [this] { report(); }); });
}

ReportDialog* MarketWidget::reportDialog() const {
    return m_reportDialog;
}

// One report dialog at a time: the QPointer becomes null by itself when the closed dialog is
// deleted, and only then does this method open another.
void MarketWidget::report() {
    const SchemeListRow* selected = m_model->selected();
    if (!selected || m_reportDialog) {
        return;
    }
    // The entry asked about, whatever is selected when the answer comes.
    const QString uuid = selected->uuid;
    auto* dialog = new ReportDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_reportDialog = dialog;
    // Delete-on-close is deferred to the event loop, so the dialog still exists when accepted
    // arrives and its reason and text can be read.
    connect(dialog, &QDialog::accepted, this, [this, dialog, uuid] {
        Guard::run("Sending a report", [&] {
            const std::optional<ReportReason> reason = dialog->reason();
            // Without a chosen reason nothing is sent.
            if (!reason) {
                return;
            }
            m_holders.api.reportScheme(uuid, *reason, dialog->text(), this,
                                       [this](const StatusAnswer& answer) { reported(answer); });
        });
    });
    dialog->open();
}

void MarketWidget::reported(const StatusAnswer& answer) {
    if (!answer.status) {
        // The server-error toast said it.
        return;
    }
    // 409 and 403 are shown as information, since repeating the report would not help; 429 and
    // unlisted codes are shown as errors, the latter with the server's message.
    switch (*answer.status) {
    case 204:
        Notificator::success(this, Localization::text(u"community.report.taken"_s));
        break;
    case 409:
        Notificator::info(this, Localization::text(u"community.report.already"_s));
        break;
    case 403:
        Notificator::info(this, Localization::text(u"community.report.own"_s));
        break;
    case 429:
        Notificator::error(this, Localization::text(u"community.report.limit"_s));
        break;
    default:
        Notificator::error(this, Localization::text(u"community.report.failed"_s), answer.message);
        break;
    }
}

// The answer may come after the panel has been destroyed, so the callback holds a QPointer and
// does nothing once it is null.
void MarketWidget::download() {
    m_panel->askBeforeDownload([self = QPointer<MarketWidget>(this)] {
        if (self) {
            self->startDownload();
        }
    });
}

void MarketWidget::startDownload() {
    Guard::run("Downloading a market scheme", [this] {
        // The handler captures the Holders object itself and not this widget, so it relies on
        // Holders outliving the download.
        m_model->downloadSelected([&holders = m_holders](const SchemeForDownload& scheme) {
            return LocalManager::handleDownloadScheme(holders, scheme);
        });
    });
}
