#pragma once

// Header-only: the summary the latency benchmarks print of their timings.

#include <algorithm>
#include <cstddef>
#include <vector>

struct LatencyFigures {
    double median;
    double p95;
    double max;
    double p99;

    // Of timings in any unit; at least one.
    static LatencyFigures of(std::vector<double> timings) {
        std::sort(timings.begin(), timings.end());
        const auto at = [&](double fraction) {
            return timings[std::min(timings.size() - 1,
                                    std::size_t(fraction * double(timings.size())))];
        };
        return {at(0.5), at(0.95), timings.back(), at(0.99)};
    }
};
