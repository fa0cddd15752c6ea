#include "forensics/HashedFile.h"
#include "threat/SpywareIoCEngine.h"

#include "ForensicFixtures.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

// One read gives what separate reads gave: the streaming digest of the whole file, its first bytes
// and, within the bound, its content; beyond the bound the digest is still of the whole file.
TEST(HashedFile, GivesTheDigestTheHeadAndTheContentWithinItsBound)
{
    test::TemporaryDirectory folder;
    std::mt19937 random(11);
    constexpr std::size_t kBound = 100'000;
    struct Case {
        std::size_t size;
        std::optional<std::size_t> bound;
        bool contentKept;
    };
    const Case cases[] = {
        {0, kBound, true},           {5, kBound, true},       {65'536, kBound, true},
        {kBound, kBound, true},      {kBound + 1, kBound, false}, {3 * 65'536 + 7, kBound, false},
        {70'000, std::nullopt, false}, {70'000, 0, false},      {0, 0, true},
    };
    for (const auto& [size, bound, contentKept] : cases) {
        std::string bytes(size, '\0');
        for (auto& c : bytes)
            c = static_cast<char>(random());
        auto path = folder.path() / ("file-" + std::to_string(size));
        test::writeFile(path, bytes);
        // A wrong size guess only sizes the buffer.
        for (std::size_t expected : {std::size_t(0), size, std::size_t(10)}) {
            auto read = HashedFile::read(path, 16, bound, expected);
            std::string context = std::to_string(size) + " bytes, bound " + (bound ? std::to_string(*bound) : "none");
            EXPECT_EQ(read.sha256, SpywareIoCEngine::streamingSHA256(path)) << context;
            EXPECT_EQ(read.head, bytes.substr(0, 16)) << context;
            EXPECT_EQ(read.content.has_value(), contentKept) << context;
            if (read.content) {
                EXPECT_EQ(*read.content, bytes) << context;
            }
        }
    }
}

TEST(HashedFile, GivesNothingForWhatIsNotARegularReadableFile)
{
    test::TemporaryDirectory folder;
    auto fifo = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& path : {folder.path() / "missing", folder.path(), fifo, fs::path("/dev/zero")}) {
        auto read = HashedFile::read(path, 16, 1024);
        EXPECT_FALSE(read.sha256) << path;
        EXPECT_FALSE(read.content) << path;
        EXPECT_EQ(read.head, "") << path;
    }
}

} // namespace
} // namespace sorvanite
