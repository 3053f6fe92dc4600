#include "utils/localization.h"

#include "extensions/sout_extension.h"
#include "generated/text_table.h"
#include "utils/paths.h"

#include <QSettings>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

const QString localeKey = u"locale"_s;

} // namespace

// Until init() or setLocale() changes it, the locale in force is the fallback that m_locale starts
// with.
Localization& Localization::instance() {
    static Localization localization;
    return localization;
}

Localization::Localization() = default;

Localization::~Localization() = default;

QSettings& Localization::store() {
    // Follow the preference file when HOME or XDG_CONFIG_HOME moved since the handle was opened,
    // so a choice is never written into another home's file.
    const QString path = Paths::preferencesFile();
    // Reopening destroys the previous QSettings, so a reference returned earlier must not be kept
    // across calls.
    if (!m_store || m_store->fileName() != path) {
        m_store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    return *m_store;
}

void Localization::init() {
    // A fresh handle each time, so a second call sees what was written since the first.
    m_store.reset();
    const QVariant remembered = store().value(localeKey);
    const std::optional<SupportedLocale> restored =
        remembered.isValid() ? Constants::localeByName(remembered.toString()) : std::nullopt;
    // A stored name for which localeByName() gives no locale counts as no choice. The result is
    // not written back, so a user who never chose keeps following the desktop.
    const SupportedLocale next = restored.value_or(localeForDesktop(QLocale::system()));
    if (next != m_locale) {
        m_locale = next;
        Q_EMIT localeChanged(m_locale);
    }
}

void Localization::setLocale(SupportedLocale locale) {
    const QString name = Constants::localeName(locale);
    QSettings& settings = store();
    if (settings.value(localeKey).toString() != name) {
        settings.setValue(localeKey, name);
        // setValue() changes the settings in memory, and status() can report a failed write once
        // sync() has tried it. Throwing here leaves m_locale unchanged and sends no signal.
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            throw std::runtime_error(
                (u"Cannot save the interface language to "_s + settings.fileName()).toStdString());
        }
    }
    if (locale != m_locale) {
        m_locale = locale;
        Q_EMIT localeChanged(m_locale);
    }
}

QString Localization::text(const QString& key, const QHash<QString, QString>& args) {
    const QString raw = rawLookup(Constants::localeName(instance().locale()), key);
    return args.isEmpty() ? raw : fillPlaceholders(raw, args);
}

QString Localization::rawLookup(const QString& localeName, const QString& key) {
    if (const auto found = TextTable::lookup(localeName, key)) {
        return *found;
    }
    if (const auto fallback =
            TextTable::lookup(Constants::localeName(Constants::fallbackLocale), key)) {
        return *fallback;
    }
    SoutExtension::sout(u"Text key not found: "_s + key);
    return key;
}

SupportedLocale Localization::localeForDesktop(const QLocale& desktop) {
    return desktop.language() == QLocale::English ? SupportedLocale::en : Constants::fallbackLocale;
}

QString Localization::fillPlaceholders(const QString& text, const QHash<QString, QString>& args) {
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype open = text.indexOf(u'{', from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'}', open + 1);
        if (close < 0) {
            break;
        }
        const QString name = text.sliced(open + 1, close - open - 1);
        const auto value = args.constFind(name);
        if (value == args.constEnd()) {
            // Not one of ours: keep the brace and look for the next placeholder after it.
            result += text.sliced(from, open + 1 - from);
            from = open + 1;
            continue;
        }
        result += text.sliced(from, open - from);
        result += *value;
        from = close + 1;
    }
    result += text.sliced(from);
    return result;
}

// Its own object file for the meta-objects, so that a program that links only this part of the
// core (the gesture agent) does not pull in every other class the core declares.
#include "moc_localization.cpp"
