/*
 * Times ZipData packing and unpacking one generated buffer at two sizes. Both benchmarks build
 * their input before the timed loop, and the unpacking one also packs it there, so neither step is
 * measured. A non-zero return ends a run as skipped instead of yielding a figure.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "basekit/zip_data.h"

namespace {

// Half text-like runs, half noise: neither best nor worst case for LZW.
std::vector<unsigned char> mixedInput(size_t length) {
    std::mt19937 gen(42);
    std::vector<unsigned char> data(length);
    // Blocks of 4096 bytes alternate, text first. A 4096-byte input is therefore text only, while
    // 1 << 20 bytes give 256 blocks, 128 of each sort. The fixed seed makes the noise the same in
    // each run.
    for (size_t i = 0; i < length; ++i)
        data[i] = (i / 4096) % 2 == 0 ? static_cast<unsigned char>("log line 0123456789 "[i % 20])
                                      : static_cast<unsigned char>(gen());
    return data;
}

void CompressMixed(benchmark::State &state) {
    const auto input = mixedInput(static_cast<size_t>(state.range(0)));
    ZipData zip;
    unsigned char *out = nullptr;
    int outLength = 0;
    for (auto _ : state) {
        if (zip.CompressData(input.data(), static_cast<int>(input.size()), &out, &outLength) != 0) {
            state.SkipWithError("CompressData refused the input");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void ExpandMixed(benchmark::State &state) {
    const auto input = mixedInput(static_cast<size_t>(state.range(0)));
    // Kept apart from the object timed below, and alive until the loop has finished reading
    // packed.
    ZipData packer;
    unsigned char *packed = nullptr;
    int packedLength = 0;
    if (packer.CompressData(input.data(), static_cast<int>(input.size()), &packed, &packedLength) != 0) {
        state.SkipWithError("CompressData refused the input");
        return;
    }
    ZipData zip;
    unsigned char *out = nullptr;
    int outLength = 0;
    for (auto _ : state) {
        // Expanding to anything but the input's length would time a failure.
        if (zip.ExpandData(packed, packedLength, &out, &outLength) != 0 || outLength != state.range(0)) {
            state.SkipWithError("ExpandData refused what CompressData made, or gave another length back");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    // Counts expanded bytes, not packed ones, so the rate compares directly with CompressMixed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(CompressMixed)->Arg(4096)->Arg(1 << 20);
BENCHMARK(ExpandMixed)->Arg(4096)->Arg(1 << 20);
