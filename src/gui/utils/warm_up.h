#pragma once

#include <functional>
#include <thread>

// Loading the fonts that the first frame draws with, in small steps on the event loop, so that
// events arriving meanwhile are not held up behind one long step; then runs `then`.
class WarmUp {
public:
    static void start(std::function<void()> then);

    // Reads what the whole process shares and the interface thread would otherwise read itself,
    // on a thread of its own while the application object is being made: the font
    // configuration and caches, the compiled-in text table, and the desktop settings' schema and
    // backend. Call it first thing; the thread is joined when the returned object goes.
    static std::jthread loadSharedData();

    // Once the application object exists: on a thread of its own, registers the icon font and
    // fills the font database's list of fonts, which all threads share, so that the interface
    // thread finds both ready. Join the returned thread before the application object goes.
    static std::jthread loadFonts();
};
