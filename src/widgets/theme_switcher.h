#pragma once

#include <QPointer>
#include <QToolButton>

class ConfigsProvider;
class QMenu;
enum class BrightnessMode;

// The footer's theme menu: follow the desktop, always light or always dark. The choice goes to
// the configuration holder; the root redraws with it and stores it.
// The open menu is the child "themeMenu"; its actions are "theme.system", "theme.light" and
// "theme.dark".
class ThemeSwitcher : public QToolButton {
    Q_OBJECT

public:
    explicit ThemeSwitcher(ConfigsProvider& configs, QWidget* parent = nullptr);

    // The menu while it is open.
    QMenu* popupMenu() const;

private:
    void _retranslate();
    void _recolor();
    void _openMenu();

    ConfigsProvider& m_configs;
    QPointer<QMenu> m_menu;
};
