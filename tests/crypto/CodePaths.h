#pragma once

#include "crypto/CpuFeatures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanite::test {

// The code paths this machine can run: the portable one always, the AVX2 one where the CPU has
// it. forEachCodePath(check) calls check() once on each with the kernels switched accordingly,
// then leaves the AVX2 kernels enabled again.
template<typename Check>
void forEachCodePath(Check check)
{
    CpuFeatures::enableAvx2(true);
    std::vector<std::pair<std::string, bool>> paths = {{"portable", false}};
    if (CpuFeatures::avx2())
        paths.emplace_back("avx2", true);
    for (const auto& [name, avx2] : paths) {
        SCOPED_TRACE(name);
        CpuFeatures::enableAvx2(avx2);
        check();
    }
    CpuFeatures::enableAvx2(true);
}

// Runs `compute` on the portable path and on the AVX2 path (where the CPU has it) and expects the
// same result from both. Returns the portable result.
template<typename Compute>
auto expectSameOnEveryPath(Compute compute)
{
    CpuFeatures::enableAvx2(false);
    auto portable = compute();
    CpuFeatures::enableAvx2(true);
    if (CpuFeatures::avx2()) {
        SCOPED_TRACE("avx2 against portable");
        EXPECT_EQ(compute(), portable);
    }
    return portable;
}

} // namespace sorvanite::test
