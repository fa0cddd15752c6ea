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

// Runs `check` over every prefix of every input of `target`, the whole input included.
template<typename Check>
void expectEveryPrefixPasses(const std::string& target, std::size_t minimumInputs, Check check)
{
    auto files = inputs(target);
    EXPECT_GE(files.size(), minimumInputs);
    for (const auto& path : files) {
        Bytes bytes = test::readFileBytes(path);
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            auto violation = check(ByteView(bytes).first(length));
            ASSERT_FALSE(violation.has_value()) << path << " cut to " << length << ": " << *violation;
        }
    }
}

// A reply cut anywhere still ends in a tunnel or a known failure.
TEST(FuzzRegression, HttpConnectReplyInputs)
{
    expectEveryPrefixPasses("http_connect_reply", 8, fuzz::httpConnectReplyViolation);
}

TEST(FuzzRegression, EveryPrefixOfTheSeedsPassesToo)
{
    expectEveryPrefixPasses("server_hello", 10, fuzz::serverHelloViolation);
}

} // namespace
} // namespace sorvanite
