/*
 * Exercises a holder of secret text that notifies its observers. One test replays a table of set()
 * calls and compares the text, its terminator and the running number of notifications after each;
 * the other reads the text from inside the observer. Both keep the token from observe() in scope
 * for as long as they expect to be told.
 */
#include "crypto/ObservableSecretText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace sorvanite {
namespace {

// The text is never handed out as a std::string, and the holder is never copied.
static_assert(std::is_same_v<decltype(std::declval<const ObservableSecretText&>().get()), std::string_view>);
static_assert(!std::is_copy_constructible_v<ObservableSecretText>);
static_assert(!std::is_copy_assignable_v<ObservableSecretText>);

TEST(ObservableSecretText, StoresTheTextWithANulAndTellsOnlyOfChanges)
{
    ObservableSecretText secret;
    int notifications = 0;
    auto observation = secret.observe([&] { ++notifications; });
    EXPECT_TRUE(secret.empty());
    EXPECT_STREQ(secret.c_str(), "");

    // notificationsAfter is a running total, so a row that sets the same text again repeats the
    // number above it: "ghp_first" twice stays at 1.
    struct {
        std::string text;
        int notificationsAfter;
    } const steps[] = {
        {"ghp_first", 1},
        {"ghp_first", 1},
        {" ghp_Secret1 ", 2},
        {std::string("a\0b", 3), 3},
        {"", 4},
        {"", 4},
        {"   ", 5},
    };
    for (const auto& step : steps) {
        secret.set(step.text);
        EXPECT_EQ(secret.get(), step.text);
        EXPECT_EQ(secret.empty(), step.text.empty());
        // Compared by size, since a string comparison would stop at the NUL inside "a\0b".
        EXPECT_EQ(std::memcmp(secret.c_str(), step.text.data(), step.text.size()), 0);
        EXPECT_EQ(secret.c_str()[step.text.size()], '\0');
        EXPECT_EQ(notifications, step.notificationsAfter) << testing::PrintToString(step.text);
    }
    secret.clear();
    EXPECT_TRUE(secret.get().empty());
    EXPECT_EQ(notifications, 6);
    secret.clear();
    EXPECT_EQ(notifications, 6);
}

TEST(ObservableSecretText, AnObserverReadsTheNewTextAndEndsWithItsToken)
{
    ObservableSecretText secret;
    std::vector<std::string> seen;
    {
        auto observation = secret.observe([&] { seen.emplace_back(secret.get()); });
        secret.set("one");
        secret.set("two");
    }
    // The token died with the block, so "three" must not reach seen.
    secret.set("three");
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

} // namespace
} // namespace sorvanite
