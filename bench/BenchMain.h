#pragma once
// The body of every benchmark program's main: Google Benchmark's own main, handed to runMain
// (base/ProcessExit.h) so that the exit is prepared and settled as in the program.
#include <benchmark/benchmark.h>

namespace quillon::bench {

inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quillon::bench
