#pragma once

#include <QtGlobal>
#include <chrono>
#include <deque>
#include <functional>

struct SimpleThrottleNode {
    std::size_t funcHashCode;
    qint64 timestamp; // milliseconds since the epoch of the last permitted run
};

// Lets a function run at most once per time-out. Functions are recognised by a hash code that
// the caller derives from what the function is (for a method: the object and the method), so
// two separately made lambdas for the same job still count as one. Remembers the last 16
// functions; an older one runs again at once.
class SimpleThrottle {
public:
    using Function = std::function<void()>;

    // The function when it may run now (and records that it runs), otherwise an empty function.
    static Function throttledFunc(std::size_t funcHashCode, Function function,
                                  std::chrono::milliseconds timeout);
    // Runs the function unless it ran less than a second ago.
    static void invoke(std::size_t funcHashCode, const Function& function);
    // A function that calls invoke with the given one.
    static Function bind(std::size_t funcHashCode, Function function);

    // A hash code for "this method of this object".
    static std::size_t hashOf(const void* object, const char* method);

    static constexpr std::size_t capacity = 16;
    // Test hooks: the clock in milliseconds since the epoch, and the queue.
    static void setClock(std::function<qint64()> clock);
    static const std::deque<SimpleThrottleNode>& queue();
    static void reset();
};
