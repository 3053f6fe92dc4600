#pragma once

#include <functional>
#include <thread>

// Loading the fonts that the first frame draws with, in small steps on the event loop, so that
// events arriving meanwhile are not held up behind one long step; then runs `then`.
class WarmUp {
public:
    static void start(std::function<void()> then);

    // Reads the font configuration and the font caches on a thread of its own while the
    // application object is being made: the configuration is process-wide, so the toolkit finds
    // it ready instead of reading it on the user-interface thread. Call it first thing; the
    // thread is joined when the returned object goes.
    static std::jthread loadFontConfiguration();
};
