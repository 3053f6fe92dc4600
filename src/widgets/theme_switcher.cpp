/*
 * Offers the three brightness modes in a popup menu and writes the chosen one to the
 * ConfigsProvider. Each opening builds a new menu from the fixed list in items() and checks the
 * mode that the provider holds at that moment. The button keeps no mode of its own; its texts and
 * icon are redone on the language and theme signals.
 */
#include "widgets/theme_switcher.h"

#include "models/configs.h"
#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/icons.h"

#include <QActionGroup>
#include <QMenu>
#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int faceIconSize = 20;

// Built at the first call and kept for the rest of the run, so the returned reference stays valid.
// The order here is the order in the menu.
const std::array<std::pair<BrightnessMode, QString>, 3>& items() {
    static const std::array<std::pair<BrightnessMode, QString>, 3> list{{
        {BrightnessMode::system, u"theme.system"_s},
        {BrightnessMode::light, u"theme.light"_s},
        {BrightnessMode::dark, u"theme.dark"_s},
    }};
    return list;
}

} // namespace

ThemeSwitcher::ThemeSwitcher(ConfigsProvider& configs, QWidget* parent)
    : QToolButton(parent)
    , m_configs(configs) {
    setObjectName(u"themeSwitcher"_s);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(faceIconSize, faceIconSize));
    setCursor(Qt::PointingHandCursor);
    // Fills in the face at once, since the signals connected below come only with a later change.
    _retranslate();
    _recolor();
    connect(this, &QToolButton::clicked, this, &ThemeSwitcher::_openMenu);
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &ThemeSwitcher::_retranslate);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &ThemeSwitcher::_recolor);
}

// Null before the first opening and after a closed menu has been deleted.
QMenu* ThemeSwitcher::popupMenu() const {
    return m_menu;
}

void ThemeSwitcher::_retranslate() {
    setText(Localization::text(u"theme.label"_s));
    setToolTip(Localization::text(u"theme.tip"_s));
}

void ThemeSwitcher::_recolor() {
    setIcon(Icons::icon(u"palette"_s, faceIconSize, ContextExtension::t(this).iconColor));
}

void ThemeSwitcher::_openMenu() {
    // A menu left from an earlier click is closed first; WA_DeleteOnClose then disposes of it, so
    // menus do not pile up as children of the button.
    if (m_menu) {
        m_menu->close();
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(u"themeMenu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const auto& [mode, key] : items()) {
        QAction* action = menu->addAction(Localization::text(key));
        // The key serves twice: translated as the label, and unchanged as the object name, which
        // therefore stays the same in every language.
        action->setObjectName(key);
        action->setCheckable(true);
        // The group is exclusive, so at most one item is checked: with the dark mode set, only
        // "theme.dark" is.
        action->setChecked(mode == m_configs.brightnessMode());
        group->addAction(action);
        // Makes the checked item the active one, so that keyboard movement starts from the present
        // mode.
        if (action->isChecked()) {
            menu->setActiveAction(action);
        }
        // Choosing the checked item again is harmless: the holder notifies only on a change.
        connect(action, &QAction::triggered, this,
                [this, choice = mode] { m_configs.setProps({.brightnessMode = choice}); });
    }
    // Held through a QPointer because the menu deletes itself on closing; a plain pointer would
    // dangle at the next click.
    m_menu = menu;
    // The footer sits at the bottom of the window, so the menu opens upwards.
    menu->popup(mapToGlobal(QPoint(0, -menu->sizeHint().height())));
}
