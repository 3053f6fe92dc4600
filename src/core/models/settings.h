#pragma once

#include <QObject>
#include <QtGlobal>
#include <optional>

// ARGB colour as the desktop and the themes give it (0xAARRGGBB).
using Argb = quint32;

// What the desktop says about its appearance. Never persisted: it is asked again at every start.
class Settings {
public:
    // Absent until start-up has decided it; from then on replaced, never cleared.
    std::optional<bool> isDarkMode;
    // Absent when the desktop gives no accent colour; the default accent is used then.
    std::optional<Argb> activeColor;
};

class SettingsProvider : public QObject {
    Q_OBJECT
public:
    explicit SettingsProvider(QObject* parent = nullptr);

    const Settings& value() const { return m_value; }

    struct Props {
        std::optional<bool> isDarkMode = std::nullopt;
        std::optional<Argb> activeColor = std::nullopt;
    };
    // Absent fields change nothing, so a failed colour read never drops a colour read earlier.
    // Notifies once, and only when a field changed.
    void setProps(const Props& props);

Q_SIGNALS:
    void changed();

private:
    Settings m_value;
};
