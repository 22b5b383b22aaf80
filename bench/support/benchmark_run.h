// Runs a bench program's Google Benchmark benchmarks so that a failure ends
// the program with a non-zero status: Google Benchmark shows a benchmark
// that gave up with SkipWithError as "ERROR OCCURRED" in place of its
// figures, but ends the process with status 0 all the same, and a filter
// that matches nothing runs nothing and ends with 0 too.
#pragma once

namespace bench {

// Runs the benchmarks the command line selects (call benchmark::Initialize
// first) and gives the status for the program to end with: 0 when every one
// ran, 1 when one gave up with an error (each is named with its reason on
// the error output once more at the end) or when none was selected.
int RunBenchmarksLoudly();

} // namespace bench
