#include "TLSFuzzChecks.h"

#include "support/FuzzInputs.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sorvanite {
namespace {

// Every seed and every saved input of the fuzz targets keeps passing the targets' checks.
std::vector<std::filesystem::path> inputs(const std::string& target)
{
    return test::fuzzInputs(SORVANITE_FUZZ_CORPUS_DIR, "tls", target);
}

TEST(FuzzRegression, ServerHelloInputs)
{
    auto files = inputs("server_hello");
    EXPECT_GE(files.size(), 10u);
    for (const auto& path : files) {
        auto violation = fuzz::serverHelloViolation(test::readFileBytes(path));
        EXPECT_FALSE(violation.has_value()) << path << ": " << violation.value_or("");
    }
}

TEST(FuzzRegression, Socks5ReplyInputs)
{
    auto files = inputs("socks5_reply");
    EXPECT_GE(files.size(), 10u);
    for (const auto& path : files) {
        auto violation = fuzz::socks5ReplyViolation(test::readFileBytes(path));
        EXPECT_FALSE(violation.has_value()) << path << ": " << violation.value_or("");
    }
}

TEST(FuzzRegression, HttpConnectReplyInputs)
{
    auto files = inputs("http_connect_reply");
    EXPECT_GE(files.size(), 8u);
    for (const auto& path : files) {
        Bytes bytes = test::readFileBytes(path);
        // Every prefix too: a reply cut anywhere still ends in a tunnel or a known failure.
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            auto violation = fuzz::httpConnectReplyViolation(ByteView(bytes).first(length));
            ASSERT_FALSE(violation.has_value()) << path << " cut to " << length << ": " << *violation;
        }
    }
}

TEST(FuzzRegression, EveryPrefixOfTheSeedsPassesToo)
{
    for (const auto& path : inputs("server_hello")) {
        Bytes bytes = test::readFileBytes(path);
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            auto violation = fuzz::serverHelloViolation(ByteView(bytes).first(length));
            ASSERT_FALSE(violation.has_value()) << path << " cut to " << length << ": " << *violation;
        }
    }
}

} // namespace
} // namespace sorvanite
