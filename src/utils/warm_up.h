#pragma once

// Start-up work that does not depend on the preferences or the stored token: loading the fonts
// that the first frame draws with. It runs in small steps on the event loop while the secret
// store is being asked for the token, so that building the window finds the fonts ready and the
// secret store's replies are not held up behind it.
class WarmUp {
public:
    static void start();
};
