#pragma once

#include <string>
#include <string_view>

namespace sorvanite {

// A page document built from the page's own fixed markup and inserted values. Every inserted
// value goes through the one escaping function the text was made with, so no call site can
// forget it; fixed markup is written as it stands.
class HtmlText {
public:
    using Escaper = std::string (*)(std::string_view);

    // Values escaped with htmlEscaped: "&", "<", ">" and the double quote.
    HtmlText();
    explicit HtmlText(Escaper escape) : m_escape(escape) {}

    HtmlText& markup(std::string_view fixed)
    {
        m_text += fixed;
        return *this;
    }

    HtmlText& value(std::string_view inserted)
    {
        m_text += m_escape(inserted);
        return *this;
    }

    // A value escaped with another function (a page that escapes two kinds of value differently).
    HtmlText& value(std::string_view inserted, Escaper escape)
    {
        m_text += escape(inserted);
        return *this;
    }

    std::string take() && { return std::move(m_text); }

private:
    Escaper m_escape;
    std::string m_text;
};

} // namespace sorvanite
