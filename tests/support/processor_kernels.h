// The SIMD variants of a set of kernels that a library builds beside its
// plain C ones, each chosen at run time when the processor has what it needs.
// A test compares every variant this processor runs with the C one, and
// notes each that it cannot run as a skipped check naming what the processor
// lacks: a run on a processor without AVX2 or AVX-512 then says so rather
// than passing as if it had compared them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/skipped_checks.h"

namespace testing_support {

enum class CpuFeature { Sse2, Avx2, Avx512f, Avx512bw, Avx512vbmi };

// As the processor's flags name it.
inline const char* CpuFeatureName(CpuFeature feature)
{
    switch (feature) {
        case CpuFeature::Sse2: return "sse2";
        case CpuFeature::Avx2: return "avx2";
        case CpuFeature::Avx512f: return "avx512f";
        case CpuFeature::Avx512bw: return "avx512bw";
        case CpuFeature::Avx512vbmi: return "avx512vbmi";
    }
    return "?";
}

inline bool ProcessorHas(CpuFeature feature)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    switch (feature) {
        case CpuFeature::Sse2: return __builtin_cpu_supports("sse2");
        case CpuFeature::Avx2: return __builtin_cpu_supports("avx2");
        case CpuFeature::Avx512f: return __builtin_cpu_supports("avx512f");
        case CpuFeature::Avx512bw: return __builtin_cpu_supports("avx512bw");
        case CpuFeature::Avx512vbmi: return __builtin_cpu_supports("avx512vbmi");
    }
#endif
    (void)feature;
    return false;
}

// A variant the library builds, by the name it gives it, and what it needs.
struct KernelVariant {
    std::string name;
    std::vector<CpuFeature> needs;
};

// Checks the names of the kernels the library offers on this processor (the
// plain C one first): each variant of `built` that the processor runs is
// among them, and each after the first is one of `built`. Notes in `skipped`
// each variant the processor cannot run, with the features it lacks, and
// that nothing was compared where the library builds no variant at all.
inline void CheckKernelsOfThisProcessor(const std::vector<std::string>& offered,
                                        const std::vector<KernelVariant>& built, SkippedChecks& skipped)
{
    if (built.empty()) skipped.Skip("SIMD kernels", "none are built for this processor's architecture");
    const auto isOffered = [&](const std::string& name) {
        return std::find(offered.begin(), offered.end(), name) != offered.end();
    };
    for (const KernelVariant& variant : built) {
        std::string lacks;
        for (const CpuFeature feature : variant.needs)
            if (!ProcessorHas(feature)) lacks += std::string(lacks.empty() ? "" : ", ") + CpuFeatureName(feature);
        if (lacks.empty())
            EXPECT_TRUE(isOffered(variant.name))
                << "this processor runs the " << variant.name << " kernels, yet the library does not offer them";
        else if (isOffered(variant.name))
            ADD_FAILURE() << "the library offers the " << variant.name << " kernels on a processor without " << lacks;
        else
            skipped.Skip("the " + variant.name + " kernels", "this processor lacks " + lacks);
    }
    for (std::size_t i = 1; i < offered.size(); ++i) {
        const bool known = std::any_of(built.begin(), built.end(),
                                       [&](const KernelVariant& variant) { return variant.name == offered[i]; });
        EXPECT_TRUE(known) << "the library offers " << offered[i] << " kernels this test does not know";
    }
}

} // namespace testing_support
