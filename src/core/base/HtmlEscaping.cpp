/*
 * Escapes text for HTML in a single pass over the input, so the "&" of an entity just written is
 * never escaped again.
 */
#include "base/HtmlEscaping.h"

namespace sorvanite {

std::string htmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

} // namespace sorvanite
