#pragma once

// Header-only: for tests that link the window's library.

#include "http/api.h"
#include "http/session.h"
#include "models/configs.h"
#include "models/content_layout.h"
#include "models/holders.h"
#include "models/local_schemes.h"
#include "models/local_schemes_model.h"
#include "models/scheme.h"
#include "models/scheme_actions.h"
#include "models/scheme_list_refresh_key.h"
#include "models/scheme_selection.h"
#include "models/settings.h"
#include "utils/apply_scheme_linux.h"

#include <QAbstractItemModelTester>

// The holders a panel reads and writes, wired to each other as the window wires them. The list
// model is checked by QAbstractItemModelTester for as long as they live.
struct WiredHolders {
    SettingsProvider settings;
    ConfigsProvider configs;
    SchemeProvider scheme;
    GesturePropProvider gestureProp;
    LocalSchemesProvider localSchemes;
    LocalSchemesModel model{localSchemes, configs};
    QAbstractItemModelTester modelTester{&model,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest};
    SchemeSelection selection{model, configs, scheme, gestureProp};
    SchemeActions actions{selection, gestureProp};
    SchemeApplyUtil applyUtil;
    ContentLayoutProvider layout;
    CopiedGesturePropProvider copied;
    SchemeListRefreshKeyProvider refreshKey;
    Api api;
    Session session{api, configs};
    Holders holders{{settings, configs, scheme, gestureProp, localSchemes, model, selection,
                     actions, applyUtil, api, session},
                    layout,
                    copied,
                    refreshKey};
};
