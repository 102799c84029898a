#pragma once

// The end of every bench program's main(), once its application object and
// logging filters are set up.

#include <benchmark/benchmark.h>

namespace zel::bench {

inline int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace zel::bench
