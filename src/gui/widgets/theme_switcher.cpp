/*
 * Opens a menu of three brightness modes from a footer button and writes the chosen one to the
 * shared configuration, which also decides the checked item.
 */
#include "widgets/theme_switcher.h"

#include "models/configs.h"
#include "utils/localization.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

ThemeSwitcher::ThemeSwitcher(ConfigsProvider& configs, QWidget* parent)
    : FooterControl(u"themeSwitcher"_s, u"palette"_s, u"theme.label"_s, u"theme.tip"_s, parent)
    , m_configs(configs) {
    connect(this, &QToolButton::clicked, this, &ThemeSwitcher::_openMenu);
}

void ThemeSwitcher::_openMenu() {
    static const std::array<std::pair<BrightnessMode, QString>, 3> choices{{
        {BrightnessMode::system, u"theme.system"_s},
        {BrightnessMode::light, u"theme.light"_s},
        {BrightnessMode::dark, u"theme.dark"_s},
    }};
    // Built anew at each opening, so that the texts are looked up and the check mark is read from
    // the configuration as it is then.
    std::vector<MenuItem> items;
    for (const auto& [mode, key] : choices) {
        // Choosing the checked item again is harmless: the holder notifies only on a change.
        items.push_back(
            {Localization::text(key), key, mode == m_configs.value().brightnessMode,
             [this, choice = mode] { m_configs.setProps({.brightnessMode = choice}); }});
    }
    openMenu(u"themeMenu"_s, items);
}
