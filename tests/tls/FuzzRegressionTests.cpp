#include "TLSFuzzChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sorvanite {
namespace {

// Every seed and every saved input of the fuzz targets keeps passing the targets' checks.
std::vector<std::filesystem::path> inputs(const std::string& target)
{
    std::vector<std::filesystem::path> files;
    const char* data = std::getenv("SORVANITE_TEST_DATA");
    for (const auto& folder : {std::filesystem::path(SORVANITE_FUZZ_CORPUS_DIR) / target,
                                               std::filesystem::path(data ? data : "") / "tls/fuzz-regressions" / target}) {
        if (!std::filesystem::is_directory(folder))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path());
    }
    return files;
}

Bytes read(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

TEST(FuzzRegression, ServerHelloInputs)
{
    auto files = inputs("server_hello");
    EXPECT_GE(files.size(), 10u);
    for (const auto& path : files) {
        auto violation = fuzz::serverHelloViolation(read(path));
        EXPECT_FALSE(violation.has_value()) << path << ": " << violation.value_or("");
    }
}

TEST(FuzzRegression, Socks5ReplyInputs)
{
    auto files = inputs("socks5_reply");
    EXPECT_GE(files.size(), 10u);
    for (const auto& path : files) {
        auto violation = fuzz::socks5ReplyViolation(read(path));
        EXPECT_FALSE(violation.has_value()) << path << ": " << violation.value_or("");
    }
}

TEST(FuzzRegression, EveryPrefixOfTheSeedsPassesToo)
{
    for (const auto& path : inputs("server_hello")) {
        Bytes bytes = read(path);
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            auto violation = fuzz::serverHelloViolation(ByteView(bytes).first(length));
            ASSERT_FALSE(violation.has_value()) << path << " cut to " << length << ": " << *violation;
        }
    }
}

} // namespace
} // namespace sorvanite
