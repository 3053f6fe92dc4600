#pragma once

#include "constants.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <memory>

class QSettings;

// The interface language: which locale is in force, its texts by dotted key, and the memory of
// the user's choice between runs (preference "locale").
class Localization : public QObject {
    Q_OBJECT

public:
    static Localization& instance();

    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;
    ~Localization() override;

    // Reopens the preference store and takes the remembered locale, or the one that suits the
    // desktop when nothing usable is remembered. Safe to call again (the store is read anew).
    void init();

    SupportedLocale locale() const { return m_locale; }
    // Remembers the choice (written only when the stored text differs) and announces the switch
    // when the locale in force actually changes. Throws when the choice cannot be saved.
    void setLocale(SupportedLocale locale);

    // The text of the current locale with each "{name}" replaced by args[name]. Placeholders
    // without an argument stay as they are. A key missing from the current locale falls back to
    // the fallback locale; a key missing everywhere yields the key itself.
    static QString text(const QString& key, const QHash<QString, QString>& args = {});
    // The text of a locale named explicitly, for places that cannot wait for the current locale
    // (the window title before the first frame). Same fallbacks as text(), no placeholders.
    static QString rawLookup(const QString& localeName, const QString& key);

    // The locale to start with when the user never chose one: English for any English desktop,
    // the fallback for every other.
    static SupportedLocale localeForDesktop(const QLocale& desktop);

    // Replaces each "{name}" whose name is in args; the result is not scanned again, so a value
    // that itself looks like a placeholder is kept literally.
    static QString fillPlaceholders(const QString& text, const QHash<QString, QString>& args);

Q_SIGNALS:
    void localeChanged(SupportedLocale locale);

private:
    Localization();
    QSettings& store();

    std::unique_ptr<QSettings> m_store;
    SupportedLocale m_locale = Constants::fallbackLocale;
};
