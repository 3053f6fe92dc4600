#pragma once

#include <functional>

// Loading the fonts that the first frame draws with, in small steps on the event loop, so that
// the secret store's replies (the token's read runs meanwhile) are not held up behind one long
// step; then runs `then`.
class WarmUp {
public:
    static void start(std::function<void()> then);
};
