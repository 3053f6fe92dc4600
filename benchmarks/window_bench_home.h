#pragma once

// Header-only: for benchmarks that link the window's library.

#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

// Where a benchmark of the window's parts runs: a throw-away home for the data and the
// configuration, on the offscreen platform unless QT_QPA_PLATFORM names another. Made before
// the application object.
class WindowBenchHome {
public:
    WindowBenchHome() {
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8() + "/data");
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8() + "/config");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }

    // Once the application object exists: the preference store opened, the texts in English,
    // the light theme.
    static void setUpWindow() {
        H::instance().openPreferenceStore();
        Localization::instance().init();
        Localization::instance().setLocale(SupportedLocale::en);
        Theme::apply(Theme::light());
    }

private:
    QTemporaryDir m_home;
};
