/*
 * Keeps one process-wide queue of hash codes with the time each last ran, and turns away repeats
 * that come before their time-out. A function from bind goes through invoke on each call, and
 * invoke runs whatever throttledFunc hands back. Queue and clock are shared by all callers without
 * a lock, so calls belong on one thread.
 */
#include "utils/simple_throttle.h"

#include <QDateTime>
#include <algorithm>
#include <string_view>

namespace {

std::deque<SimpleThrottleNode>& throttleQueue() {
    static std::deque<SimpleThrottleNode> queue;
    return queue;
}

std::function<qint64()>& throttleClock() {
    static std::function<qint64()> now = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return now;
}

} // namespace

SimpleThrottle::Function SimpleThrottle::throttledFunc(std::size_t funcHashCode, Function function,
                                                       std::chrono::milliseconds timeout) {
    std::deque<SimpleThrottleNode>& queue = throttleQueue();
    const qint64 now = throttleClock()();
    const auto node = std::find_if(queue.begin(), queue.end(), [&](const SimpleThrottleNode& n) {
        return n.funcHashCode == funcHashCode;
    });
    if (node == queue.end()) {
        queue.push_back({funcHashCode, now});
        // Drops the entry added first, which need not be the one idle longest: a later run updates
        // its timestamp in place.
        while (queue.size() > capacity) {
            queue.pop_front();
        }
        return function;
    }
    // With a time-out of 1000 and a last run at 5000, a call at 5999 is refused and one at 6000
    // runs. A refusal leaves the timestamp alone.
    if (now - node->timestamp < timeout.count()) {
        return {};
    }
    node->timestamp = now;
    return function;
}

void SimpleThrottle::invoke(std::size_t funcHashCode, const Function& function) {
    if (const Function permitted =
            throttledFunc(funcHashCode, function, std::chrono::milliseconds(1000))) {
        permitted();
    }
}

SimpleThrottle::Function SimpleThrottle::bind(std::size_t funcHashCode, Function function) {
    return [funcHashCode, function = std::move(function)] { invoke(funcHashCode, function); };
}

std::size_t SimpleThrottle::hashOf(const void* object, const char* method) {
    return std::hash<const void*>()(object) * 31 + std::hash<std::string_view>()(method);
}

void SimpleThrottle::setClock(std::function<qint64()> now) {
    throttleClock() = std::move(now);
}

const std::deque<SimpleThrottleNode>& SimpleThrottle::queue() {
    return throttleQueue();
}

void SimpleThrottle::reset() {
    throttleQueue().clear();
    throttleClock() = [] { return QDateTime::currentMSecsSinceEpoch(); };
}
