#include "base/WebScheme.h"

#include "base/UnicodeText.h"

#include <string>

namespace sorvanite {
namespace {

constexpr std::string_view scriptScheme = "javascript";

bool isC0ControlOrSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

bool isTabOrLineBreak(char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

char asciiLowercased(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text`, read as a WHATWG URL parser reads its start, begins with "javascript:".
bool startsWithScriptScheme(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size() && isC0ControlOrSpace(text[begin]))
        ++begin;
    std::size_t matched = 0;
    for (std::size_t i = begin; i < text.size(); ++i) {
        char c = text[i];
        if (isTabOrLineBreak(c))
            continue;
        if (matched == scriptScheme.size())
            return c == ':';
        if (asciiLowercased(c) != scriptScheme[matched])
            return false;
        ++matched;
    }
    return false;
}

} // namespace

bool hasWebScheme(const Url& url)
{
    auto scheme = UnicodeText::lowercased(url.scheme().value_or(""));
    return scheme == "http" || scheme == "https";
}

bool isScriptAddress(std::string_view text)
{
    if (startsWithScriptScheme(text))
        return true;
    // Decoded until nothing changes, for escapes of escapes ("%256A"); each pass shortens the text.
    std::string decoded(text);
    for (;;) {
        std::string next = percentDecoded(decoded);
        if (next == decoded)
            return false;
        if (startsWithScriptScheme(next))
            return true;
        decoded = std::move(next);
    }
}

} // namespace sorvanite
