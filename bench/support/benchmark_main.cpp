// The main of the bench programs that need no set-up of their own.
#include <benchmark/benchmark.h>

#include "bench/support/benchmark_run.h"

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int status = bench::RunBenchmarksLoudly();
    benchmark::Shutdown();
    return status;
}
