#pragma once

class Api;
class Session;

// Puts the market client into the window's hooks: the update check once per process at
// start-up, the throttled sign-in status check, and the upload of the editor's scheme.
class MarketHooks {
public:
    static void install(Api& api, Session& session);
    static void uninstall();
};
