#pragma once

#include "models/local_schemes.h"
#include "swipeloom_api/models/scheme_for_download.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

class ConfigsProvider;
class ContentLayoutProvider;
class DButton;
class GesturePropProvider;
class LocalSchemesListModel;
class QLabel;
class QListView;
class SchemeApplyUtilInterface;
class SchemeProvider;
class SettingsProvider;

// The left panel: the local schemes with the applied one marked and the edited one selected,
// and the actions add, delete, duplicate and apply. Selecting a scheme loads it into the
// editor's holders. The body slides the panel; its content is always panelWidth wide.
class LocalManager : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 260;

    // Item data of the list's model beyond the display text (the scheme's name).
    enum Role {
        PathRole = Qt::UserRole + 1,
        AppliedRole,
        SelectedRole,
        IconNameRole,
        IconSizeRole,
    };

    struct ItemIcon {
        QString name;
        int size;
    };

    LocalManager(LocalSchemesProvider& localSchemes, SchemeProvider& scheme,
                 GesturePropProvider& gestureProp, ConfigsProvider& configs,
                 ContentLayoutProvider& layout, SettingsProvider& settings,
                 SchemeApplyUtilInterface& applyUtil, QWidget* parent = nullptr);
    ~LocalManager() override;

    // The manager that downloaded schemes go to: the one most recently created and still alive.
    static LocalManager* current();

    // Makes a new local scheme, empty or from a download, saves it and selects it; completes on
    // the event loop.
    void addLocalScheme(const std::optional<SchemeForDownload>& download = std::nullopt);

    const QString& selectedItemPath() const { return _selectedItemPath; }
    const std::optional<QString>& hoveredItemPath() const { return _hoveredItemPath; }

    static ItemIcon _getItemIcon(const Scheme& scheme);
    QColor _getItemBackgroundColor(int index, const QString& path) const;

Q_SIGNALS:
    // The start-up selection is done: the store's first listing is shown and the applied scheme,
    // when it is in the list, is selected.
    void ready();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _handleItemClick(const LocalSchemeEntryPtr& entry);
    void _selectApplied();
    void _delete();
    void _duplicate();
    void _apply();
    void _applyScheme(const std::shared_ptr<Scheme>& scheme);
    LocalSchemeEntryPtr _entryAt(const QString& path) const;
    // Redraws: the list from the holder, the applied mark, the colours and the buttons' states.
    void _redraw();
    void _retranslate();

    LocalSchemesProvider& m_localSchemes;
    SchemeProvider& m_scheme;
    GesturePropProvider& m_gestureProp;
    ConfigsProvider& m_configs;
    ContentLayoutProvider& m_layout;
    SettingsProvider& m_settings;
    SchemeApplyUtilInterface& m_applyUtil;

    QString _selectedItemPath;
    std::optional<QString> _hoveredItemPath;

    QLabel* m_title;
    QListView* m_list;
    LocalSchemesListModel* m_model;
    DButton* m_deleteButton;
    DButton* m_duplicateButton;

    friend class LocalSchemesListModel;
};
