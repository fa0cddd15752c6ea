#pragma once

#include "crypto/CpuFeatures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sorvanite::test {

// The code paths this machine can run: the portable one always, the AVX2 one where the CPU has
// it, and AVX2 with the AVX-512 permutation where the CPU has that too.
struct CodePath {
    std::string name;
    bool avx2;
    bool avx512;
};

inline std::vector<CodePath> codePaths()
{
    CpuFeatures::enableAvx2(true);
    CpuFeatures::enableAvx512(true);
    std::vector<CodePath> paths = {{"portable", false, false}};
    if (CpuFeatures::avx2())
        paths.push_back({"avx2", true, false});
    if (CpuFeatures::avx512())
        paths.push_back({"avx512", true, true});
    return paths;
}

inline void selectCodePath(const CodePath& path)
{
    CpuFeatures::enableAvx2(path.avx2);
    CpuFeatures::enableAvx512(path.avx512);
}

// forEachCodePath(check) calls check() once on each path with the kernels switched accordingly,
// then leaves every kernel enabled again.
template<typename Check>
void forEachCodePath(Check check)
{
    for (const CodePath& path : codePaths()) {
        SCOPED_TRACE(path.name);
        selectCodePath(path);
        check();
    }
    selectCodePath({"all", true, true});
}

// Runs `compute` on the portable path and on every other path the CPU has and expects the same
// result from each. Returns the portable result.
template<typename Compute>
auto expectSameOnEveryPath(Compute compute)
{
    auto paths = codePaths();
    selectCodePath(paths.front());
    auto portable = compute();
    for (std::size_t n = 1; n < paths.size(); ++n) {
        SCOPED_TRACE(paths[n].name + " against portable");
        selectCodePath(paths[n]);
        EXPECT_EQ(compute(), portable);
    }
    selectCodePath({"all", true, true});
    return portable;
}

} // namespace sorvanite::test
