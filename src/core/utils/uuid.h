#pragma once

#include <QString>

class Uuid {
public:
    // "00000000-0000-0000-0000-000000000000": the system default scheme and the empty binding.
    static const QString nil;
    // A new time-based (version 1) UUID in canonical lower-case 36-character form.
    static QString v1();
};
