/*
 * Assembles HTML in one growing string, with methods that return the builder so calls can be
 * chained. Text and attribute values pass through an escaping function on their way in, while tag
 * names, attribute names and fixed markup are written as given. Nothing tracks which tags are
 * open, so callers must pair open() and close() themselves.
 */
#include "base/HtmlBuilder.h"

#include "base/HtmlEscaping.h"

#include <stdexcept>

namespace sorvanite {
namespace {

bool isAsciiAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when the "&" at `at` starts letters or digits followed by "=": inside an attribute value a
// browser leaves such text alone, since a character reference there must end in ";" or be
// followed by neither "=" nor a letter or digit.
bool startsQueryParameter(std::string_view value, std::size_t at)
{
    std::size_t end = at + 1;
    while (end < value.size() && isAsciiAlphanumeric(value[end]))
        ++end;
    // At least one letter or digit must stand before the "=": "&b=2" qualifies, "&=2" and a
    // trailing "&b" do not.
    return end > at + 1 && end < value.size() && value[end] == '=';
}

// Cuts the value at each "&" that starts a query parameter, escapes the pieces between and puts
// those "&" back bare. In "?a=1&b=2&c" the first "&" stays and the second becomes "&amp;".
std::string escapedLink(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    std::size_t start = 0;
    // The loop runs one step past the end, so the piece after the last kept "&" is written too.
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i == value.size() || (value[i] == '&' && startsQueryParameter(value, i))) {
            out += htmlEscaped(value.substr(start, i - start));
            if (i < value.size())
                out += '&';
            start = i + 1;
        }
    }
    return out;
}

} // namespace

HtmlBuilder& HtmlBuilder::open(std::string_view tag, Attributes attributes)
{
    m_html += '<';
    m_html += tag;
    appendAttributes(attributes);
    m_html += '>';
    return *this;
}

HtmlBuilder& HtmlBuilder::close(std::string_view tag)
{
    m_html += "</";
    m_html += tag;
    m_html += '>';
    return *this;
}

HtmlBuilder& HtmlBuilder::element(std::string_view tag, Attributes attributes, std::string_view text)
{
    return open(tag, attributes).text(text).close(tag);
}

HtmlBuilder& HtmlBuilder::text(std::string_view text)
{
    m_html += htmlEscaped(text);
    return *this;
}

HtmlBuilder& HtmlBuilder::text(std::string_view text, Escaper escape)
{
    m_html += escape(text);
    return *this;
}

HtmlBuilder& HtmlBuilder::markup(std::string_view fixed)
{
    m_html += fixed;
    return *this;
}

HtmlBuilder& HtmlBuilder::append(const HtmlBuilder& fragment)
{
    // The fragment was escaped as it was built; escaping it again here would turn its tags into
    // visible text.
    m_html += fragment.m_html;
    return *this;
}

HtmlBuilder& HtmlBuilder::newline()
{
    m_html += '\n';
    return *this;
}

HtmlBuilder& HtmlBuilder::doctype()
{
    m_html += "<!DOCTYPE html>";
    return *this;
}

HtmlBuilder& HtmlBuilder::styleElement(std::string_view css)
{
    // Checked before anything is written, so the builder is unchanged when this throws.
    if (css.find("</") != std::string_view::npos)
        throw std::invalid_argument("A style sheet may not contain \"</\"");
    m_html += "<style>";
    m_html += css;
    m_html += "</style>";
    return *this;
}

void HtmlBuilder::appendAttributes(Attributes attributes)
{
    for (const auto& attribute : attributes) {
        m_html += ' ';
        m_html += attribute.name;
        m_html += "=\"";
        m_html += attribute.kind == Attribute::Kind::composedLink ? escapedLink(attribute.value)
                                                                  : htmlEscaped(attribute.value);
        m_html += '"';
    }
}

} // namespace sorvanite
