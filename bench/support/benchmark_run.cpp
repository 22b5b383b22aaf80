#include "bench/support/benchmark_run.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace bench {
namespace {

// Passes everything on to the reporter that shows it, and keeps the
// benchmarks that gave up with their reasons.
class ErrorKeepingReporter : public benchmark::BenchmarkReporter {
public:
    explicit ErrorKeepingReporter(benchmark::BenchmarkReporter& shown) : shown_(shown) {}

    bool ReportContext(const Context& context) override { return shown_.ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) errors_.push_back(run.benchmark_name() + ": " + run.error_message);
        }
        shown_.ReportRuns(runs);
    }
    void Finalize() override { shown_.Finalize(); }

    const std::vector<std::string>& errors() const { return errors_; }

private:
    benchmark::BenchmarkReporter& shown_;
    std::vector<std::string> errors_;
};

} // namespace

int RunBenchmarksLoudly()
{
    // The reporter --benchmark_format asks for, as the library would make it.
    const std::unique_ptr<benchmark::BenchmarkReporter> shown(benchmark::CreateDefaultDisplayReporter());
    ErrorKeepingReporter reporter(*shown);
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
    if (ran == 0) {
        std::fprintf(stderr, "no benchmark was run: the filter matched none\n");
        return 1;
    }
    if (reporter.errors().empty()) return 0;
    std::fprintf(stderr, "%zu benchmark(s) gave up with an error:\n", reporter.errors().size());
    for (const std::string& error : reporter.errors()) std::fprintf(stderr, "  %s\n", error.c_str());
    return 1;
}

} // namespace bench
