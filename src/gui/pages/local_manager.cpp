/*
 * Runs the side panel that lists the stored schemes and offers to add, delete, duplicate, apply,
 * import and update them. The list shows the shared model through the shared selection model, and
 * RowDelegate asks the panel back for the selected path and the row colour. Signals from the
 * selection, the model, the configs and the update store lead to the _refresh methods, which set
 * what is enabled and how it is labelled. Changes to the stored schemes go through SchemeActions
 * or, for market versions, SchemeUpdater, and their results appear as toasts. Answers from the
 * network arrive later, so their callbacks hold the panel and the entry weakly and test them again
 * before use.
 */
#include "pages/local_manager.h"

#include "extensions/shared_preferences_extenstion.h"
#include "http/api.h"
#include "http/market_updates.h"
#include "http/session.h"
#include "pages/apply_flow.h"

#include "models/configs.h"
#include "models/content_layout.h"
#include "models/local_schemes_linux.h"
#include "models/local_schemes_model.h"
#include "models/scheme.h"
#include "models/scheme_actions.h"
#include "models/scheme_selection.h"
#include "swipeloom_api/models/scheme_for_download.h"
#include "themes/theme.h"
#include "utils/apply_scheme_linux.h"
#include "utils/desktop_gestures.h"
#include "utils/gesture_service.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "widgets/dde_button.h"
#include "widgets/icons.h"
#include "widgets/panel_header.h"
#include "widgets/row_list.h"
#include "widgets/scheme_update_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Between the header, the list and the buttons.
constexpr int panelSpacing = 10;
constexpr int rowHeight = 40;
constexpr int rowPadding = 8;
constexpr int checkSize = 20;
constexpr int updateMarkSize = 18;

// Paints a row from the model's roles, but takes selection and hover from the panel by path, not
// from the style option. A change of either therefore needs a repaint of the viewport, which the
// panel asks for itself.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const LocalManager* manager, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_manager(manager) {}

    // Lays the row out from both ends: the applied mark on the left, the kind icon and the
    // optional update mark on the right, and the name in what is left between them. The painter is
    // shared with the other rows, so its state is saved first and restored at the end.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Theme& theme = Theme::current();
        const QRect row = option.rect;
        const QString path = index.data(LocalSchemesModel::PathRole).toString();
        const bool selected = path == m_manager->selectedItemPath();
        const QColor foreground = selected ? QColor(Qt::white) : theme.textColor;
        const QColor iconColor = selected ? QColor(Qt::white) : theme.iconColor;
        // The pixmaps are made for the pixel ratio of the device painted on, so that they stay
        // sharp on a scaled screen.
        const qreal ratio = painter->device()->devicePixelRatioF();
        painter->save();
        painter->fillRect(row, m_manager->_getItemBackgroundColor(index.row(), path));

        // The mark keeps its space when invisible, so that the names stay aligned.
        int x = row.left() + rowPadding;
        if (index.data(LocalSchemesModel::AppliedRole).toBool()) {
            painter->drawPixmap(
                x, row.center().y() - checkSize / 2,
                Icons::pixmap(LocalManager::appliedMarkIcon(
                                  index.data(LocalSchemesModel::ChangedSinceAppliedRole).toBool()),
                              checkSize, iconColor, 1.0, ratio));
        }
        x += checkSize + rowPadding;

        // The cast is unchecked: the list must show LocalSchemesModel directly. With a proxy model
        // in between, the index would belong to another class and this would be undefined
        // behaviour.
        const auto* model = static_cast<const LocalSchemesModel*>(index.model());
        const LocalManager::ItemIcon kind =
            LocalManager::_getItemIcon(*model->entryAt(index)->scheme);
        // QRect::right() is left + width - 1. In a row 300 wide starting at 0, a 20 pixel icon
        // begins at 299 - 8 - 20 = 271.
        int kindLeft = row.right() - rowPadding - kind.size;
        painter->drawPixmap(kindLeft, row.center().y() - kind.size / 2,
                            Icons::pixmap(kind.name, kind.size, iconColor, 1.0, ratio));
        // An invalid variant means there is nothing to mark. Otherwise the mark takes its place
        // left of the kind icon and moves kindLeft, which also shortens the name: with the icon at
        // 271 the mark begins at 271 - 4 - 18 = 249.
        if (const QVariant update = index.data(LocalSchemesModel::UpdateRole); update.isValid()) {
            kindLeft -= rowPadding / 2 + updateMarkSize;
            painter->drawPixmap(
                kindLeft, row.center().y() - updateMarkSize / 2,
                Icons::pixmap(
                    LocalManager::updateMarkIcon(static_cast<MarketUpdateState>(update.toInt())),
                    updateMarkSize, selected ? QColor(Qt::white) : theme.highlight, 1.0, ratio));
        }

        // The name begins at 8 + 20 + 8 = 36 in a row starting at 0. With kindLeft at 249 it gets
        // 249 - 8 - 36 = 205 pixels; in a very narrow panel the difference turns negative and is
        // held at 0.
        const QRect textRect(x, row.top(), std::max(0, kindLeft - rowPadding - x), row.height());
        painter->setPen(foreground);
        painter->setFont(option.font);
        const QString name = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, name);
        painter->restore();
    }

    // No width of its own: the list makes every row as wide as its viewport. A width taken
    // from the option would be the list's width when it was first measured (before the panel
    // had its size), kept by the uniform item sizes, and rows would stay that wide.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, rowHeight};
    }

private:
    // Not owned. The delegate is a child of the list, which sits inside the panel, so it is
    // destroyed along with the panel's child widgets.
    const LocalManager* m_manager;
};

} // namespace

// Builds the widgets, then connects the signals, and only then fills in texts and button states
// through _retranslate() and _refreshActions(), which need the widgets and menu actions to exist.
// The objects behind the holders must live as long as the panel, since its handlers go on calling
// them.
LocalManager::LocalManager(const Holders& holders, QWidget* parent)
    : QWidget(parent)
    , m_h(holders)
    , m_applyFlow(new ApplyFlow(holders.applyUtil, holders.configs, this)) {
    setObjectName(u"LocalManager"_s);

    // The button flips the flag in the shared layout state; it does not hide the panel itself.
    DButton* close = DButton::withIcon(u"chevron_left"_s, 20, 34, 34, QString(), true, [this] {
        m_h.layout.setProps(
            {.localManagerOpened = !(m_h.layout.value().localManagerOpened == true)});
    });
    close->setObjectName(u"close"_s);
    close->setAccessibleNameKey(u"local_manager.close_panel"_s);
    // The English title needs nearly the whole row, so it is centred in the space the close
    // button leaves rather than balanced by a spacer that would clip it.
    auto* header = new PanelHeader(u"title"_s, nullptr, close, panelSpacing);
    m_title = header->title();

    m_list = new QListView;
    m_list->setObjectName(u"schemeList"_s);
    m_list->setModel(&m_h.localSchemesModel);
    // Must come after setModel(), which installs a selection model of its own and would replace
    // this one. Qt also refuses a selection model that works on a different model than the view's.
    m_list->setSelectionModel(&m_h.schemeSelection);
    m_list->setItemDelegate(new RowDelegate(this, m_list));
    RowList::setUp(m_list);
    // Leaving a row does not clear the hover: the last row entered keeps its colour.
    connect(m_list, &QListView::entered, this, [this](const QModelIndex& index) {
        const QString path = index.data(LocalSchemesModel::PathRole).toString();
        // The hover is remembered by path, so it stays with the scheme when rows are inserted or
        // removed above it. Entering the same row again costs no repaint.
        if (_hoveredItemPath != path) {
            _hoveredItemPath = path;
            m_list->viewport()->update();
        }
    });
    auto* box = new FramedBox(4);
    box->setObjectName(u"listBox"_s);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    boxLayout->addWidget(m_list);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(6);
    DButton* importDesktop =
        DButton::withIcon(u"input"_s, 18, 25.2, 25.2, u"local_manager.import_desktop"_s, true,
                          [this] { _importDesktop(); });
    importDesktop->setObjectName(u"importDesktop"_s);
    footer->addWidget(importDesktop);
    m_menu = new QMenu(this);
    m_menu->setObjectName(u"managerMenu"_s);
    // The actions start without text. _retranslate() and _refreshUpdateActions() supply it, also
    // after a change of language.
    m_checkUpdatesAction = m_menu->addAction(QString(), this, [this] {
        Guard::run("Checking the downloaded schemes for updates", [this] { _checkUpdates(false); });
    });
    m_checkUpdatesAction->setObjectName(u"checkUpdates"_s);
    m_showUpdateAction = m_menu->addAction(QString(), this, [this] {
        Guard::run("Showing a scheme's update", [this] { _showUpdate(); });
    });
    m_showUpdateAction->setObjectName(u"showUpdate"_s);
    m_stepBackAction = m_menu->addAction(QString(), this, [this] {
        Guard::run("Stepping back to a scheme's version before", [this] { _stepBack(); });
    });
    m_stepBackAction->setObjectName(u"stepBack"_s);
    m_menuButton =
        DButton::withIcon(u"more_vert"_s, 18, 25.2, 25.2, u"market_versions.menu"_s, true, [this] {
            // Brings the entries up to date with the selection before the menu opens just below
            // the button.
            _refreshUpdateActions();
            m_menu->popup(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
        });
    m_menuButton->setObjectName(u"managerMenuButton"_s);
    footer->addWidget(m_menuButton);
    footer->addStretch(1);
    DButton* addButton = DButton::add(true, [this] { addLocalScheme(); });
    addButton->setAccessibleNameKey(u"feel.names.add_scheme"_s);
    footer->addWidget(addButton);
    // Delete and duplicate start disabled and without a handler; _refreshActions() gives them both
    // once a selection is known.
    m_deleteButton = DButton::delete_(false, {});
    m_deleteButton->setAccessibleNameKey(u"feel.names.delete_scheme"_s);
    // The second press of a double click would delete the scheme that took the row's place.
    m_deleteButton->installEventFilter(this);
    footer->addWidget(m_deleteButton);
    m_duplicateButton = DButton::duplicate(false, {});
    m_duplicateButton->setAccessibleNameKey(u"feel.names.duplicate_scheme"_s);
    footer->addWidget(m_duplicateButton);
    m_applyButton = DButton::apply([this] { _apply(); });
    footer->addWidget(m_applyButton);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(panelSpacing);
    column->addWidget(header);
    column->addWidget(box, 1);
    column->addLayout(footer);

    // On the list only: text fields keep Ctrl+Z for their own text.
    auto* undo = new QShortcut(QKeySequence::Undo, m_list);
    undo->setContext(Qt::WidgetShortcut);
    // Without a number the latest deletion is undone, while the button in a toast names its own.
    connect(undo, &QShortcut::activated, this, [this] { _undoDelete(std::nullopt); });

    connect(&m_h.schemeSelection, &QItemSelectionModel::currentRowChanged, this,
            [this] { _refreshActions(); });
    // Works on the same store and the same update records as the list, so the marks in the rows
    // and the menu entries draw on one source.
    m_updater = std::make_unique<SchemeUpdater>(m_h.localSchemes, m_h.localSchemesModel.updates());
    connect(&m_h.localSchemesModel.updates(), &MarketUpdatesProvider::changed, this,
            [this] { _refreshUpdateActions(); });
    // The update check follows the first sign-in status check of the run, answered or not.
    connect(&m_h.session, &Session::statusChecked, this, [this] {
        Guard::run("Checking the downloaded schemes for updates",
                   [this] { _checkUpdatesAtStartUp(); });
    });
    // The apply button offers to apply again while the applied scheme is selected and changed.
    connect(&m_h.localSchemesModel, &QAbstractItemModel::dataChanged, this,
            [this] { _refreshApply(); });
    connect(&m_h.configs, &ConfigsProvider::changed, this, [this] { _refreshApply(); });
    connect(&m_h.schemeSelection, &SchemeSelection::ready, this, [this] {
        _refreshActions();
        Q_EMIT ready();
    });
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] {
        update();
        m_list->viewport()->update();
    });
    connect(&Localization::instance(), &Localization::localeChanged, this,
            [this] { _retranslate(); });

    _retranslate();
    _refreshActions();
    // If the selection was ready before the panel existed, its signal has already passed. Emitting
    // here directly would reach nobody, as no one can connect to an object still being
    // constructed, so the signal waits for the event loop.
    if (m_h.schemeSelection.isReady()) {
        QTimer::singleShot(0, this, [this] { Q_EMIT ready(); });
    }
}

LocalManager::~LocalManager() = default;

// Returns true only when a scheme was added. False covers both a scheme that is already stored,
// which is then selected, and a store that refused the new one. The stored copy is looked up by
// the market's uuid, so a second download of the same scheme adds no row.
bool LocalManager::handleDownloadScheme(const Holders& holders,
                                        const swipeloom_api::SchemeForDownload& scheme) {
    if (const LocalSchemeEntryPtr stored = holders.localSchemes.entryWithSchemeId(scheme.uuid())) {
        // Already here: the user is shown the one there is, not given a second.
        holders.schemeSelection.selectEntry(stored.get());
        Notificator::info(nullptr, Localization::text(u"info.download.already_stored"_s));
        return false;
    }
    return holders.schemeActions.addScheme(scheme.toLocalScheme()) != nullptr;
}

QString LocalManager::selectedItemPath() const {
    return m_h.schemeSelection.selectedPath();
}

// The order of the tests decides when several hold: the system default comes first, then the
// market, then uploaded. A scheme with both fromMarket and uploaded set gets the market icon; one
// with neither gets the person.
LocalManager::ItemIcon LocalManager::_getItemIcon(const Scheme& scheme) {
    if (scheme.isSystemDefault()) {
        return {u"restore"_s, 22};
    }
    if (scheme.fromMarket == true) {
        return {u"local_grocery_store"_s, 20};
    }
    if (scheme.uploaded == true) {
        return {u"cloud_done"_s, 18};
    }
    return {u"person"_s, 22};
}

// Selection wins over hover, and hover over the stripes. Rows 0 and 2 get scaffoldBackground and
// row 1 gets background, unless one of the first two cases applies.
QColor LocalManager::_getItemBackgroundColor(int index, const QString& path) const {
    const Theme& theme = Theme::current();
    if (path == selectedItemPath()) {
        return theme.highlight;
    }
    if (_hoveredItemPath && path == *_hoveredItemPath) {
        return theme.dialogBackground;
    }
    return index % 2 == 1 ? theme.background : theme.scaffoldBackground;
}

void LocalManager::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().background);
}

// The title is set first because the list takes its accessible name from it. The step back entry
// is left to _refreshUpdateActions(), since its text may hold a version number.
void LocalManager::_retranslate() {
    m_title->setText(Localization::text(u"local_manager.title"_s));
    m_list->setAccessibleName(m_title->text());
    m_menu->setTitle(Localization::text(u"market_versions.menu"_s));
    m_checkUpdatesAction->setText(Localization::text(u"market_versions.check"_s));
    m_showUpdateAction->setText(Localization::text(u"market_versions.show_update"_s));
    _refreshUpdateActions();
}

// Any state other than newer gets the cloud_off mark, so a state added to the enum would show that
// one too.
QString LocalManager::updateMarkIcon(MarketUpdateState state) {
    return state == MarketUpdateState::newer ? u"update"_s : u"cloud_off"_s;
}

// Sets the two menu entries that depend on the selected scheme. Showing an update needs a record
// for it, stepping back needs a version to return to. If that version is 3, the text is built with
// 3; without one the entry is disabled and falls back to the plain text. With nothing selected,
// showing is disabled as well.
void LocalManager::_refreshUpdateActions() {
    const LocalSchemeEntryPtr selected = m_h.schemeSelection.selectedEntry();
    m_showUpdateAction->setEnabled(selected &&
                                   m_h.localSchemesModel.updateOf(*selected->scheme).has_value());
    const std::optional<int> back = m_updater ? m_updater->stepBackVersion(selected) : std::nullopt;
    m_stepBackAction->setEnabled(back.has_value());
    m_stepBackAction->setText(back ? Localization::text(u"market_versions.step_back_to"_s,
                                                        {{u"version"_s, QString::number(*back)}})
                                   : Localization::text(u"market_versions.step_back"_s));
}

// Runs at most once for each panel, however often the session reports its status.
void LocalManager::_checkUpdatesAtStartUp() {
    if (m_startUpCheckAsked) {
        return;
    }
    // Set before the due test, so a check that is not due now is not asked for again by a later
    // status signal.
    m_startUpCheckAsked = true;
    if (!MarketUpdateCheck::dueAtStartUp(H::instance().sp(), QDateTime::currentMSecsSinceEpoch())) {
        return;
    }
    _checkUpdates(true);
}

// A quiet check says nothing when there is nothing to check, when it fails, or when everything is
// up to date. Newer versions are announced in both modes.
void LocalManager::_checkUpdates(bool quietly) {
    // With no scheme to ask about, no request is sent and the time of the last check stays as it
    // was.
    if (MarketUpdateCheck::heldIn(m_h.localSchemes).empty()) {
        if (!quietly) {
            Notificator::info(this, Localization::text(u"market_versions.none_downloaded"_s));
        }
        return;
    }
    QPointer<LocalManager> self(this);
    MarketUpdateCheck::run(
        m_h.api, m_h.localSchemes, m_h.localSchemesModel.updates(), this,
        [self, quietly](MarketUpdateCheck::Outcome outcome) {
            if (!self) {
                return;
            }
            // A failed check returns before rememberChecked(), so it does not count as done.
            if (!outcome.answered) {
                if (!quietly) {
                    Notificator::error(self, Localization::text(u"market_versions.check_failed"_s));
                }
                return;
            }
            MarketUpdateCheck::rememberChecked(H::instance().sp(),
                                               QDateTime::currentMSecsSinceEpoch());
            // With newer at 2 the toast carries the count 2, quiet or not. At 0 only a check asked
            // for from the menu gets an answer.
            if (outcome.newer > 0) {
                Notificator::info(
                    self, Localization::text(u"market_versions.found"_s,
                                             {{u"count"_s, QString::number(outcome.newer)}}));
            } else if (!quietly) {
                Notificator::success(self, Localization::text(u"market_versions.up_to_date"_s));
            }
        });
}

// For a state other than newer the dialog opens at once from the record alone. For a newer version
// the scheme is fetched first, and the dialog compares it with the stored one and passes the
// user's consent on to _update().
void LocalManager::_showUpdate() {
    const LocalSchemeEntryPtr entry = m_h.schemeSelection.selectedEntry();
    const std::optional<MarketUpdate> update =
        entry ? m_h.localSchemesModel.updateOf(*entry->scheme) : std::nullopt;
    if (!update) {
        return;
    }
    if (update->state != MarketUpdateState::newer) {
        (new SchemeUpdateDialog(*entry->scheme, *update, this))->open();
        return;
    }
    // What a download would bring, without counting one.
    QPointer<LocalManager> self(this);
    // The request does not keep the entry alive. If nothing else holds it by the time the answer
    // comes, the answer is dropped without a message.
    std::weak_ptr<LocalSchemeEntry> held = entry;
    m_h.api.previewScheme(
        entry->scheme->id, this, [self, held](ApiResult<SchemeForDownload> answer) {
            const LocalSchemeEntryPtr shown = held.lock();
            if (!self || !shown) {
                return;
            }
            if (!answer.value) {
                // An answer that has neither a value nor anything else in it ends silently; others
                // without a value are reported as a failed check.
                if (!answer.isEmpty()) {
                    Notificator::error(self, Localization::text(u"market_versions.check_failed"_s));
                }
                return;
            }
            // A copy of its own, because the dialog's callback uses it after the answer has gone
            // out of scope.
            const SchemeForDownload newer = *answer.value;
            const std::shared_ptr<Scheme> scheme = newer.toLocalScheme();
            (new SchemeUpdateDialog(
                 *shown->scheme, *scheme,
                 [self, held, newer] {
                     // The user chooses some time after the answer arrived, so the panel and the
                     // entry are tested once more.
                     if (const LocalSchemeEntryPtr chosen = held.lock(); self && chosen) {
                         self->_update(chosen, newer);
                     }
                 },
                 self))
                ->open();
        });
}

// Replaces the content of a stored scheme by the fetched version through the updater. On failure
// the updater's own message, if it left one, becomes the detail of the toast, and the menu is not
// refreshed.
void LocalManager::_update(const LocalSchemeEntryPtr& entry, const SchemeForDownload& newer) {
    QString error;
    if (!m_updater->update(entry, *newer.toLocalScheme(), &error)) {
        Notificator::error(this, Localization::text(u"market_versions.update_failed"_s),
                           error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        return;
    }
    _refreshUpdateActions();
    // A download that carries no version number is reported as version 0.
    Notificator::success(
        this, Localization::text(u"market_versions.updated"_s,
                                 {{u"version"_s, QString::number(newer.version().value_or(0))}}));
}

void LocalManager::_stepBack() {
    const LocalSchemeEntryPtr entry = m_h.schemeSelection.selectedEntry();
    // Read before the step, because the toast names the version returned to, and afterwards the
    // updater would answer for the changed scheme.
    const std::optional<int> back = m_updater->stepBackVersion(entry);
    if (!back) {
        return;
    }
    if (!m_updater->stepBack(entry)) {
        Notificator::error(this, Localization::text(u"market_versions.update_failed"_s));
        return;
    }
    _refreshUpdateActions();
    Notificator::success(this, Localization::text(u"market_versions.stepped_back"_s,
                                                  {{u"version"_s, QString::number(*back)}}));
}

// Called whenever the current row changes and when the selection becomes ready. Deleting and
// duplicating need a selected scheme that is not the system default; otherwise both buttons are
// disabled. The viewport is repainted because the row colours come from the panel's selected path.
void LocalManager::_refreshActions() {
    const LocalSchemeEntryPtr selected = m_h.schemeSelection.selectedEntry();
    const bool userScheme = selected && !selected->isSystemDefault();
    m_deleteButton->setAction(
        userScheme, [this] { Guard::run("Deleting a local scheme", [this] { _delete(); }); });
    m_duplicateButton->setAction(userScheme, [this] {
        Guard::run("Duplicating a local scheme", [this] { m_h.schemeActions.duplicateSelected(); });
    });
    _refreshApply();
    _refreshUpdateActions();
    m_list->viewport()->update();
}

// Qt delivers the second press of a double click as MouseButtonDblClick in place of a press, so
// swallowing that event leaves the first click working and drops the second. Every other event
// goes on as usual.
bool LocalManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_deleteButton && event->type() == QEvent::MouseButtonDblClick) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Deletes the selected scheme without asking first and offers to undo it in a toast. The toast
// also says if the scheme was the applied one and if the file did not go to the trash.
void LocalManager::_delete() {
    const LocalSchemeEntryPtr selected = m_h.schemeSelection.selectedEntry();
    // Must be worked out before the deletion, after which the selection may stand on another
    // scheme.
    const bool applied =
        selected && m_h.configs.value().appliedSchemeId == std::optional(selected->scheme->id);
    const std::optional<SchemeActions::Deletion> deletion = m_h.schemeActions.deleteSelected();
    // A second press meant for the deleted scheme must not reach its neighbour: the keys go to
    // the list, where Ctrl+Z brings the scheme back.
    m_list->setFocus(Qt::OtherFocusReason);
    if (!deletion) {
        return; // the store said why
    }
    QStringList notes;
    if (applied) {
        notes << Localization::text(u"info.delete_scheme.applied"_s);
    }
    if (!deletion->inTrash) {
        notes << Localization::text(u"info.delete_scheme.no_trash"_s);
    }
    const QString name = deletion->entry->scheme->name.value_or(QString());
    // Ties the toast to this one deletion. With toasts for deletions 4 and 5 open, the end of 4
    // takes away only the first, and the button of the second still undoes 5.
    const quint64 number = deletion->number;
    // The toast goes when its deletion can no longer be undone (undone by Ctrl+Z, or too old).
    auto* offer = new QObject(this);
    // The offer object is also the context of the connection, so the connection ends with it. It
    // is removed with deleteLater() because this runs inside a signal being delivered to it.
    connect(&m_h.schemeActions, &SchemeActions::deletionEnded, offer,
            [offer, number](quint64 ended) {
                if (ended == number) {
                    offer->deleteLater();
                }
            });
    Notificator::withAction(ToastKind::info, this,
                            Localization::text(u"info.delete_scheme.title"_s, {{u"name"_s, name}}),
                            notes.isEmpty() ? std::nullopt
                                            : std::optional<QString>(notes.join(u' ')),
                            {Localization::text(u"str.undo"_s),
                             [self = QPointer<LocalManager>(this), number] {
                                 // The toast's handler holds the panel weakly and does nothing
                                 // once the panel is gone.
                                 if (self) {
                                     self->_undoDelete(number);
                                 }
                             },
                             offer});
}

// With a number, undoes that deletion; without one, the latest. The focus moves to the list only
// if a scheme really came back, so a Ctrl+Z with nothing to undo changes nothing here.
void LocalManager::_undoDelete(std::optional<quint64> number) {
    Guard::run("Undoing the deletion of a local scheme", [&] {
        const bool restored =
            number ? m_h.schemeActions.undoDelete(*number) : m_h.schemeActions.undoLastDelete();
        if (restored) {
            m_list->setFocus(Qt::OtherFocusReason);
        }
    });
}

QString LocalManager::appliedMarkIcon(bool changedSinceApplied) {
    return changedSinceApplied ? u"change_circle"_s : u"check_circle"_s;
}

// Offers to apply again only if the selected scheme is the applied one and its content no longer
// matches the digest kept when it was applied. Only the tooltip differs; a press runs _apply() in
// both cases.
void LocalManager::_refreshApply() {
    const LocalSchemeEntryPtr selected = m_h.schemeSelection.selectedEntry();
    const bool again = selected && m_h.configs.value().appliedSchemeId == selected->scheme->id &&
                       LocalSchemesModel::changedSinceApplied(
                           *selected->scheme, m_h.configs.value().appliedSchemeDigest);
    const QString key = again ? u"operation.apply_again"_s : u"operation.apply"_s;
    // The model's dataChanged also comes for rows that have no bearing on the button, so an
    // unchanged key is left alone.
    if (m_applyButton->tooltipKey() != key) {
        m_applyButton->setTooltipKey(key);
    }
}

void LocalManager::_handleItemClick(const LocalSchemeEntryPtr& entry) {
    m_h.schemeSelection.selectEntry(entry.get());
}

void LocalManager::addLocalScheme() {
    Guard::run("Adding a local scheme", [this] { m_h.schemeActions.addScheme(); });
}

// Applies the selected scheme, or the system default when nothing is selected. The entry is read
// after the open edit is finished, so that it reflects the result.
void LocalManager::_apply() {
    // What is applied is what the file holds, with the edit still open included.
    m_h.schemeActions.finishEditing();
    const LocalSchemeEntryPtr entry = m_h.schemeSelection.selectedEntry();
    const std::shared_ptr<Scheme> scheme =
        entry ? entry->scheme : LocalSchemeEntryLinux::systemDefault()->scheme;
    Guard::run("Applying a local scheme", [&] { m_applyFlow->start(*scheme); });
}

bool LocalManager::applyBusy() const {
    return m_applyFlow->busy();
}

void LocalManager::_importDesktop() {
    importDesktop(m_h, this);
}

// Reads the desktop's current gestures into a new scheme and adds it to the store. It works from
// the holders alone, without a panel; the context only tells the toasts where to belong.
void LocalManager::importDesktop(const Holders& holders, QObject* context) {
    Guard::run("Importing the desktop's gestures", [&holders, context] {
        DesktopGestures::Import imported;
        try {
            imported = GestureService().importCurrent();
        } catch (const std::runtime_error& e) {
            // A std::runtime_error from reading the gestures gets a toast with its text, and
            // nothing is added. Other exceptions leave the lambda for Guard::run.
            Notificator::error(context, Localization::text(u"info.import_desktop.failed"_s),
                               QString::fromUtf8(e.what()));
            return;
        }
        for (const QString& line : std::as_const(imported.skipped)) {
            SoutExtension::sout(line);
        }
        QStringList names;
        // Collects the names in use for freeName() to choose against. A scheme without a name
        // counts as an empty one.
        for (const LocalSchemeEntryPtr& entry : holders.localSchemes.entries()) {
            names << entry->scheme->name.value_or(QString());
        }
        imported.scheme->name = DesktopGestures::freeName(
            Localization::text(u"local_manager.desktop_gestures"_s), names);
        if (!holders.schemeActions.addScheme(imported.scheme)) {
            return; // the store said why
        }
        // Gestures that could not be taken over do not stop the import. Two skipped lines are
        // written out one by one above, and the success toast gets a detail with the count 2; with
        // none skipped it has no detail.
        const std::optional<QString> skipped =
            imported.skipped.isEmpty()
                ? std::nullopt
                : std::optional<QString>(
                      Localization::text(u"info.import_desktop.skipped"_s,
                                         {{u"count"_s, QString::number(imported.skipped.size())}}));
        Notificator::success(context, Localization::text(u"info.import_desktop.success"_s),
                             skipped);
    });
}
