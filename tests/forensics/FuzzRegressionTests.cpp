#include "ForensicFuzzChecks.h"

#include "ForensicFixtures.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

// Every seed and every saved input of the artifact fuzz target keeps passing its checks.
TEST(ForensicFuzzRegression, ArtifactInputs)
{
    std::vector<fs::path> files;
    for (const auto& folder : {fs::path(SORVANITE_FUZZ_CORPUS_DIR) / "forensic_artifacts",
                               test::testDataDirectory() / "forensics/fuzz-regressions/forensic_artifacts"}) {
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    }
    EXPECT_GE(files.size(), 6u);
    for (const auto& path : files) {
        auto violation = fuzz::forensicArtifactViolation(test::readAllBytes(path));
        EXPECT_FALSE(violation.has_value()) << path << ": " << violation.value_or("");
    }
}

} // namespace
} // namespace sorvanite
