#pragma once

#include "widgets/footer_control.h"

class ConfigsProvider;

// The footer's theme menu: follow the desktop, always light or always dark. The choice goes to
// the configuration holder; the root redraws with it and stores it.
// The open menu is the child "themeMenu"; its actions are "theme.system", "theme.light" and
// "theme.dark".
class ThemeSwitcher : public FooterControl {
    Q_OBJECT

public:
    explicit ThemeSwitcher(ConfigsProvider& configs, QWidget* parent = nullptr);

private:
    void _openMenu();

    ConfigsProvider& m_configs;
};
