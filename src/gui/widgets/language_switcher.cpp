#include "widgets/language_switcher.h"

#include "constants.h"
#include "extensions/shared_preferences_extenstion.h"
#include "models/configs.h"
#include "models/local_schemes.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "utils/localization.h"

using namespace Qt::StringLiterals;

LanguageSwitcher::LanguageSwitcher(LocalSchemesProvider& store, QWidget* parent)
    : FooterControl(u"languageSwitcher"_s, u"language"_s, u"language.label"_s, u"language.tip"_s,
                    parent)
    , m_store(store) {
    connect(this, &QToolButton::clicked, this, &LanguageSwitcher::_openMenu);
}

void LanguageSwitcher::_openMenu() {
    const SupportedLocale current = Localization::instance().locale();
    std::vector<MenuItem> items;
    for (const SupportedLocale locale : Constants::supportedLocales()) {
        items.push_back({Constants::menuLabel(locale),
                         u"language."_s + Constants::localeName(locale), locale == current,
                         [this, locale] { choose(locale); }});
    }
    openMenu(u"languageMenu"_s, items);
}

void LanguageSwitcher::choose(SupportedLocale locale) {
    Guard::run("Switching the language", [&] {
        Localization::instance().setLocale(locale);
        SharedPreferencesExtenstion::updateInt(H::instance().sp(), PreferenceKeys::userLanguage,
                                               Constants::indexOf(locale));
        window()->setWindowTitle(
            Localization::rawLookup(Constants::localeName(locale), u"app_name"_s));
        _renameSystemDefault();
    });
}

void LanguageSwitcher::_renameSystemDefault() {
    if (!m_store.entries || m_store.entries->empty()) {
        return; // not listed yet: the first listing builds the entry in the new language
    }
    const LocalSchemeEntryPtr& first = m_store.entries->front();
    if (!first->scheme || !first->scheme->isSystemDefault()) {
        return;
    }
    first->scheme->name = Localization::text(u"local_manager.default_scheme.label"_s);
    first->scheme->description = Localization::text(u"local_manager.default_scheme.description"_s);
    // Same entries, new list object: holders notify only when the list itself is another one.
    m_store.setProps(std::make_shared<const LocalSchemeEntryList>(*m_store.entries));
}
