#include "base/Base64.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

struct Base64Case {
    std::string_view decoded;
    std::string_view encoded;
};

class Base64RoundTrip : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64RoundTrip, EncodesAndDecodes)
{
    auto [decoded, encoded] = GetParam();
    EXPECT_EQ(Base64::encode(asBytes(decoded)), encoded);
    auto back = Base64::decode(encoded);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(asText(*back), decoded);
}

// RFC 4648 section 10 vectors plus bytes that use "+" and "/".
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64RoundTrip,
                         testing::Values(Base64Case{"", ""}, Base64Case{"f", "Zg=="}, Base64Case{"fo", "Zm8="},
                                         Base64Case{"foo", "Zm9v"}, Base64Case{"foob", "Zm9vYg=="},
                                         Base64Case{"fooba", "Zm9vYmE="}, Base64Case{"foobar", "Zm9vYmFy"},
                                         Base64Case{"\xfb\xff\xbf", "+/+/"}));

TEST(Base64, RefusesEverythingThatIsNotStrictStandardBase64)
{
    const char* invalid[] = {
        "Zg",         // padding missing
        "Zg=",        // padding short
        "Zm9v\n",     // line break
        "Zm 9v",      // blank
        " Zm9v",      // leading blank
        "Zm9vYg==\r\n",
        "-_-_",       // URL-safe alphabet
        "Zm9vYg=a",   // data after padding
        "Z===",       // too much padding
        "====",
        "Zm=v",       // padding in the middle
        "Zg==Zg==",   // padding before the end
        "Zh==",       // unused bits set
        "Zm9=",       // unused bits set
        "Zm9v!A==",
        "\xc3\xa9xyz",
    };
    for (const char* text : invalid)
        EXPECT_FALSE(Base64::decode(text).has_value()) << text;
}

TEST(Base64, EncodesEveryByteValue)
{
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    auto text = Base64::encode(all);
    EXPECT_EQ(text.size(), 344u);
    EXPECT_EQ(Base64::decode(text), all);
}

} // namespace
} // namespace sorvanite
