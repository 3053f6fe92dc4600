#pragma once

#include "swipeloom_api/models/market_scheme_trans_meta_data.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>

class LocalSchemesProvider;
class MdPreview;
class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SchemeListModel;
class SettingsProvider;

// Paints one row of a market list: the name on the left; on the right the compact download
// count, the download icon, the compact like count and the thumb (filled when liked), each count
// right-aligned in a box 50 wide whose font shrinks (not below 12) when it does not fit; a
// "downloaded" mark before the counts when the local store holds the scheme, and a "runs
// commands" mark when its bindings run command lines; the author's name after the scheme's, small
// and faint, where there is room. No widget per row.
class SchemeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 36;
    static constexpr int countBoxWidth = 50;
    static constexpr int countPixelSize = 14;
    static constexpr int smallestCountPixelSize = 12;
    static constexpr int downloadIconSize = 18;
    static constexpr int thumbIconSize = 17;
    static constexpr int markIconSize = 16;
    // Room between the name and its author, and the least room the author is drawn in.
    static constexpr int authorGap = 8;
    static constexpr int minimumAuthorWidth = 40;
    static constexpr QRgb defaultActiveColor = 0xFF0069CC;
    // Shown on a row whose bindings the running desktop cannot all carry out.
    static constexpr const char16_t* notHereIconName = u"block";

    SchemeRowDelegate(const SettingsProvider& settings, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row's colour, highest rule first: selected (the desktop's accent, or the default one),
    // hovered (it keeps the colour after the pointer leaves), odd rows, even rows.
    static QColor _getItemBackgroundColor(int index, bool selected, bool hovered,
                                          const SettingsProvider& settings);
    // The pixel size a count is drawn at: countPixelSize, smaller when the text does not fit in
    // the box, not below smallestCountPixelSize.
    static int countPixelSizeFor(const QString& text, QFont font);
    static QString thumbIconName(bool liked);

private:
    const SettingsProvider& m_settings;
};

// A list of the delegate's rows that downloads with Enter.
//
// Every row is SchemeRowDelegate::rowHeight high, so a row's place is its number times that
// height and nothing is kept per row. QListView keeps a position for every row and computes all
// of them again after each insertion and each change of a row's data (a hover, a like, a
// download), which grows with the list: the market may show tens of thousands of rows, a page at
// a time. The view stays a QListView for what comes with one (the accessible list and its items,
// the handling of keys and taps, selection, asking the model for more at the end); only the
// geometry (where a row is, which row is under a point or a key away) and the painting are its
// own, and they behave as QListView's do. QListView's own layout stays empty. Scrolling is by
// pixel.
class SchemeListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

Q_SIGNALS:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    int rowCount() const;
    // The row a height of the viewport falls in, whether or not there is one (-1 above the
    // first, rowCount() and more below the last).
    int rowAt(int y) const;
    QModelIndex indexOfRow(int row) const;
};

// The body of the market and of the account lists: a row of tabs (buttons; the current one bold
// at 15 px), the list box and the description box sharing the height, and the action row. The
// list's current row is the model's selected entry, both ways.
class SchemeListPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int tabPixelSize = 15;
    // The findings a download question lists before "and N more".
    static constexpr qsizetype maxQuestionFindings = 10;

    // The rows are marked as downloaded while the local store holds their scheme.
    SchemeListPanel(SchemeListModel& model, const SettingsProvider& settings,
                    const LocalSchemesProvider& localSchemes, QStringList tabKeys,
                    QString tabsNameKey, QString listNameKey, QWidget* parent = nullptr);

    const QList<QPushButton*>& tabs() const { return m_tabs; }
    int currentTab() const { return m_currentTab; }
    // Marks the tab as current (bold) without announcing it.
    void setCurrentTab(int tab);
    SchemeListView* list() const { return m_list; }
    MdPreview* description() const { return m_description; }
    // What the selected entry would bind (hidden until the market has told).
    QLabel* bindings() const { return m_bindings; }
    // Who shared the selected entry and when (hidden when the market does not say).
    QLabel* byline() const { return m_byline; }
    // "By NAME · shared TIME · updated TIME", of the parts the market told, in the interface's
    // language; empty when it told none.
    static QString bylineOf(const swipeloom_api::SchemeAuthorship& authorship);
    // A time as the interface's language writes it, short, in local time.
    static QString localeTime(const QDateTime& time);
    // What the selected entry's commands do, one row (icon and text) per finding; hidden while
    // there is nothing to tell.
    QWidget* commandMarks() const { return m_marks; }
    // A line above the list about what it shows (offline, nothing found); hidden while empty.
    QLabel* notice() const { return m_notice; }
    void setNotice(const QString& text);
    // A line under the notice with what the list is waiting for ("loading"), that it could not
    // be had (with retryButton() beside it), or, once loaded without a row, the empty text.
    QLabel* status() const { return m_status; }
    QPushButton* retryButton() const { return m_retry; }
    // What an empty list means and what to do about it (empty: nothing is said).
    void setEmptyText(const QString& text);
    // Tells screen readers that the button's request is on its way (the text of busyKey), or
    // nothing while it is not; the owner disables it meanwhile.
    static void showBusy(QWidget* button, bool busy, const QString& busyKey);
    // Runs download at once when the selected entry's commands were not marked; otherwise
    // first asks, listing the findings (those this program read in the preview, else the
    // market's marks), and runs it on yes while the entry is still selected.
    void askBeforeDownload(const std::function<void()>& download);
    // The action row's buttons go here, right-aligned.
    QHBoxLayout* actions() const { return m_actions; }
    QColor _getItemBackgroundColor(int index, const QString& uuid) const;

Q_SIGNALS:
    // A tab was chosen (tap, Space or Enter on it).
    void tabChosen(int tab);
    // The local store gained or lost schemes (the rows' marks are repainted).
    void localSchemesChanged();

private:
    void retranslate();
    void showSelection();
    void showBindings(const QStringList& lines, int commandLines);
    void showByline();
    void showMarks(const QString& uuid);
    void refreshStatus();
    void describeList();

    SchemeListModel& m_model;
    const SettingsProvider& m_settings;
    QStringList m_tabKeys;
    QString m_tabsNameKey;
    QString m_listNameKey;
    QList<QPushButton*> m_tabs;
    QButtonGroup* m_tabGroup;
    int m_currentTab = 0;
    QLabel* m_notice;
    QLabel* m_status;
    QPushButton* m_retry;
    QString m_emptyText;
    SchemeListView* m_list;
    MdPreview* m_description;
    QLabel* m_bindings;
    QLabel* m_byline;
    QWidget* m_marks;
    QVBoxLayout* m_marksLayout;
    QString m_shownUuid;
    QHBoxLayout* m_actions;
};
