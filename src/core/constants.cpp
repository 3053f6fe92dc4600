/*
 * Maps each interface language to its names and codes, and an index or name back to the language.
 * The switches have no default branch, so a compiler that warns about unhandled enumerators points
 * to each one when a language is added. The reverse lookups return nothing for unknown input and
 * leave the fallback to the caller.
 */
#include "constants.h"

using namespace Qt::StringLiterals;

QString Constants::localeName(SupportedLocale locale) {
    switch (locale) {
    case SupportedLocale::zh_CN:
        return u"zh_CN"_s;
    case SupportedLocale::en:
        return u"en"_s;
    }
    Q_UNREACHABLE();
    return QString();
}

QString Constants::languageCode(SupportedLocale locale) {
    switch (locale) {
    case SupportedLocale::zh_CN:
        return u"zh"_s;
    case SupportedLocale::en:
        return u"en"_s;
    }
    Q_UNREACHABLE();
    return QString();
}

std::optional<QString> Constants::countryCode(SupportedLocale locale) {
    switch (locale) {
    case SupportedLocale::zh_CN:
        return u"CN"_s;
    case SupportedLocale::en:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

QString Constants::menuLabel(SupportedLocale locale) {
    switch (locale) {
    case SupportedLocale::zh_CN:
        return u"简体中文"_s;
    case SupportedLocale::en:
        return u"English"_s;
    }
    Q_UNREACHABLE();
    return QString();
}

std::optional<SupportedLocale> Constants::localeAt(int index) {
    // With two languages, 0 and 1 are valid while -1 and 2 give nothing. Negatives must be refused
    // before the cast to an unsigned index.
    if (index < 0 || index >= static_cast<int>(supportedLocales().size())) {
        return std::nullopt;
    }
    return supportedLocales()[static_cast<std::size_t>(index)];
}

std::optional<SupportedLocale> Constants::localeByName(const QString& name) {
    for (const SupportedLocale locale : supportedLocales()) {
        if (localeName(locale) == name) {
            return locale;
        }
    }
    return std::nullopt;
}
