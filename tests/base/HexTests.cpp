#include "base/Hex.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

struct HexCase {
    std::string_view bytes;
    std::string_view lower;
    std::string_view upper;
};

class HexRoundTrip : public testing::TestWithParam<HexCase> {};

TEST_P(HexRoundTrip, EncodesInBothCasesAndDecodesBoth)
{
    auto [bytes, lower, upper] = GetParam();
    EXPECT_EQ(Hex::encode(asBytes(bytes)), lower);
    EXPECT_EQ(Hex::encodeUpper(asBytes(bytes)), upper);
    for (auto text : {lower, upper}) {
        auto decoded = Hex::decode(text);
        ASSERT_TRUE(decoded.has_value()) << text;
        EXPECT_EQ(asText(*decoded), bytes) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, HexRoundTrip,
                         testing::Values(HexCase{"", "", ""}, HexCase{std::string_view("\0", 1), "00", "00"},
                                         HexCase{"\x01\x23\x45\x67\x89\xab\xcd\xef", "0123456789abcdef",
                                                 "0123456789ABCDEF"},
                                         HexCase{"\xff\xfe\x0a", "fffe0a", "FFFE0A"},
                                         HexCase{"Sorvanite", "536f7276616e697465", "536F7276616E697465"}));

TEST(Hex, DecodesMixedCase)
{
    auto decoded = Hex::decode("aBcD0f");
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, (Bytes{0xab, 0xcd, 0x0f}));
}

TEST(Hex, EncodesEveryByteValueAndDecodesItBack)
{
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    auto lower = Hex::encode(all);
    auto upper = Hex::encodeUpper(all);
    ASSERT_EQ(lower.size(), 512u);
    EXPECT_EQ(lower.substr(0, 8), "00010203");
    EXPECT_EQ(lower.substr(504), "fcfdfeff");
    EXPECT_EQ(upper.substr(504), "FCFDFEFF");
    EXPECT_EQ(Hex::decode(lower), all);
    EXPECT_EQ(Hex::decode(upper), all);
}

TEST(Hex, RefusesEverythingButAnEvenRunOfHexDigits)
{
    const std::string_view invalid[] = {
        "0",            // odd length
        "abc",          // odd length
        "0g",           // not a digit
        "zz",
        "0x00",         // prefix
        "0X00",
        " 00",          // blanks
        "00 ",
        "00 11",
        "0\t",
        "00\n",
        "-1",
        "+1",
        "1.",
        "\xc3\xa9\xc3\xa9", // non-ASCII
        "\xef\xbc\x90\xef\xbc\x90", // full-width digits
        std::string_view("0\0", 2),
        std::string_view("\0\0", 2),
    };
    for (auto text : invalid)
        EXPECT_FALSE(Hex::decode(text).has_value()) << testing::PrintToString(std::string(text));
}

} // namespace
} // namespace sorvanite
