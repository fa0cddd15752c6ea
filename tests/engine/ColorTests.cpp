/*
 * Two table-driven tests check pure value code, with no main loop or web view. The first feeds
 * texts to the hex colour parser and compares what comes back, as bytes, with the row's expected
 * channels or with a refusal. The second checks the text ids built for sheets, both the plain
 * kinds and the one that carries file paths.
 */
#include "engine/ActiveSheet.h"
#include "engine/Color.h"

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

using namespace sorvanite;

namespace {

// An empty `rgb` means the text must be refused, which differs from black: "#000000" expects three
// zeros.
struct HexCase {
    const char* text;
    std::optional<std::array<int, 3>> rgb;
};

std::array<int, 3> bytesOf(const Color& color)
{
    // Rounding matters: 34 / 255 * 255 may land just under 34 in floating point, and a plain cast
    // would then give 33.
    return {static_cast<int>(std::lround(color.red * 255)), static_cast<int>(std::lround(color.green * 255)),
            static_cast<int>(std::lround(color.blue * 255))};
}

} // namespace

TEST(ColorTest, FromHexAcceptsExactlySixHexDigitsBetweenTrimmedEnds)
{
    const std::array<int, 3> cyan{34, 211, 238};
    const HexCase cases[] = {
        {"#22D3EE", cyan},
        {"#22d3ee", cyan},
        {"  #22D3EE  ", cyan},
        {"22D3EE", cyan},
        {"--22D3EE!!", cyan},
        {"#000000", std::array<int, 3>{0, 0, 0}},
        {"#FFffFF", std::array<int, 3>{255, 255, 255}},
        {"#22D3EEFF", std::nullopt},   // eight digits
        {"#22D3E", std::nullopt},      // five digits
        {"#22D 3EE", std::nullopt},    // the inner blank stays: seven characters
        {"#GHIJKL", std::nullopt},     // letters that are not hexadecimal digits
        {"", std::nullopt},
        {"#", std::nullopt},
        {"\xEF\xBC\x92\xEF\xBC\x92" "D3EE", std::nullopt}, // full-width digits are numbers, not hex digits
        {"\xC3\xA9" "22D3E", std::nullopt},                 // a letter outside ASCII is kept, and is no digit
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        auto color = Color::fromHex(testCase.text);
        // A mismatch ends the whole test here, so `testCase.rgb` is never dereferenced below while
        // empty.
        ASSERT_EQ(color.has_value(), testCase.rgb.has_value());
        if (color) {
            EXPECT_EQ(bytesOf(*color), *testCase.rgb);
            EXPECT_EQ(color->opacity, 1.0);
        }
    }
}

TEST(ActiveSheetTest, IdNamesTheCaseAndTheSharedFiles)
{
    // Paths are joined by "|" in the order given, and the blank inside "b c.pdf" stays as it is.
    EXPECT_EQ(ActiveSheet::share({"/tmp/a.txt", "/tmp/b c.pdf"}).id(), "share-/tmp/a.txt|/tmp/b c.pdf");
    EXPECT_EQ(ActiveSheet::share({}).id(), "share-");
    const std::pair<ActiveSheet::Kind, const char*> cases[] = {
        {ActiveSheet::Kind::tabs, "tabs"},
        {ActiveSheet::Kind::vault, "vault"},
        {ActiveSheet::Kind::tlsInspector, "tlsInspector"},
        {ActiveSheet::Kind::spywareVerifier, "spywareVerifier"},
        {ActiveSheet::Kind::githubToolkit, "githubToolkit"},
        {ActiveSheet::Kind::geminiAI, "geminiAI"},
        {ActiveSheet::Kind::quantumVPN, "quantumVPN"},
        {ActiveSheet::Kind::settings, "settings"},
        {ActiveSheet::Kind::downloads, "downloads"},
    };
    for (const auto& [kind, id] : cases)
        EXPECT_EQ(ActiveSheet::of(kind).id(), id);
}
