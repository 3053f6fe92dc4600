#pragma once

#include "extensions/sout_extension.h"

#include <QString>
#include <exception>
#include <utility>

// Runs a user action from the event loop. Qt cannot carry exceptions through its loop, so a
// failure is printed as one line and the action simply ends; the user sees nothing unless the
// action itself turned the failure into a message.
class Guard {
public:
    template <typename F>
    static bool run(const char* what, F&& f) {
        try {
            std::forward<F>(f)();
            return true;
        } catch (const std::exception& error) {
            SoutExtension::sout(QString::fromUtf8(what) + QStringLiteral(": ") +
                                QString::fromUtf8(error.what()));
            return false;
        }
    }
};
