#pragma once

// Header-only: for tests that link the window's library.

#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"

#include "support/test_environment.h"

#include <optional>

// Where a test of the window's parts starts: a throw-away home (see TestEnvironment) with the
// preference store opened in it, the text table read and set to a language, and a theme applied.
class GuiTestEnvironment : public TestEnvironment {
public:
    struct Options {
        // Reads the text table; without it neither the language nor the theme is set up.
        bool texts = true;
        // Absent: the language the text table chose for the throw-away home.
        std::optional<SupportedLocale> locale = SupportedLocale::en;
        // Absent: the theme is left alone.
        std::optional<Theme> theme = Theme::light();
    };

    // Only the preference store: for tests that set up the rest the way the window does.
    static Options preferencesOnly() {
        return {.texts = false, .locale = std::nullopt, .theme = std::nullopt};
    }

    GuiTestEnvironment()
        : GuiTestEnvironment(Options{}) {}
    explicit GuiTestEnvironment(const Options& options) {
        H::instance().openPreferenceStore();
        if (!options.texts) {
            return;
        }
        Localization::instance().init();
        if (options.locale) {
            Localization::instance().setLocale(*options.locale);
        }
        if (options.theme) {
            Theme::apply(*options.theme);
        }
    }
};
