#pragma once

#include <QString>
#include <optional>

// The session's Secret Service as any other client sees it (through secret-tool).
class Keyring {
public:
    // True when a Secret Service answers on the session bus.
    static bool serviceRunning();
    static std::optional<QString> lookup(const QString& key);
};
