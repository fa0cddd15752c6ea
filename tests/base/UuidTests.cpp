#include "base/Uuid.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sorvanite {
namespace {

bool isUpperHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

TEST(Uuid, RandomHasVersion4AndVariant10)
{
    for (int i = 0; i < 1000; ++i) {
        auto uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes()[6] >> 4, 0x4);
        EXPECT_EQ(uuid.bytes()[8] >> 6, 0b10);
        auto text = uuid.string();
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string_view("89AB").find(text[19]), std::string_view::npos) << text;
    }
}

TEST(Uuid, TextIsUpperCase8_4_4_4_12)
{
    for (int i = 0; i < 200; ++i) {
        auto text = Uuid::random().string();
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t position = 0; position < text.size(); ++position) {
            if (position == 8 || position == 13 || position == 18 || position == 23)
                EXPECT_EQ(text[position], '-') << text;
            else
                EXPECT_TRUE(isUpperHexDigit(text[position])) << text;
        }
    }
}

TEST(Uuid, RandomValuesAreUniqueAndTheirRandomBitsVary)
{
    constexpr int count = 5000;
    std::set<std::string> texts;
    std::array<std::uint8_t, 16> seenOnes{};
    std::array<std::uint8_t, 16> seenZeros{};
    for (int i = 0; i < count; ++i) {
        auto uuid = Uuid::random();
        texts.insert(uuid.string());
        for (std::size_t b = 0; b < 16; ++b) {
            seenOnes[b] |= uuid.bytes()[b];
            seenZeros[b] |= static_cast<std::uint8_t>(~uuid.bytes()[b]);
        }
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(count));
    // Every one of the 122 random bits took both values; the six fixed bits never changed.
    for (std::size_t b = 0; b < 16; ++b) {
        std::uint8_t fixedMask = b == 6 ? 0xF0 : b == 8 ? 0xC0 : 0x00;
        EXPECT_EQ(seenOnes[b] & seenZeros[b], static_cast<std::uint8_t>(~fixedMask)) << "byte " << b;
    }
}

TEST(Uuid, ThreadsAndForkedChildrenNeverShareValues)
{
    std::set<std::string> texts;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                auto text = Uuid::random().string();
                std::lock_guard lock(mutex);
                texts.insert(text);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(texts.size(), 4000u);

    // The parent has drawn bytes in advance; a child must not hand out the same ones.
    Uuid::random();
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string text = Uuid::random().string();
        ::_exit(::write(pipe[1], text.data(), text.size()) == 36 ? 0 : 1);
    }
    std::string parentText = Uuid::random().string();
    char childText[36];
    ASSERT_EQ(::read(pipe[0], childText, sizeof childText), 36);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipe[0]);
    ::close(pipe[1]);
    EXPECT_NE(std::string(childText, 36), parentText);
}

TEST(Uuid, ParsesItsOwnTextBack)
{
    for (int i = 0; i < 100; ++i) {
        auto uuid = Uuid::random();
        auto parsed = Uuid::parse(uuid.string());
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, uuid);
    }
}

TEST(Uuid, ParsesValidTextsIntoTheirBytes)
{
    struct {
        std::string_view text;
        std::array<std::uint8_t, 16> bytes;
        std::string_view canonical;
    } const cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
         {0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A, 0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E, 0x6E, 0x5F},
         "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        // Lower case is read as well; the text is always written in capitals.
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
         {0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A, 0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E, 0x6E, 0x5F},
         "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"00000000-0000-0000-0000-000000000000", {}, "00000000-0000-0000-0000-000000000000"},
        {"FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
    };
    for (const auto& c : cases) {
        auto parsed = Uuid::parse(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->bytes(), c.bytes) << c.text;
        EXPECT_EQ(parsed->string(), c.canonical);
    }
}

TEST(Uuid, RefusesMalformedTexts)
{
    const std::string_view invalid[] = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",   // short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", // long
        "E621E1F8C36C495A93FC0C247A3E6E5F",      // no dashes
        "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",  // dash misplaced
        "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",  // not hex
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "{621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
        "E621E1F8_C36C_495A_93FC_0C247A3E6E5F",
        "E621E1F8-C36C-495A-93FC+0C247A3E6E5F",
        "urn:uuid:E621E1F8-C36C-495A-93FC-0C24",
        "E621E1F8--C36C-495A-93FC-0C247A3E6E5",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E\xc3\xa9",
        std::string_view("E621E1F8-C36C-495A-93FC-0C247A3E6E5\0", 36),
    };
    for (auto text : invalid)
        EXPECT_FALSE(Uuid::parse(text).has_value()) << testing::PrintToString(std::string(text));
}

TEST(Uuid, SimulatedFailureReachesEveryThreadAndEnds)
{
    {
        Uuid::SimulatedRandomFailure failure;
        EXPECT_FALSE(Uuid::tryRandom().has_value());
        EXPECT_EQ(Uuid::randomOrNil(), Uuid::nil());
        EXPECT_THROW(Uuid::random(), std::runtime_error);
        bool otherThreadDrew = true;
        std::thread([&] { otherThreadDrew = Uuid::tryRandom().has_value(); }).join();
        EXPECT_FALSE(otherThreadDrew);
    }
    auto uuid = Uuid::tryRandom();
    ASSERT_TRUE(uuid.has_value());
    EXPECT_NE(*uuid, Uuid::nil());
    EXPECT_EQ(Uuid::nil().string(), "00000000-0000-0000-0000-000000000000");
}

} // namespace
} // namespace sorvanite
