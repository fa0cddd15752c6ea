/*
 * Checks against exact outputs that text put inside a CSS string can close neither the string nor
 * the style element around it.
 */
#include "base/CssEscaping.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

TEST(CssEscaping, StringContentCannotEndTheStringOrTheStyleElement)
{
    // An escape is a backslash, the code in hex and a blank that ends the digits: without the
    // blank, a'b would give \27b, a different character.
    struct {
        std::string_view text;
        std::string_view escaped;
    } const cases[] = {
        {"data:image/png;base64,iVBORw0KGgo+/=", "data:image/png;base64,iVBORw0KGgo+/="},
        {"a'b\"c", "a\\27 b\\22 c"},
        {"');} body { display: none; } a { b: url('", "\\27 );} body { display: none; } a { b: url(\\27 "},
        {"</style><script>", "\\3c /style\\3e \\3c script\\3e "},
        {"back\\slash", "back\\5c slash"},
        {"line\nbreak\r\f", "line\\a break\\d \\c "},
        {"R&D", "R\\26 D"},
        {"\x7F", "\\7f "},
        {"caf\xC3\xA9 \xE2\x86\x92", "caf\xC3\xA9 \xE2\x86\x92"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cssStringEscaped(c.text), c.escaped) << testing::PrintToString(std::string(c.text));
}

} // namespace
} // namespace sorvanite
