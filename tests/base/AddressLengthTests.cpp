/*
 * Checks two separate bounds on an address: how much of it is shown, counted in characters, and
 * how much is kept, counted in bytes. The first test builds addresses of a known character count
 * and compares the shown text with the original; the second steps a single byte past the kept
 * limit and expects the kept text to become the shown one.
 */
#include "base/AddressLength.h"
#include "base/UnicodeText.h"

#include <gtest/gtest.h>

#include <glib.h>

namespace sorvanite {
namespace {

std::size_t characterCount(const std::string& text)
{
    return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

// An address of ordinary length is shown and kept as it stands; a long one is shown as its start
// and an ellipsis, never more characters than a line shows and never cut inside a character.
TEST(AddressLength, ShowsALongAddressCutAtACharacterAndKeepsAnOrdinaryOneWhole)
{
    const std::size_t limit = AddressLength::shownMaximum;
    const std::string origin = "https://example.org/?q=";
    // The origin is 23 characters, so the loop appends `characters` - 23 pieces when each piece is
    // one character. A piece of several characters could overshoot the count.
    auto padded = [&origin](std::size_t characters, std::string_view piece) {
        std::string text = origin;
        std::size_t pieceCharacters = characterCount(std::string(piece));
        for (std::size_t count = characterCount(origin); count < characters; count += pieceCharacters)
            text += piece;
        return text;
    };
    struct Row {
        std::string name;
        std::string address;
        bool shownWhole;
    };
    const std::vector<Row> rows = {
        {"an ordinary address", "https://example.org/a?b=c#d", true},
        {"the empty text", "", true},
        {"exactly as many characters as a line shows", padded(limit, "a"), true},
        {"one character more", padded(limit + 1, "a"), false},
        {"two-byte characters, as many as a line shows", padded(limit, "\u00E9"), true},
        {"two-byte characters, one more", padded(limit + 1, "\u00E9"), false},
        {"four-byte characters, one more", padded(limit + 1, "\U0001F600"), false},
        {"a mebibyte", padded(1 << 20, "a"), false},
        {"ten mebibytes", padded(10 << 20, "a"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string shown = AddressLength::shown(row.address);
        if (row.shownWhole) {
            EXPECT_EQ(shown, row.address);
            continue;
        }
        EXPECT_TRUE(UnicodeText::isValidUtf8(shown));
        // The ellipsis is counted too, which leaves limit - 1 characters of the address itself.
        EXPECT_EQ(characterCount(shown), limit);
        ASSERT_TRUE(shown.ends_with("\u2026"));
        // The ellipsis is one character but three bytes, so it is taken off by its byte size. The
        // assertion above keeps this subtraction from wrapping.
        std::string_view start(shown.data(), shown.size() - std::string_view("\u2026").size());
        EXPECT_TRUE(row.address.starts_with(start));
        EXPECT_TRUE(start.starts_with(origin));
    }
}

TEST(AddressLength, KeepsAnAddressUpToTwoMebibytesWholeAndALongerOneAsItsShownText)
{
    // The prefix is 21 bytes, which the subtraction makes room for; the next assertion catches a
    // prefix changed without its number.
    std::string atTheLimit = "https://example.org/?" + std::string(AddressLength::maximum - 21, 'a');
    ASSERT_EQ(atTheLimit.size(), AddressLength::maximum);
    EXPECT_FALSE(AddressLength::isTooLong(atTheLimit));
    EXPECT_EQ(AddressLength::kept(atTheLimit), atTheLimit);

    std::string over = atTheLimit + "a";
    EXPECT_TRUE(AddressLength::isTooLong(over));
    EXPECT_EQ(AddressLength::kept(over), AddressLength::shown(over));
    EXPECT_EQ(AddressLength::kept("https://example.org/"), "https://example.org/");
}

} // namespace
} // namespace sorvanite
