/*
 * Holds the rows of scheme lists fetched from the market and serves them to Qt views, together
 * with selection, filtering, previews, likes and downloads. The shared base keeps the records in
 * m_rows and, in m_shown, the indexes of those that pass the filter, so a view's row number goes
 * through m_shown before it reaches a record. One derived model fills it page by page, with
 * search, sort order and a kept copy for when the market does not answer; the other loads a user's
 * whole list at once. A newer list request deletes the context of the one before, so late answers
 * are dropped.
 */
#include "http/market_lists.h"

#include "models/local_schemes_model.h"

#include "extensions/sout_extension.h"
#include "http/api.h"
#include "http/market_offline_cache.h"
#include "models/scheme_preview.h"
#include "utils/compact_count.h"
#include "utils/guard.h"
#include "utils/localization.h"

#include <utility>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

// The values go in by position, so their order must follow the row's fields. The market overload
// sets liked to false and leaves shared absent, which makes accessibleText say neither shared nor
// private; an absent command line count becomes 0 and is not spoken either.
SchemeListRow SchemeListRow::of(const MarketSchemeTransMetaData& record) {
    return {record.id(),
            record.uuid(),
            record.name(),
            record.description(),
            record.downloads(),
            record.likes(),
            false,
            std::nullopt,
            record.commandLines().value_or(0),
            record.authorship(),
            record.summary()};
}

// Unlike the market overload, this one takes liked and shared from the record itself.
SchemeListRow SchemeListRow::of(const SimpleSchemeTransMetaData& record) {
    return {record.id(),          record.uuid(),      record.name(),
            record.description(), record.downloads(), record.likes(),
            record.liked(),       record.shared(),    record.commandLines().value_or(0),
            record.authorship(),  record.summary()};
}

// --- SchemeListModel ------------------------------------------------------------------------

SchemeListModel::SchemeListModel(Api& api, QObject* parent)
    : QAbstractListModel(parent)
    , m_api(api) {}

// A valid parent is a row, and rows of a flat list have no children, hence 0. The count is of the
// rows shown, not of the records held.
int SchemeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant SchemeListModel::data(const QModelIndex& index, int role) const {
    const SchemeListRow* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return row->name;
    case Qt::AccessibleTextRole:
        return accessibleText(*row);
    case Qt::ToolTipRole: {
        // The short texts of the icons on the row.
        QStringList marks;
        for (CommandMark mark : row->summary.marks.value_or(std::vector<CommandMark>())) {
            marks << CommandMarks::shortText(mark);
        }
        // Without marks the answer is an invalid QVariant rather than an empty string, so the view
        // has no tooltip to show.
        return marks.isEmpty() ? QVariant() : QVariant(marks.join(u", "_s));
    }
    case UuidRole:
        return row->uuid;
    case IdRole:
        return row->id;
    case DescriptionRole:
        return row->description;
    case DownloadsRole:
        return row->downloads.value_or(0);
    case LikesRole:
        return row->likes.value_or(0);
    case LikedRole:
        return isLiked(*row);
    case SharedRole:
        // Three states reach the view: true, false, or an invalid QVariant when the list does not
        // know.
        return row->shared ? QVariant(*row->shared) : QVariant();
    case LocalRole:
        return isLocal(row->uuid);
    case UpdateRole:
        // m_updateOf is empty until setUpdateOf is called, and calling an empty std::function
        // throws, hence the test first.
        if (const std::optional<MarketUpdate> update =
                m_updateOf ? m_updateOf(row->uuid) : std::nullopt) {
            return static_cast<int>(update->state);
        }
        return {};
    case SelectedRole:
        // The optional is compared as a whole: with nothing selected it equals no uuid, so no row
        // reports itself selected.
        return m_selectedUuid == row->uuid;
    case HoveredRole:
        return m_hoveredUuid == row->uuid;
    case CommandLinesRole:
        return row->commandLines;
    case AuthorRole:
        return row->authorship.author.value_or(QString());
    case CommandMarksRole:
        return CommandMarks::namesOf(row->summary.marks.value_or(std::vector<CommandMark>()));
    case WorksHereRole: {
        const std::optional<bool> works = worksHere(*row);
        return works ? QVariant(*works) : QVariant();
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> SchemeListModel::roleNames() const {
    // Starts from Qt's own names so that the standard roles, such as display, keep theirs.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(QHash<int, QByteArray>{{UuidRole, "uuid"},
                                        {IdRole, "id"},
                                        {DescriptionRole, "description"},
                                        {DownloadsRole, "downloads"},
                                        {LikesRole, "likes"},
                                        {LikedRole, "liked"},
                                        {SharedRole, "shared"},
                                        {LocalRole, "local"},
                                        {SelectedRole, "selected"},
                                        {HoveredRole, "hovered"},
                                        {CommandLinesRole, "commandLines"},
                                        {CommandMarksRole, "commandMarks"},
                                        {WorksHereRole, "worksHere"}});
    return names;
}

// The pointer leads into m_rows, so it is good only until rows are replaced or appended; callers
// that wait for an answer copy what they need first. With m_shown = {0, 2, 5}, row 1 gives
// m_rows[2] and row 3 gives null.
const SchemeListRow* SchemeListModel::rowAt(int row) const {
    return row >= 0 && row < rowCount() ? &m_rows[m_shown[static_cast<std::size_t>(row)]] : nullptr;
}

// Searches the shown rows only: a record hidden by the filter gives -1 here although mutableRow
// still finds it.
int SchemeListModel::rowOfUuid(const QString& uuid) const {
    for (std::size_t row = 0; row < m_shown.size(); ++row) {
        if (m_rows[m_shown[row]].uuid == uuid) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

const SchemeListRow* SchemeListModel::selected() const {
    return rowAt(selectedRow());
}

// The selection is kept as a uuid and its row worked out on each call, so it survives rows moving.
// -1 means nothing is selected or the selected record is not shown.
int SchemeListModel::selectedRow() const {
    return m_selectedUuid ? rowOfUuid(*m_selectedUuid) : -1;
}

void SchemeListModel::setSelectedUuid(const std::optional<QString>& uuid) {
    if (uuid == m_selectedUuid) {
        return;
    }
    const std::optional<QString> before = m_selectedUuid;
    // Must be read before m_selectedUuid changes, because selectedRow is derived from it;
    // otherwise the old row would never be repainted.
    const int beforeRow = selectedRow();
    m_selectedUuid = uuid;
    announceSelection(before, beforeRow);
}

void SchemeListModel::announceSelection(const std::optional<QString>& before, int beforeRow) {
    rowChanged(beforeRow);
    rowChanged(selectedRow());
    if (before != m_selectedUuid || beforeRow != selectedRow()) {
        Q_EMIT selectionChanged();
    }
}

void SchemeListModel::setHoveredUuid(const std::optional<QString>& uuid) {
    if (uuid == m_hoveredUuid) {
        return;
    }
    // The row losing the hover is looked up before the uuid is overwritten; rowChanged ignores a
    // -1 on either side.
    const int before = m_hoveredUuid ? rowOfUuid(*m_hoveredUuid) : -1;
    m_hoveredUuid = uuid;
    rowChanged(before);
    rowChanged(uuid ? rowOfUuid(*uuid) : -1);
}

void SchemeListModel::setIsLocal(std::function<bool(const QString&)> isLocal) {
    m_isLocal = std::move(isLocal);
    localSchemesChanged();
}

// The accessible text is announced along with the role because it ends in words that depend on it.
// The guard keeps an index from being made for row -1 when nothing is shown.
void SchemeListModel::localSchemesChanged() {
    if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {LocalRole, Qt::AccessibleTextRole});
    }
}

void SchemeListModel::setUpdateOf(
    std::function<std::optional<MarketUpdate>(const QString&)> updateOf) {
    m_updateOf = std::move(updateOf);
    updatesChanged();
}

void SchemeListModel::updatesChanged() {
    if (!m_rows.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {UpdateRole, Qt::AccessibleTextRole});
    }
}

// Without a function set, every scheme counts as not local.
bool SchemeListModel::isLocal(const QString& uuid) const {
    return m_isLocal && m_isLocal(uuid);
}

// Appends one translated fragment per fact, in a fixed order, and leaves out those that are
// absent, empty or zero, so a plain row reads only its name, downloads and likes.
QString SchemeListModel::accessibleText(const SchemeListRow& row) const {
    QString text = Localization::text(u"market.row.accessible"_s,
                                      {{u"name"_s, row.name},
                                       {u"downloads"_s, CompactCount::format(row.downloads)},
                                       {u"likes"_s, CompactCount::format(row.likes)}});
    if (row.authorship.author && !row.authorship.author->isEmpty()) {
        text +=
            Localization::text(u"community.row_author"_s, {{u"author"_s, *row.authorship.author}});
    }
    if (isLiked(row)) {
        text += Localization::text(u"market.row.liked"_s);
    }
    if (row.commandLines > 0) {
        text += Localization::text(u"market.row.runs_commands"_s,
                                   {{u"count"_s, QString::number(row.commandLines)}});
    }
    if (row.summary.marks && !row.summary.marks->empty()) {
        QStringList marks;
        for (CommandMark mark : *row.summary.marks) {
            marks << CommandMarks::accessibleText(mark);
        }
        text += Localization::text(u"command_marks.row"_s, {{u"marks"_s, marks.join(u", "_s)}});
    }
    // Compared with false on purpose: absent means unknown and must stay silent, whereas a plain
    // negation would be true for exactly the absent case and false for a known "no".
    if (worksHere(row) == false) {
        text += Localization::text(u"command_marks.works_here.no"_s);
    }
    if (isLocal(row.uuid)) {
        text += Localization::text(u"market.row.downloaded"_s);
    }
    // Only the owner's own uploads say it (other lists leave it absent).
    if (row.shared) {
        text += Localization::text(*row.shared ? u"feel.row.shared"_s : u"feel.row.private"_s);
    }
    if (const std::optional<MarketUpdate> update =
            m_updateOf ? m_updateOf(row.uuid) : std::nullopt) {
        text += u", "_s + LocalSchemesModel::updateText(*update);
    }
    return text;
}

void SchemeListModel::previewSelected() {
    // Deleting the context ends the request for the earlier selection, since an answer is
    // delivered only while its context exists.
    delete m_preview;
    const SchemeListRow* row = selected();
    // Offline, asking would only bring the server-error toast again.
    if (!row || isOffline()) {
        return;
    }
    m_preview = new QObject(this);
    m_api.previewScheme(row->uuid, m_preview, [this](ApiResult<SchemeForDownload> result) {
        // The selection may have moved or been cleared while the answer was on its way, so it is
        // looked up again; an answer for another uuid is dropped.
        if (!result.value || !selected() || selected()->uuid != result.value->uuid()) {
            return;
        }
        m_previewedUuid = result.value->uuid();
        m_previewFindings.clear();
        for (const auto& binding : result.value->gestures()) {
            const std::vector<CommandFinding> own = CommandMarks::ofBinding(*binding);
            m_previewFindings.insert(m_previewFindings.end(), own.begin(), own.end());
        }
        // Orders the findings by the value of their mark. Being stable, it keeps the gestures'
        // order within one mark: marks 2, 0, 2 become 0, 2, 2 with the earlier 2 still ahead.
        std::stable_sort(m_previewFindings.begin(), m_previewFindings.end(),
                         [](const CommandFinding& a, const CommandFinding& b) {
                             return static_cast<int>(a.mark) < static_cast<int>(b.mark);
                         });
        // Kept so that previewAgain can announce the same preview without asking the market again.
        m_previewedGestures = result.value->gestures();
        previewAgain();
    });
}

// Announces the stored answer, and does nothing when there is none or when another scheme is
// selected. The findings are in place before the first signal, so a receiver can call
// previewFindings at once.
void SchemeListModel::previewAgain() {
    if (m_previewedUuid.isEmpty() || !selected() || selected()->uuid != m_previewedUuid) {
        return;
    }
    Q_EMIT findingsPreviewed(m_previewedUuid);
    Q_EMIT previewed(m_previewedUuid, SchemePreview::lines(m_previewedGestures),
                     SchemePreview::commandLineCount(m_previewedGestures));
}

// Replaces the context of the list's requests: the deletion cancels whatever was under way, and a
// failure told earlier is cleared. The returned pointer also serves as the request's identity,
// which answer handlers compare with requests().
QObject* SchemeListModel::newRequests() {
    delete m_requests;
    m_requests = new QObject(this);
    m_failed = false;
    Q_EMIT loadingChanged();
    return m_requests;
}

void SchemeListModel::endRequests(bool failed) {
    if (m_requests) {
        // Called from the answer handler that belongs to this very context, so it is deleted
        // later. The pointer is cleared at once so that a new request started from inside that
        // handler does not delete the context under it.
        m_requests->deleteLater();
        m_requests = nullptr;
    }
    m_failed = failed;
    Q_EMIT loadingChanged();
}

// The caller must stop on null; otherwise it passes the context to its request and calls endLike
// when the answer comes, without which no further like could start.
QObject* SchemeListModel::startLike() {
    // A second press while the first is on its way would send a second like (or its undoing).
    if (isLiking()) {
        return nullptr;
    }
    m_like = new QObject(this);
    Q_EMIT likingChanged();
    return m_like;
}

void SchemeListModel::endLike() {
    if (m_like) {
        // Its call is still being answered: the context goes after it.
        m_like->deleteLater();
        m_like = nullptr;
        Q_EMIT likingChanged();
    }
}

// Swaps in a whole new list. With selectFirst the first shown row becomes the selection; without
// it the selected uuid stays if it is still shown and is dropped if not.
void SchemeListModel::replaceRows(std::vector<SchemeListRow> rows, bool selectFirst) {
    const std::optional<QString> before = m_selectedUuid;
    // The old row number can only be found while the old rows are still there, so it is read
    // before the reset.
    const int beforeRow = selectedRow();
    beginResetModel();
    m_rows = std::move(rows);
    reindex();
    if (selectFirst) {
        m_selectedUuid = rowCount() == 0 ? std::nullopt : std::optional(rowAt(0)->uuid);
    } else if (selectedRow() < 0) {
        m_selectedUuid.reset();
    }
    // The selection signal waits until the reset has ended, so that its receivers read a
    // consistent model.
    endResetModel();
    if (before != m_selectedUuid || beforeRow != selectedRow()) {
        Q_EMIT selectionChanged();
    } else if (m_selectedUuid) {
        // The same entry, but its description or counts may be new.
        Q_EMIT selectionChanged();
    }
}

// Records that the filter hides are stored as well, so turning the filter off shows them without a
// new request; views are told only of the shown ones.
void SchemeListModel::appendRows(std::vector<SchemeListRow> rows) {
    if (rows.empty()) {
        return;
    }
    const int first = rowCount();
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (isShown(rows[i])) {
            // The index the record will have once appended. With 20 records held and the first and
            // third of three new ones passing, this gives 20 and 22; if 12 rows were shown, the
            // view is told that rows 12 to 13 come in.
            shown.push_back(m_rows.size() + i);
        }
    }
    // Qt does not accept an insertion whose last row lies before its first, which is what an empty
    // one would give.
    if (!shown.empty()) {
        beginInsertRows({}, first, first + static_cast<int>(shown.size()) - 1);
    }
    for (SchemeListRow& row : rows) {
        m_rows.push_back(std::move(row));
    }
    m_shown.insert(m_shown.end(), shown.begin(), shown.end());
    if (!shown.empty()) {
        endInsertRows();
    }
}

// With the filter on, a scheme that is not known to work here is hidden just like one known not
// to.
bool SchemeListModel::isShown(const SchemeListRow& row) const {
    return !m_onlyWorkingHere || worksHere(row) == true;
}

// Changes which record each row number means, so callers run it between beginResetModel and
// endResetModel.
void SchemeListModel::reindex() {
    m_shown.clear();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (isShown(m_rows[i])) {
            m_shown.push_back(i);
        }
    }
}

void SchemeListModel::setWorksHere(WorksHere worksHere) {
    m_worksHere = std::move(worksHere);
    desktopChanged();
}

// Absent when no function is set, as well as when the function itself cannot tell.
std::optional<bool> SchemeListModel::worksHere(const SchemeListRow& row) const {
    return m_worksHere ? m_worksHere(row) : std::nullopt;
}

// With the filter on, a changed answer can add or remove rows, so the list must be filtered anew.
// setOnlyWorkingHere returns early for an unchanged value, hence off and on again; loaded is
// therefore emitted twice.
void SchemeListModel::desktopChanged() {
    if (m_onlyWorkingHere) {
        setOnlyWorkingHere(false);
        setOnlyWorkingHere(true);
    } else if (rowCount() > 0) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1),
                           {WorksHereRole, Qt::AccessibleTextRole});
    }
}

void SchemeListModel::setOnlyWorkingHere(bool only) {
    if (only == m_onlyWorkingHere) {
        return;
    }
    const std::optional<QString> before = m_selectedUuid;
    const int beforeRow = selectedRow();
    beginResetModel();
    m_onlyWorkingHere = only;
    reindex();
    // Unlike replaceRows, which clears a selection it cannot keep, this moves it to the first
    // shown row, also when nothing was selected before.
    if (selectedRow() < 0) {
        m_selectedUuid = rowCount() == 0 ? std::nullopt : std::optional(rowAt(0)->uuid);
    }
    endResetModel();
    if (before != m_selectedUuid || beforeRow != selectedRow()) {
        Q_EMIT selectionChanged();
    }
    Q_EMIT loaded();
}

// Absent means that this scheme has not been previewed; an empty list means that it was and
// nothing was found. The empty uuid is refused because it would equal m_previewedUuid before the
// first preview.
std::optional<std::vector<CommandFinding>>
SchemeListModel::previewFindings(const QString& uuid) const {
    if (uuid.isEmpty() || uuid != m_previewedUuid) {
        return std::nullopt;
    }
    return m_previewFindings;
}

// Names no roles, which tells views that any of them may have changed. Rows outside the list are
// ignored, so a failed lookup can be passed in as it is.
void SchemeListModel::rowChanged(int row) {
    if (row >= 0 && row < rowCount()) {
        Q_EMIT dataChanged(index(row), index(row));
    }
}

// Looks through all records, hidden ones too, and gives null when the list was replaced and no
// longer holds the uuid.
SchemeListRow* SchemeListModel::mutableRow(const QString& uuid) {
    for (SchemeListRow& row : m_rows) {
        if (row.uuid == uuid) {
            return &row;
        }
    }
    return nullptr;
}

void SchemeListModel::downloadSelected(const Store& store,
                                       std::function<void(const QString& uuid)> stored) {
    const SchemeListRow* row = selected();
    // A second press while the first is on its way would download (and count) it twice.
    if (!row || isDownloading()) {
        return;
    }
    // A context of its own, apart from the list's, so that a new page, order or search does not
    // cancel a download.
    m_download = new QObject(this);
    Q_EMIT downloadingChanged();
    m_api.downloadScheme(
        row->uuid, m_download,
        [this, store, stored = std::move(stored)](ApiResult<SchemeForDownload> result) {
            // Its call is still being answered: the context goes after it.
            m_download->deleteLater();
            m_download = nullptr;
            Q_EMIT downloadingChanged();
            // The stored callback runs only when the record came and the store took it, so a
            // failed save does not raise any count in the list.
            if (result.value && store && store(*result.value)) {
                stored(result.value->uuid());
            }
        });
}

// --- MarketSchemesModel ---------------------------------------------------------------------

MarketSchemesModel::MarketSchemesModel(Api& api, QObject* parent)
    : SchemeListModel(api, parent) {
    // Starting a running timer begins its wait again, so several quick changes of order lead to
    // one request after the last of them; the search timer works the same way.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(refreshDelayMs);
    const auto firstPage = [this] {
        Guard::run("Asking for the market's first page", [this] { requestPage(0); });
    };
    connect(&m_refresh, &QTimer::timeout, this, firstPage);
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(searchDelayMs);
    connect(&m_searchDelay, &QTimer::timeout, this, firstPage);
    // Not single-shot: once started by showOffline it keeps asking until setOnline stops it.
    m_retry.setInterval(offlineRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        // A search or a change of order under way asks the market itself.
        if (isOffline() && m_searchText.isEmpty() && !isLoading() && !m_refresh.isActive()) {
            // Asked quietly, so that a connection that stays down does not bring up the
            // server-error toast at every interval.
            Guard::run("Asking the market again", [this] { requestPage(0, true); });
        }
    });
}

MarketSchemesModel::~MarketSchemesModel() = default;

void MarketSchemesModel::setOfflineCache(std::shared_ptr<MarketOfflineCache> cache) {
    m_cache = std::move(cache);
}

// The liked ids and the first page are asked for side by side and may be answered in either order,
// so the rows are repainted only if some are there already. If the ids cannot be read, the page
// still loads.
void MarketSchemesModel::start() {
    api().userLikes(this, [this](ApiResult<std::vector<qint64>> result) {
        if (!result.value) {
            return;
        }
        m_likedIds = QSet<qint64>(result.value->begin(), result.value->end());
        if (rowCount() > 0) {
            Q_EMIT dataChanged(index(0), index(rowCount() - 1),
                               {LikedRole, Qt::AccessibleTextRole});
        }
    });
    requestPage(0);
}

void MarketSchemesModel::setSortType(MarketSortType sort) {
    m_sortType = sort;
    // Pages of the previous order stop here; no further page is asked for until the order's
    // first one is shown.
    newRequests();
    m_started = false;
    // The refresh asks for page 0 with the current search text, so a search still waiting would
    // only send a second request.
    m_searchDelay.stop();
    m_refresh.start();
}

void MarketSchemesModel::setSearchText(const QString& text) {
    // Compared in the form searchTextOf gives, so an edit that leaves that form unchanged neither
    // cancels nor asks for anything.
    const QString searched = SchemeApis::searchTextOf(text);
    if (searched == m_searchText) {
        return;
    }
    m_searchText = searched;
    // Pages for the earlier text stop here, as for an earlier order.
    newRequests();
    m_started = false;
    m_refresh.stop();
    m_searchDelay.start();
}

// m_started stays false until the first page of the current order or search is shown, and a
// request under way blocks another, so a view that keeps asking cannot fetch a page twice or out
// of order.
bool MarketSchemesModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && m_started && m_hasMore && !isLoading();
}

void MarketSchemesModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) {
        return;
    }
    SoutExtension::sout(u"try to fetch page: "_s + QString::number(m_currentPage + 1));
    if (!canFetchMore(parent)) {
        return;
    }
    requestPage(m_currentPage + 1);
}

void MarketSchemesModel::requestPage(int page, bool quietly) {
    // Order and text are copied now, because the members may have changed by the time of the
    // answer, which must be judged and cached under what was asked.
    const MarketSortType sort = m_sortType;
    const QString search = m_searchText;
    QObject* context = newRequests();
    auto done = [this, page, sort, search,
                 context](ApiResult<MarketSchemeTransMetaDataResp> result) {
        // Only the latest request may touch the rows; the pointer is compared, not used.
        if (context != requests()) {
            return;
        }
        if (!result.value) {
            // The page is asked for again at the next trigger; the rows stay, unless the
            // order's first page is missing and a copy of it is kept.
            if (page == 0 && search.isEmpty()) {
                // Must come before endRequests, whose argument depends on whether a copy is now
                // shown. Page 0 missing with a copy does not count as failed, page 0 without one
                // does, and a missing page 3 does not.
                showOffline(sort);
            }
            // A first page missing with no copy to show leaves nothing to browse: that is
            // told, with a way to ask again.
            endRequests(page == 0 && !isOffline());
            return;
        }
        endRequests();
        // Results of a search are not kept: they are not pages of the order's own list and would
        // be shown as such offline.
        if (search.isEmpty() && m_cache) {
            m_cache->storePage(sort, page, *result.value);
        }
        std::vector<SchemeListRow> rows;
        rows.reserve(result.value->items().size());
        for (const MarketSchemeTransMetaData& item : result.value->items()) {
            rows.push_back(SchemeListRow::of(item));
        }
        // Set before the rows go in, as is the end of the request above: a view may ask for more
        // as soon as rows appear, and must then get the page after this one.
        m_hasMore = result.value->hasMore();
        m_currentPage = page;
        if (page == 0) {
            m_started = true;
            // Read before the offline order is cleared. Going online is announced only after the
            // market's rows have replaced the copy.
            const bool wasOffline = isOffline();
            m_offlineSort.reset();
            replaceRows(std::move(rows), true);
            if (wasOffline) {
                setOnline();
            }
        } else {
            appendRows(std::move(rows));
        }
        Q_EMIT loaded();
    };
    // Quietness reaches only the plain listing; the timer that asks for it does not run its
    // request while a search text is set.
    if (search.isEmpty()) {
        api().marketSchemes(page, sort, context, std::move(done), quietly);
    } else {
        api().searchSchemes(search, page, sort, context, std::move(done));
    }
}

void MarketSchemesModel::showOffline(MarketSortType sort) {
    if (m_offlineSort == sort || !m_cache) {
        // Already shown: the user's place in it stays.
        return;
    }
    std::optional<MarketOfflineCache::Snapshot> kept = m_cache->load(sort);
    if (!kept) {
        return;
    }
    std::vector<SchemeListRow> rows;
    rows.reserve(kept->items.size());
    for (const MarketSchemeTransMetaData& item : kept->items) {
        rows.push_back(SchemeListRow::of(item));
    }
    // Set before the rows are replaced, so that receivers of the selection signal already find the
    // model offline and previewSelected sends nothing.
    m_offlineSort = sort;
    m_offlineSavedAt = kept->savedAt;
    // Nothing more to page through until the market answers.
    m_hasMore = false;
    m_currentPage = 0;
    m_started = true;
    replaceRows(std::move(rows), true);
    m_retry.start();
    Q_EMIT offlineChanged();
    Q_EMIT loaded();
}

// Asks at once instead of waiting for a pending delay, whose timer would otherwise send the same
// request again. Not quiet, so a connection failure is shown.
void MarketSchemesModel::retry() {
    m_refresh.stop();
    m_searchDelay.stop();
    m_started = false;
    requestPage(0);
}

// The caller has already cleared the offline order, so receivers of the signal see the new state.
void MarketSchemesModel::setOnline() {
    m_retry.stop();
    Q_EMIT offlineChanged();
}

void MarketSchemesModel::likeSelected() {
    const SchemeListRow* row = selected();
    if (!row || isOffline()) {
        return;
    }
    QObject* context = startLike();
    if (!context) {
        return;
    }
    // Copied before the request, since the row pointer may no longer be valid when the answer
    // comes. Here liked is the present state, and its opposite is what the market is asked for.
    const bool liked = isLiked(*row);
    const qint64 id = row->id;
    const QString uuid = row->uuid;
    api().likeScheme(!liked, uuid, context, [this, liked, id, uuid](ApiResult<bool> result) {
        endLike();
        // 409: the market already was so (an earlier press took effect, but its answer was
        // lost): the row takes the market's state instead of staying at odds with it.
        const bool alreadySo = isAlreadySo(result);
        if (result.value != true && !alreadySo) {
            return;
        }
        // After a 409 the shown count may already include the earlier press, so the step of one
        // made here can be off; readLikeCounts then fetches the market's figures.
        setLiked(id, uuid, !liked);
        if (alreadySo) {
            readLikeCounts();
        }
        Q_EMIT changedOnServer();
    });
}

bool SchemeListModel::isAlreadySo(const ApiResult<bool>& likeAnswer) {
    return likeAnswer.httpError && likeAnswer.httpError->code == 409;
}

// The set of liked ids is updated even when the row is gone, so the scheme shows correctly if a
// later page brings it back. A shown count of 12 becomes 13 on a like, and an absent one becomes
// 1.
void MarketSchemesModel::setLiked(qint64 id, const QString& uuid, bool liked) {
    // Shown so already (two presses, both answered): the count has it too.
    if (m_likedIds.contains(id) == liked) {
        return;
    }
    if (liked) {
        m_likedIds.insert(id);
    } else {
        m_likedIds.remove(id);
    }
    if (SchemeListRow* changed = mutableRow(uuid)) {
        changed->likes = changed->likes.value_or(0) + (liked ? 1 : -1);
        rowChanged(rowOfUuid(uuid));
    }
}

void MarketSchemesModel::readLikeCounts() {
    // The user's liked list carries the market's counts of the schemes the user likes.
    api().userSchemes(SchemeListType::liked, this,
                      [this](ApiResult<std::vector<SimpleSchemeTransMetaData>> result) {
                          if (!result.value) {
                              return;
                          }
                          for (const SimpleSchemeTransMetaData& item : *result.value) {
                              // A row unliked meanwhile keeps what that unlike made of it.
                              SchemeListRow* row = mutableRow(item.uuid());
                              if (row && m_likedIds.contains(item.id())) {
                                  row->likes = item.likes();
                                  rowChanged(rowOfUuid(item.uuid()));
                              }
                          }
                      });
}

// The count is raised here by one rather than read again, and only after the scheme was stored.
// Nothing can be downloaded from the offline copy.
void MarketSchemesModel::downloadSelected(const Store& store) {
    if (isOffline()) {
        return;
    }
    SchemeListModel::downloadSelected(store, [this](const QString& uuid) {
        if (SchemeListRow* changed = mutableRow(uuid)) {
            changed->downloads = changed->downloads.value_or(0) + 1;
            rowChanged(rowOfUuid(uuid));
        }
        Q_EMIT changedOnServer();
    });
}

// --- UserSchemesModel -----------------------------------------------------------------------

UserSchemesModel::UserSchemesModel(Api& api, QObject* parent)
    : SchemeListModel(api, parent) {}

void UserSchemesModel::setListType(SchemeListType list) {
    m_listType = list;
    request(true);
}

// Keeps the selected scheme if the new list still has it. If the list type was just switched and
// its answer is still out, the replacement request selects the first entry as the switch would
// have.
void UserSchemesModel::reload() {
    // A switch still under way keeps its first-entry selection.
    request(m_selectFirst && isLoading());
}

void UserSchemesModel::request(bool selectFirst) {
    m_selectFirst = selectFirst;
    QObject* context = newRequests();
    api().userSchemes(m_listType, context,
                      [this, context](ApiResult<std::vector<SimpleSchemeTransMetaData>> result) {
                          if (context != requests()) {
                              return;
                          }
                          // A failure leaves the old rows in place and only marks the list as
                          // failed.
                          endRequests(!result.value);
                          // Cleared on failure too, so that a later reload does not jump to the
                          // first entry.
                          const bool selectingFirst = std::exchange(m_selectFirst, false);
                          if (!result.value) {
                              return;
                          }
                          std::vector<SchemeListRow> rows;
                          rows.reserve(result.value->size());
                          for (const SimpleSchemeTransMetaData& item : *result.value) {
                              rows.push_back(SchemeListRow::of(item));
                          }
                          replaceRows(std::move(rows), selectingFirst);
                          Q_EMIT loaded();
                      });
}

void UserSchemesModel::likeSelected() {
    const SchemeListRow* row = selected();
    if (!row) {
        return;
    }
    QObject* context = startLike();
    if (!context) {
        return;
    }
    // Here liked is the state wanted, the reverse of its meaning in
    // MarketSchemesModel::likeSelected, so it is passed on without negation.
    const bool liked = !row->liked;
    const QString uuid = row->uuid;
    api().likeScheme(liked, uuid, context, [this, liked, uuid](ApiResult<bool> result) {
        endLike();
        if (result.value != true && !isAlreadySo(result)) {
            return;
        }
        // Shown at once, the count too when this press made the change; the reload that the
        // change asks for brings the market's counts.
        if (SchemeListRow* changed = mutableRow(uuid)) {
            // With 4 likes shown, a like answered 204 gives 5, while a 409 leaves 4 because the
            // market had counted it before. An absent count stays absent.
            if (result.value == true && changed->liked != liked && changed->likes) {
                *changed->likes += liked ? 1 : -1;
            }
            changed->liked = liked;
            rowChanged(rowOfUuid(uuid));
        }
        Q_EMIT changedOnServer();
    });
}

void UserSchemesModel::downloadSelected(const Store& store) {
    SchemeListModel::downloadSelected(store, [this](const QString&) { Q_EMIT changedOnServer(); });
}

// Takes the selected upload out of the market, or deletes it when remove is set. done hears of
// refusals and connection failures too, but is not called when nothing is selected; the list
// reloads only after a 204.
void UserSchemesModel::takeBackSelected(bool remove,
                                        std::function<void(const StatusAnswer&)> done) {
    const SchemeListRow* row = selected();
    if (!row) {
        return;
    }
    auto answered = [this, done = std::move(done)](const StatusAnswer& answer) {
        done(answer);
        if (answer.done()) {
            reload();
            Q_EMIT changedOnServer();
        }
    };
    if (remove) {
        api().deleteScheme(row->uuid, this, std::move(answered));
    } else {
        api().unshareScheme(row->uuid, this, std::move(answered));
    }
}

// done gets false for a refusal and for a connection failure alike, and is not called when nothing
// is selected. The request is tied to the model itself, so switching lists meanwhile does not
// cancel it.
void UserSchemesModel::shareSelected(std::function<void(bool shared)> done) {
    const SchemeListRow* row = selected();
    if (!row) {
        return;
    }
    api().shareScheme(row->uuid, this, [this, done = std::move(done)](ApiResult<bool> result) {
        const bool shared = result.value == true;
        done(shared);
        if (shared) {
            // This list shows the change at once; the others when they see the refresh key.
            reload();
            Q_EMIT changedOnServer();
        }
    });
}
