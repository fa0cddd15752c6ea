#include "base/HtmlBuilder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sorvanite {
namespace {

using Attribute = HtmlBuilder::Attribute;

TEST(HtmlBuilder, TextAndAttributeValuesAreAlwaysEscaped)
{
    HtmlBuilder html;
    html.open("div", {{"class", "a\"b"}, {"title", "<x> & y"}})
        .text("</div><script>alert(1)</script>")
        .element("a", {{"href", "https://e.example/?a=1&b=\"2\""}}, "R&D")
        .close("div");
    EXPECT_EQ(html.html(), "<div class=\"a&quot;b\" title=\"&lt;x&gt; &amp; y\">&lt;/div&gt;&lt;script&gt;alert(1)"
                           "&lt;/script&gt;<a href=\"https://e.example/?a=1&amp;b=&quot;2&quot;\">R&amp;D</a></div>");
}

TEST(HtmlBuilder, AComposedLinkKeepsOnlyItsQuerySeparators)
{
    struct {
        std::string_view link;
        std::string_view written;
    } const cases[] = {
        {"hxsearch://search?q=a%20b&engine=brave", "hxsearch://search?q=a%20b&engine=brave"},
        {"x?a=1&b2=2&C=3", "x?a=1&b2=2&C=3"},
        // Anything a browser could read as a reference, or that could leave the value, is escaped.
        {"x?a=1&amp;b=2", "x?a=1&amp;amp;b=2"},
        {"x?a=1&not_b=2", "x?a=1&amp;not_b=2"},
        {"x?a=&#34;=", "x?a=&amp;#34;="},
        {"x?&=1&", "x?&amp;=1&amp;"},
        {"x?a=\"><script>", "x?a=&quot;&gt;&lt;script&gt;"},
        {"x?a&b", "x?a&amp;b"},
    };
    for (const auto& c : cases) {
        HtmlBuilder html;
        html.open("a", {Attribute("href", c.link, Attribute::Kind::composedLink)});
        EXPECT_EQ(html.html(), "<a href=\"" + std::string(c.written) + "\">") << c.link;
    }
}

TEST(HtmlBuilder, ADocumentIsBuiltInOrder)
{
    HtmlBuilder body;
    body.element("p", {}, "one").newline();
    HtmlBuilder html;
    html.doctype().newline().open("html", {{"lang", "en"}}).styleElement("p { color: red; }").append(body).close("html");
    EXPECT_EQ(html.take(), "<!DOCTYPE html>\n<html lang=\"en\"><style>p { color: red; }</style><p>one</p>\n</html>");
    EXPECT_TRUE(HtmlBuilder().empty());
}

TEST(HtmlBuilder, AStyleSheetCannotEndItsElement)
{
    HtmlBuilder html;
    EXPECT_THROW(html.styleElement("p{} </style><script>"), std::invalid_argument);
    EXPECT_THROW(html.styleElement("</STYLE"), std::invalid_argument);
    EXPECT_TRUE(html.empty());
}

std::string onlyAmpersandsEscaped(std::string_view text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? std::string("&amp;") : std::string(1, c);
    return out;
}

TEST(HtmlBuilder, FixedMarkupStandsAsWrittenAndTextTakesTheEscapingNamed)
{
    HtmlBuilder html;
    html.markup("<p class='x'>").text("<a & b>").markup("</p><code>").text("<a & b>", onlyAmpersandsEscaped).markup(
        "</code>");
    EXPECT_EQ(html.take(), "<p class='x'>&lt;a &amp; b&gt;</p><code><a &amp; b></code>");
}

} // namespace
} // namespace sorvanite
