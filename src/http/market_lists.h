#pragma once

#include "models/command_marks.h"
#include "models/scheme_update.h"
#include "swipeloom_api/apis.h"
#include "swipeloom_api/community_rules.h"
#include "swipeloom_api/models/market_scheme_trans_meta_data.h"
#include "swipeloom_api/models/scheme_for_download.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Api;
class MarketOfflineCache;
struct StatusAnswer;
template <typename T>
struct ApiResult;

// One entry of the market's lists, whichever list it came from.
struct SchemeListRow {
    qint64 id = 0;
    QString uuid;
    QString name;
    QString description;
    std::optional<qint64> downloads;
    std::optional<qint64> likes;
    // Whether the signed-in user likes it, as the account lists say (the market's rows ask the
    // liked ids instead).
    bool liked = false;
    // Whether it is published; absent on the market, where everything is.
    std::optional<bool> shared;
    // How many of its bindings run a command line, as the market counted them.
    qint64 commandLines = 0;
    // Its author's display name, its first sharing and its last update, as far as the market
    // says.
    swipeloom_api::SchemeAuthorship authorship;
    // What its commands do and what its bindings need of a desktop, as the market tells.
    swipeloom_api::BindingsSummary summary;

    static SchemeListRow of(const swipeloom_api::MarketSchemeTransMetaData& record);
    static SchemeListRow of(const swipeloom_api::SimpleSchemeTransMetaData& record);
};

// The rows of a market list, with the entry whose description is shown (selected) and the one
// the pointer last entered (hovered), both by uuid. The rows are painted by a delegate: the
// model is all a row costs.
//
// Requests for the rows run in a context of their own that a newer request replaces: an answer
// for an earlier order, list or panel is never delivered.
class SchemeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        UuidRole = Qt::UserRole + 1,
        IdRole,
        DescriptionRole,
        DownloadsRole,
        LikesRole,
        LikedRole,
        SharedRole,
        // The local store holds a scheme with this uuid as its id.
        LocalRole,
        SelectedRole,
        HoveredRole,
        CommandLinesRole,
        // The author's display name (empty when the market does not say).
        AuthorRole,
        // The names of the marks of its commands (a QStringList).
        CommandMarksRole,
        // Whether the running desktop carries out every binding; invalid when unknown.
        WorksHereRole,
        // What the market's update check said of the local copy of a downloaded scheme that the
        // user is to hear of (a MarketUpdateState as int), or nothing.
        UpdateRole,
    };
    // Whether the running desktop (with the gesture agent) carries out every binding of a row;
    // absent when that cannot be told.
    using WorksHere = std::function<std::optional<bool>(const SchemeListRow&)>;
    // Stores a downloaded scheme locally; false when the store could not (it says so itself).
    using Store = std::function<bool(const SchemeForDownload&)>;

    SchemeListModel(Api& api, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const SchemeListRow* rowAt(int row) const;
    int rowOfUuid(const QString& uuid) const;
    // The selected entry's row, or null when nothing (or an entry no longer listed) is selected.
    const SchemeListRow* selected() const;
    int selectedRow() const;
    const std::optional<QString>& selectedUuid() const { return m_selectedUuid; }
    void setSelectedUuid(const std::optional<QString>& uuid);
    const std::optional<QString>& hoveredUuid() const { return m_hoveredUuid; }
    void setHoveredUuid(const std::optional<QString>& uuid);

    // What tells whether the local store holds a scheme id; localSchemesChanged() repaints.
    void setIsLocal(std::function<bool(const QString&)> isLocal);
    void localSchemesChanged();
    // What tells the update news of a scheme id's local copy; updatesChanged() repaints.
    void setUpdateOf(std::function<std::optional<MarketUpdate>(const QString&)> updateOf);
    void updatesChanged();
    bool isLocal(const QString& uuid) const;
    virtual bool isLiked(const SchemeListRow& row) const { return row.liked; }
    // The rows are a copy kept from an earlier visit: the market cannot be reached.
    virtual bool isOffline() const { return false; }

    // The accessible text of a row: its name, downloads and likes, whether it is liked, runs
    // commands and is already stored locally, and its author.
    QString accessibleText(const SchemeListRow& row) const;

    void setWorksHere(WorksHere worksHere);
    // The desktop changed: the rows' answers are asked again.
    void desktopChanged();
    std::optional<bool> worksHere(const SchemeListRow& row) const;
    // Lists only the rows known to work here; the others stay loaded, out of sight.
    void setOnlyWorkingHere(bool only);
    bool onlyWorkingHere() const { return m_onlyWorkingHere; }

    // What the commands of a previewed entry do, as this program reads them; absent until its
    // preview arrived.
    std::optional<std::vector<CommandFinding>> previewFindings(const QString& uuid) const;

    // Asks what the selected entry would bind, without counting a download; previewed follows.
    // An answer for an entry that is no longer selected is dropped.
    void previewSelected();
    // Announces the previewed entry again (findingsPreviewed, previewed) while it is selected:
    // its lines are words of the current language.
    void previewAgain();

    // A page or list request is outstanding.
    bool isLoading() const { return !m_requests.isNull(); }
    // A download is outstanding: no other one is started until it has ended.
    bool isDownloading() const { return !m_download.isNull(); }
    // A like or unlike is outstanding: no other one is sent until it has ended.
    bool isLiking() const { return !m_like.isNull(); }
    // The last request for the list (or its first page) came back without it; retry() asks
    // again.
    bool hasFailed() const { return m_failed; }
    // The rows loaded, whether or not a filter hides them.
    std::size_t loadedRowCount() const { return m_rows.size(); }
    // Asks for the list (or its first page) again.
    virtual void retry() = 0;

Q_SIGNALS:
    // The selected entry changed (another uuid, or its entry came or went).
    void selectionChanged();
    // A page or list arrived and is shown.
    void loaded();
    // The entry's state changed on the server through a like or a download made here.
    void changedOnServer();
    // A download started or ended.
    void downloadingChanged();
    // A like started or ended.
    void likingChanged();
    // A list request started or ended (and with it whether the list failed).
    void loadingChanged();
    // What the entry would bind, one line per binding, command lines first.
    void previewed(const QString& uuid, const QStringList& lines, int commandLines);
    // What the previewed entry's commands do (previewFindings), before previewed.
    void findingsPreviewed(const QString& uuid);

protected:
    Api& api() { return m_api; }
    // A new context for row requests; the previous one goes, and its answers with it.
    QObject* newRequests();
    // The outstanding row request ended; failed says it came back without its rows.
    void endRequests(bool failed = false);
    // A context for a like's answer, or null while one is outstanding; endLike() drops it.
    QObject* startLike();
    void endLike();
    QObject* requests() const { return m_requests; }
    void replaceRows(std::vector<SchemeListRow> rows, bool selectFirst);
    void appendRows(std::vector<SchemeListRow> rows);
    void rowChanged(int row);
    SchemeListRow* mutableRow(const QString& uuid);
    // Whether a like's answer says that the scheme already was so (liked, or not liked for an
    // unlike): the market's state is then the one asked for.
    static bool isAlreadySo(const ApiResult<bool>& likeAnswer);
    // Downloads the selected entry into the local store; afterwards runs stored when the store
    // took it. Does nothing while a download is outstanding.
    void downloadSelected(const Store& store, std::function<void(const QString& uuid)> stored);

private:
    void announceSelection(const std::optional<QString>& before, int beforeRow);
    bool isShown(const SchemeListRow& row) const;
    // Lists again which rows are shown.
    void reindex();

    Api& m_api;
    // Every row loaded; m_shown holds the indexes of those listed, in order.
    std::vector<SchemeListRow> m_rows;
    std::vector<std::size_t> m_shown;
    WorksHere m_worksHere;
    bool m_onlyWorkingHere = false;
    QString m_previewedUuid;
    swipeloom_api::SchemeForDownload::Gestures m_previewedGestures;
    std::vector<CommandFinding> m_previewFindings;
    std::optional<QString> m_selectedUuid;
    std::optional<QString> m_hoveredUuid;
    std::function<bool(const QString&)> m_isLocal;
    std::function<std::optional<MarketUpdate>(const QString&)> m_updateOf;
    QPointer<QObject> m_requests;
    QPointer<QObject> m_preview;
    QPointer<QObject> m_download;
    QPointer<QObject> m_like;
    bool m_failed = false;
};

// The market's shared schemes in one order, page by page: the view asks for the next page
// through canFetchMore/fetchMore when it reaches the last row, and only one page is asked for
// at a time. With a search text, the same for the shared schemes whose name or description
// holds it.
//
// With an offline cache, the first pages of each order are kept as they arrive; when the first
// page of an order cannot be had, the kept ones are shown instead (offline), and the market is
// asked again quietly every offlineRetryMs until a page arrives and replaces them.
class MarketSchemesModel : public SchemeListModel {
    Q_OBJECT
public:
    // How long a change of order waits before the first page is asked for.
    static constexpr int refreshDelayMs = 100;
    // How long the search waits after the text last changed.
    static constexpr int searchDelayMs = 300;
    static constexpr int offlineRetryMs = 15000;

    MarketSchemesModel(Api& api, QObject* parent = nullptr);
    ~MarketSchemesModel() override;

    void setOfflineCache(std::shared_ptr<MarketOfflineCache> cache);
    // How often the market is asked again while offline (offlineRetryMs unless a test says).
    void setOfflineRetryInterval(int ms) { m_retry.setInterval(ms); }

    // Asks for the liked ids and the first page in the current order.
    void start();
    swipeloom_api::MarketSortType sortType() const { return m_sortType; }
    // Shows the order's first page refreshDelayMs later; the rows shown until then stay, and
    // pages still coming for the previous order are dropped.
    void setSortType(swipeloom_api::MarketSortType sort);
    // What the list is narrowed to (empty: the whole market).
    const QString& searchText() const { return m_searchText; }
    // Shows the first page for the text (the white space at its ends dropped; empty or only
    // white space: the whole market) searchDelayMs after the last change; the rows shown until
    // then stay, and pages still coming for an earlier text are dropped.
    void setSearchText(const QString& text);

    bool isOffline() const override { return m_offlineSort.has_value(); }
    // When the rows shown offline were last seen.
    const QDateTime& offlineSavedAt() const { return m_offlineSavedAt; }

    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    bool hasMore() const { return m_hasMore; }
    // The number of the last page shown.
    int currentPage() const { return m_currentPage; }

    const QSet<qint64>& likedIds() const { return m_likedIds; }
    bool isLiked(const SchemeListRow& row) const override { return m_likedIds.contains(row.id); }

    // Likes the selected entry, or unlikes it when it is liked; its count follows when the
    // server took it. When the market already was so, the row takes the market's state, and
    // the counts of the liked rows are read again. Does nothing while a like is outstanding.
    void likeSelected();
    // Downloads the selected entry; its count is raised once the local store holds it.
    void downloadSelected(const Store& store);
    // Asks for the first page of the order (or the search) again.
    void retry() override;

Q_SIGNALS:
    // The rows turned into the kept copy, or back into the market's own.
    void offlineChanged();

private:
    // quietly: a connection failure shows no toast (the offline retries).
    void requestPage(int page, bool quietly = false);
    // Shows the entry as liked or not, its count following when that is a change.
    void setLiked(qint64 id, const QString& uuid, bool liked);
    // Takes the market's counts for the rows on the user's liked list that are shown liked.
    void readLikeCounts();
    // The first page of the order could not be had: the kept pages, if any, are shown.
    void showOffline(swipeloom_api::MarketSortType sort);
    void setOnline();

    swipeloom_api::MarketSortType m_sortType = swipeloom_api::MarketSortType::recommend;
    QString m_searchText;
    bool m_hasMore = true;
    int m_currentPage = 0;
    // The first page of the order arrived: further pages may follow.
    bool m_started = false;
    QSet<qint64> m_likedIds;
    QTimer m_refresh;
    QTimer m_searchDelay;
    std::shared_ptr<MarketOfflineCache> m_cache;
    // The order whose kept pages are shown, while offline.
    std::optional<swipeloom_api::MarketSortType> m_offlineSort;
    QDateTime m_offlineSavedAt;
    QTimer m_retry;
};

// One of the signed-in user's lists: uploaded, downloaded or liked, whole.
class UserSchemesModel : public SchemeListModel {
    Q_OBJECT
public:
    UserSchemesModel(Api& api, QObject* parent = nullptr);

    swipeloom_api::SchemeListType listType() const { return m_listType; }
    // Shows the list: the rows shown stay until it arrives; then its first entry is selected.
    void setListType(swipeloom_api::SchemeListType list);
    // Asks for the current list again; the selection stays when its entry is still listed.
    void reload();

    // Likes or unlikes the selected entry; the server's answer is announced by changedOnServer.
    // Does nothing while a like is outstanding.
    void likeSelected();
    // Downloads the selected entry into the local store (changedOnServer follows).
    void downloadSelected(const Store& store);
    void retry() override { request(true); }
    // Publishes the selected entry; done gets whether the server did.
    void shareSelected(std::function<void(bool shared)> done);
    // Takes the selected entry (one of the user's uploads) out of the market, or deletes it
    // there (remove); done gets the answer. The list reloads after either.
    void takeBackSelected(bool remove, std::function<void(const StatusAnswer&)> done);

private:
    void request(bool selectFirst);

    swipeloom_api::SchemeListType m_listType = swipeloom_api::SchemeListType::uploaded;
    bool m_selectFirst = false;
};
