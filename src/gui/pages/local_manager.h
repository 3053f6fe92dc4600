#pragma once

#include "models/holders.h"
#include "models/local_schemes.h"
#include "models/scheme_update.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class ApplyFlow;
class DButton;
class QAction;
class QLabel;
class QListView;
class QMenu;
class SchemeUpdater;
namespace swipeloom_api {
class SchemeForDownload;
}
using swipeloom_api::SchemeForDownload;

// The left panel: the local schemes with the applied one marked and the edited one selected,
// and the actions add, delete, duplicate and apply. The list, the selection and the actions
// are the store's, its model's and the selection model's; the panel shows them and turns
// presses into their operations. The body slides the panel; its content is always panelWidth
// wide.
class LocalManager : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 260;

    struct ItemIcon {
        QString name;
        int size;
    };

    explicit LocalManager(const Holders& holders, QWidget* parent = nullptr);
    ~LocalManager() override;

    // Stores a scheme downloaded from the market as a new local scheme and selects it. False
    // when the store could not save it (the store tells the user), or when it already holds a
    // scheme with that id: that one is selected then, with a toast that says so.
    static bool handleDownloadScheme(const Holders& holders,
                                     const swipeloom_api::SchemeForDownload& scheme);

    // Makes a new empty local scheme, saves it and selects it.
    void addLocalScheme();
    // Adds the desktop's current gestures as a new scheme and selects it; toasts over context
    // say how it went.
    static void importDesktop(const Holders& holders, QObject* context);

    QString selectedItemPath() const;
    // Whether a press of apply is still reading or changing the desktop (see ApplyFlow).
    bool applyBusy() const;
    const std::optional<QString>& hoveredItemPath() const { return _hoveredItemPath; }

    static ItemIcon _getItemIcon(const Scheme& scheme);
    // The applied mark's icon: a check, or while the applied scheme was changed since applying
    // (the desktop holds what it was then) a circle of arrows.
    static QString appliedMarkIcon(bool changedSinceApplied);
    // The mark of a downloaded scheme the market has news of: a newer version, or that it left
    // the market.
    static QString updateMarkIcon(MarketUpdateState state);
    QColor _getItemBackgroundColor(int index, const QString& path) const;

Q_SIGNALS:
    // The start-up selection is done: the store's first listing is shown and the applied scheme,
    // when it is in the list, is selected.
    void ready();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Deletes the selected scheme, with a toast that offers to undo it.
    void _delete();
    void _undoDelete(std::optional<quint64> number);
    void _handleItemClick(const LocalSchemeEntryPtr& entry);
    void _apply();
    // Adds the desktop's current gestures as a new scheme, so that a first scheme can start
    // from what the desktop does now.
    void _importDesktop();
    // The buttons' states follow the selection.
    void _refreshActions();
    void _refreshApply();
    void _retranslate();
    // Asks the market about every downloaded scheme; quietly (at start) says nothing unless
    // something is new.
    void _checkUpdates(bool quietly);
    // At start, after the sign-in status check: at most once an hour.
    void _checkUpdatesAtStartUp();
    // What the update of the selected scheme changes, with Update and Not now; or what became
    // of it in the market.
    void _showUpdate();
    void _update(const LocalSchemeEntryPtr& entry, const SchemeForDownload& newer);
    void _stepBack();
    void _refreshUpdateActions();

    const Holders m_h;
    std::optional<QString> _hoveredItemPath;

    QLabel* m_title;
    QListView* m_list;
    DButton* m_deleteButton;
    DButton* m_duplicateButton;
    DButton* m_applyButton;
    ApplyFlow* m_applyFlow;
    DButton* m_menuButton;
    QMenu* m_menu;
    QAction* m_checkUpdatesAction;
    QAction* m_showUpdateAction;
    QAction* m_stepBackAction;
    std::unique_ptr<SchemeUpdater> m_updater;
    bool m_startUpCheckAsked = false;
};
