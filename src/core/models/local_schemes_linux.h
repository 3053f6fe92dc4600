#pragma once

#include "models/local_schemes.h"

class LocalSchemeEntryLinux : public LocalSchemeEntry {
public:
    using LocalSchemeEntry::LocalSchemeEntry;

    // The entry of the built-in system default scheme: no file, and the latest possible time so
    // that it sorts before every real entry.
    static std::shared_ptr<LocalSchemeEntryLinux> systemDefault();
    static QDateTime systemDefaultTime();

    void save(LocalSchemesProvider& holder) override;
};
