#pragma once

#include <QString>
#include <array>
#include <optional>

// The interface languages, in menu order; a value's index is its position here and is what the
// language preference stores.
enum class SupportedLocale { zh_CN, en };

class Constants {
public:
    static constexpr std::array<SupportedLocale, 2> supportedLocales() {
        return {SupportedLocale::zh_CN, SupportedLocale::en};
    }
    // Used whenever the desktop's language is not one of ours and whenever a text is missing.
    static constexpr SupportedLocale fallbackLocale = SupportedLocale::zh_CN;

    // "zh_CN" or "en": the name of the locale's text table and of the remembered choice.
    static QString localeName(SupportedLocale locale);
    static QString languageCode(SupportedLocale locale);
    static std::optional<QString> countryCode(SupportedLocale locale);
    // The entry of the language menu, always in the language it names.
    static QString menuLabel(SupportedLocale locale);

    static int indexOf(SupportedLocale locale) { return static_cast<int>(locale); }
    static std::optional<SupportedLocale> localeAt(int index);
    static std::optional<SupportedLocale> localeByName(const QString& name);
};
