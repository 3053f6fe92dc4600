#pragma once

class Api;
class ConfigsProvider;
class ContentLayoutProvider;
class CopiedGesturePropProvider;
class GesturePropProvider;
class LocalSchemesModel;
class LocalSchemesProvider;
class SchemeApplyUtilInterface;
class SchemeListRefreshKeyProvider;
class SchemeProvider;
class SchemeActions;
class SchemeSelection;
class Session;
class SettingsProvider;

// What the main page hands to the body: the root's appearance and configuration holders, the
// market client and session, the page's own scheme holders, local store, its model and
// selection, and the apply operation.
struct PageHolders {
    SettingsProvider& settings;
    ConfigsProvider& configs;
    SchemeProvider& scheme;
    GesturePropProvider& gestureProp;
    LocalSchemesProvider& localSchemes;
    LocalSchemesModel& localSchemesModel;
    SchemeSelection& schemeSelection;
    SchemeActions& schemeActions;
    SchemeApplyUtilInterface& applyUtil;
    Api& api;
    Session& session;
};

// Everything the panels share, handed to each panel in one piece: the page's holders and the
// body's layout, copied-binding and refresh-key holders. All of them outlive the panels.
struct Holders : PageHolders {
    ContentLayoutProvider& layout;
    CopiedGesturePropProvider& copiedGestureProp;
    SchemeListRefreshKeyProvider& refreshKey;
};
