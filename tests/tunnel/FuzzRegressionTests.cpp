/*
 * Replays the stored fuzz inputs of the frame reader and the proxy request parser through the same
 * violation checks that the fuzz targets use. A check returns a description of what went wrong, or
 * nothing when its rules held.
 */
#include "TunnelFuzzChecks.h"

#include "support/FuzzInputs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvanite {
namespace {

// Every seed and every saved input of the tunnel's fuzz targets keeps passing the targets' checks.
std::vector<std::filesystem::path> inputs(const std::string& target)
{
    return test::fuzzInputs(SORVANITE_FUZZ_CORPUS_DIR, "tunnel", target);
}

TEST(TunnelFuzzRegression, FrameReaderInputs)
{
    auto files = inputs("frame_reader");
    // The minimum keeps the test from passing on an empty list, where the loop would check
    // nothing.
    EXPECT_GE(files.size(), 4u);
    for (const auto& path : files) {
        Bytes bytes = test::readFileBytes(path);
        // The range includes the empty prefix and the whole file: a 3-byte input is checked at 0,
        // 1, 2 and 3 bytes.
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            auto violation = fuzz::frameReaderViolation(ByteView(bytes).first(length));
            ASSERT_FALSE(violation.has_value()) << path << " cut to " << length << ": " << *violation;
        }
    }
}

TEST(TunnelFuzzRegression, ProxyRequestInputs)
{
    auto files = inputs("proxy_request");
    EXPECT_GE(files.size(), 3u);
    for (const auto& path : files) {
        Bytes bytes = test::readFileBytes(path);
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            auto violation = fuzz::proxyRequestViolation(ByteView(bytes).first(length));
            ASSERT_FALSE(violation.has_value()) << path << " cut to " << length << ": " << *violation;
        }
    }
}

} // namespace
} // namespace sorvanite
