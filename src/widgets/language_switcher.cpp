/*
 * Lets the user pick the interface language from a popup menu and carries the choice through the
 * application. A click runs _openMenu(), whose actions call choose(). That switches the shared
 * Localization, saves the choice, retitles the window and last renames the system default scheme
 * in the store. The button's own face follows through the localeChanged signal, not through
 * choose().
 */
#include "widgets/language_switcher.h"

#include "constants.h"
#include "extensions/shared_preferences_extenstion.h"
#include "models/configs.h"
#include "models/local_schemes.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "widgets/icons.h"

#include <QActionGroup>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace {

constexpr int faceIconSize = 20;

} // namespace

LanguageSwitcher::LanguageSwitcher(LocalSchemesProvider& store, QWidget* parent)
    : QToolButton(parent)
    , m_store(store) {
    setObjectName(u"languageSwitcher"_s);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(faceIconSize, faceIconSize));
    setCursor(Qt::PointingHandCursor);
    _retranslate();
    _recolor();
    connect(this, &QToolButton::clicked, this, &LanguageSwitcher::_openMenu);
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &LanguageSwitcher::_retranslate);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &LanguageSwitcher::_recolor);
}

// Null while no menu exists; the QPointer clears itself when a closed menu is deleted.
QMenu* LanguageSwitcher::popupMenu() const {
    return m_menu;
}

void LanguageSwitcher::_retranslate() {
    setText(Localization::text(u"language.label"_s));
    setToolTip(Localization::text(u"language.tip"_s));
}

void LanguageSwitcher::_recolor() {
    setIcon(Icons::icon(u"language"_s, faceIconSize, ContextExtension::t(this).iconColor));
}

void LanguageSwitcher::_openMenu() {
    if (m_menu) {
        m_menu->close();
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(u"languageMenu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    // Read at every opening, so the check mark fits the present language even if it was changed
    // elsewhere.
    const SupportedLocale current = Localization::instance().locale();
    for (const SupportedLocale locale : Constants::supportedLocales()) {
        QAction* action = menu->addAction(Constants::menuLabel(locale));
        action->setObjectName(u"language."_s + Constants::localeName(locale));
        action->setCheckable(true);
        action->setChecked(locale == current);
        group->addAction(action);
        if (action->isChecked()) {
            menu->setActiveAction(action);
        }
        // The locale is captured by value, because the loop variable is gone by the time an action
        // is triggered.
        connect(action, &QAction::triggered, this, [this, locale] { choose(locale); });
    }
    m_menu = menu;
    menu->popup(mapToGlobal(QPoint(0, -menu->sizeHint().height())));
}

void LanguageSwitcher::choose(SupportedLocale locale) {
    // The lambda captures by reference, including the parameter, so it must run before this method
    // returns.
    Guard::run("Switching the language", [&] {
        // Has to come first: _renameSystemDefault() takes its texts from Localization, which would
        // otherwise still give the old language.
        Localization::instance().setLocale(locale);
        // Saves the number from Constants::indexOf(), so changing that numbering would change what
        // saved settings mean.
        SharedPreferencesExtenstion::updateInt(H::instance().sp(), PreferenceKeys::userLanguage,
                                               Constants::indexOf(locale));
        // Looks the title up by the locale's name instead of relying on the current language.
        window()->setWindowTitle(
            Localization::rawLookup(Constants::localeName(locale), u"app_name"_s));
        _renameSystemDefault();
    });
}

void LanguageSwitcher::_renameSystemDefault() {
    if (!m_store.entries || m_store.entries->empty()) {
        return; // not listed yet: the first listing builds the entry in the new language
    }
    // Only the front entry is examined, so the system default has to be first in the list. The
    // reference points into the current list and must not be used after setProps() replaces it.
    const LocalSchemeEntryPtr& first = m_store.entries->front();
    if (!first->scheme || !first->scheme->isSystemDefault()) {
        return;
    }
    // Changes the scheme in place before the store is told, so that listeners already find the new
    // texts when they are notified.
    first->scheme->name = Localization::text(u"local_manager.default_scheme.label"_s);
    first->scheme->description = Localization::text(u"local_manager.default_scheme.description"_s);
    // Same entries, new list object: holders notify only when the list itself is another one.
    m_store.setProps(std::make_shared<const LocalSchemeEntryList>(*m_store.entries));
}
