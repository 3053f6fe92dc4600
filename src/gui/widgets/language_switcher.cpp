/*
 * Builds the language menu afresh at each click, so its check mark follows the current locale, and
 * sends the picked entry to choose(), which switches, stores and retitles in that order.
 */
#include "widgets/language_switcher.h"

#include "constants.h"
#include "extensions/shared_preferences_extenstion.h"
#include "models/configs.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "utils/localization.h"

using namespace Qt::StringLiterals;

LanguageSwitcher::LanguageSwitcher(QWidget* parent)
    : FooterControl(u"languageSwitcher"_s, u"language"_s, u"language.label"_s, u"language.tip"_s,
                    parent) {
    connect(this, &QToolButton::clicked, this, &LanguageSwitcher::_openMenu);
}

void LanguageSwitcher::_openMenu() {
    const SupportedLocale current = Localization::instance().locale();
    std::vector<MenuItem> items;
    for (const SupportedLocale locale : Constants::supportedLocales()) {
        // Each entry's callback holds its own copy of the locale, since the loop variable is gone
        // when an entry is picked.
        items.push_back({Constants::menuLabel(locale),
                         u"language."_s + Constants::localeName(locale), locale == current,
                         [this, locale] { choose(locale); }});
    }
    openMenu(u"languageMenu"_s, items);
}

void LanguageSwitcher::choose(SupportedLocale locale) {
    Guard::run("Switching the language", [&] {
        Localization::instance().setLocale(locale);
        // Stored as an index, so a saved choice keeps its meaning only while Constants::indexOf
        // gives each locale the same number.
        SharedPreferencesExtenstion::updateInt(H::instance().sp(), PreferenceKeys::userLanguage,
                                               Constants::indexOf(locale));
        window()->setWindowTitle(
            Localization::rawLookup(Constants::localeName(locale), u"app_name"_s));
    });
}
