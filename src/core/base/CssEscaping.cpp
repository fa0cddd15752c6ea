#include "base/CssEscaping.h"

namespace sorvanite {

std::string cssStringEscaped(std::string_view text)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        bool escaped = byte < 0x20 || byte == 0x7F || c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>'
            || c == '&';
        if (!escaped) {
            out.push_back(c);
            continue;
        }
        // A hex escape ends at the space after it, so a hex digit that follows is not taken in.
        out.push_back('\\');
        if (byte >= 0x10)
            out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
        out.push_back(' ');
    }
    return out;
}

} // namespace sorvanite
