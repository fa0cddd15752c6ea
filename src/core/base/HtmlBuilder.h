#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace sorvanite {

// Builds the markup of an internal page, so that no text from outside can become markup: text
// and attribute values are always escaped (htmlEscaped unless the page names another escaping
// function), every attribute value is double-quoted, and a style sheet cannot end its own
// element. Tag and attribute names, and fixed markup, are the page's own constants.
class HtmlBuilder {
public:
    using Escaper = std::string (*)(std::string_view);

    struct Attribute {
        enum class Kind {
            // Escaped as any text: "&", "<", ">" and '"' become entities.
            text,
            // A link the page composes itself from percent-encoded parts: escaped the same way,
            // except that an "&" followed by letters or digits and "=" (a query separator) stays
            // as it is, since a browser never reads it as a character reference there.
            composedLink,
        };

        Attribute(std::string_view name, std::string_view value, Kind kind = Kind::text)
            : name(name)
            , value(value)
            , kind(kind)
        {
        }

        std::string_view name;
        std::string_view value;
        Kind kind;
    };
    using Attributes = std::initializer_list<Attribute>;

    // <tag name="value" ...>
    HtmlBuilder& open(std::string_view tag, Attributes attributes = {});
    // </tag>
    HtmlBuilder& close(std::string_view tag);
    // <tag ...>text</tag>
    HtmlBuilder& element(std::string_view tag, Attributes attributes, std::string_view text);
    // Escaped text.
    HtmlBuilder& text(std::string_view text);
    // Text escaped with another function (a page that escapes a kind of value differently).
    HtmlBuilder& text(std::string_view text, Escaper escape);
    // The page's own fixed markup, written as it stands: never a value from outside.
    HtmlBuilder& markup(std::string_view fixed);
    // A fragment built by another builder.
    HtmlBuilder& append(const HtmlBuilder& fragment);
    HtmlBuilder& newline();
    // "<!DOCTYPE html>"
    HtmlBuilder& doctype();
    // <style>css</style>, with the text between as it stands. Throws std::invalid_argument when
    // it holds "</", which could end the element; values from outside go in through
    // cssStringEscaped (CssEscaping.h), which never leaves "<" in its output.
    HtmlBuilder& styleElement(std::string_view css);

    bool empty() const { return m_html.empty(); }
    const std::string& html() const { return m_html; }
    std::string take() { return std::move(m_html); }

private:
    void appendAttributes(Attributes attributes);

    std::string m_html;
};

} // namespace sorvanite
