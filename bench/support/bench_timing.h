// Timing helpers the benchmarks share: a monotonic clock in seconds and the median of runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace sondrix::bench {

// Seconds on the monotonic clock; only differences mean anything.
inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The median of `v` (the upper of the two middle values for an even count); 0 when empty.
inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace sondrix::bench
