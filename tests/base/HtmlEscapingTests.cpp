#include "base/HtmlEscaping.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

TEST(HtmlEscaping, EscapesTheFourCharactersOnce)
{
    EXPECT_EQ(htmlEscaped(R"(<a href="x">Tom & 'Jerry'</a>)"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;");
    EXPECT_EQ(htmlEscaped("&amp;"), "&amp;amp;");
    EXPECT_EQ(htmlEscaped(""), "");
    EXPECT_EQ(htmlEscaped("caf\xC3\xA9"), "caf\xC3\xA9");
}

} // namespace
} // namespace sorvanite
