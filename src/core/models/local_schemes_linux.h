#pragma once

#include "models/local_schemes.h"

// The store's entries on Linux: scheme files under $XDG_DATA_HOME/swipeloom/schemes.
class LocalSchemeEntryLinux {
public:
    // The entry of the built-in system default scheme: no file, and the latest possible time so
    // that it sorts before every real entry.
    static LocalSchemeEntryPtr systemDefault();
    static QDateTime systemDefaultTime();

    // Writes the entry's scheme to its file atomically, four-space JSON. Throws
    // std::runtime_error naming the path and the reason.
    static void write(const LocalSchemeEntry& entry);
};
