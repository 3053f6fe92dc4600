#pragma once

#include "models/settings.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// Reads keys of one GSettings schema of the desktop and reports changed keys. A schema that is
// not installed is looked up before it is opened, because GSettings ends the process when asked
// to open a missing schema; such a reader only reports errors.
class DesktopSettings : public QObject {
    Q_OBJECT
public:
    // The desktop's appearance settings: "theme-name" and "qt-active-color".
    static QString xsettingsSchema();

    // Makes what every reader of the appearance settings shares, once per process: the schema
    // source and the settings backend (with the modules it loads). Safe on any thread, before
    // the application object exists; the first reader then opens at once.
    static void prepare();

    explicit DesktopSettings(QObject* parent = nullptr);
    explicit DesktopSettings(const QString& schemaId, QObject* parent = nullptr);
    ~DesktopSettings() override;

    const QString& schemaId() const { return m_schemaId; }
    // False when the schema is not installed.
    bool isAvailable() const;

    // The key's text; absent for a "maybe" key holding nothing. Throws std::runtime_error when
    // the schema or the key does not exist, or the key does not hold a text.
    std::optional<QString> readString(const QString& key) const;

    // The desktop's "qt-active-color" text ("r,g,b,a" 16-bit channels) as a colour; absent for
    // absent text or a text without exactly four parts; throws std::runtime_error when a part
    // is not an integer.
    static std::optional<Argb> parseQtActiveColor(const std::optional<QString>& text);

Q_SIGNALS:
    // A key's value changed, by this program or any other; arrives through the event loop.
    void changed(const QString& key);

private:
    struct Private;
    QString m_schemaId;
    std::unique_ptr<Private> d;
};
