#pragma once

// Timing helpers shared by the bench programs: baselines are timed in the
// same run as what they are compared with.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace zel::bench {

// Thread CPU time: on a shared machine wall time would mix in other load.
struct ThreadCpuClock {
    using time_point = std::chrono::nanoseconds;
    static time_point now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }
};

// Nanoseconds per call of fn, the best of five rounds of `calls` calls.
template <class Clock, class F>
double bestNsPerCall(int calls, F&& fn) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) {
            fn();
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        best = std::min(best, ns / calls);
    }
    return best;
}

// Nanoseconds per iteration of the benchmark loop that started at `start`.
template <class Clock>
double nsPerIteration(const benchmark::State& state, typename Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
           double(state.iterations());
}

} // namespace zel::bench
