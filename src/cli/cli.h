#pragma once

#include <QStringList>

// swipeloom-cli: lists, shows, applies, imports, exports, deletes and validates local schemes.
// Exit status: 0 success, 1 bad input or nothing found, 2 usage error.
class Cli {
public:
    static constexpr int success = 0;
    static constexpr int failure = 1;
    static constexpr int usageError = 2;

    // Runs one command line (without the program name). Output goes to standard output,
    // messages to standard error.
    static int run(const QStringList& arguments);
};
