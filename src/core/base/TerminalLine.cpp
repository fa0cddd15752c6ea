#include "base/TerminalLine.h"

#include <cstdint>

namespace sorvanite {
namespace {

// The length of the well-formed UTF-8 sequence that opens `text` and its code point; a length of 0
// for a byte that opens none (a stray continuation byte, an overlong form, a surrogate, a cut one).
std::pair<std::size_t, char32_t> utf8SequenceAt(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return {1, lead};
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() < length)
        return {0, 0};
    char32_t point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {0, 0};
        point = (point << 6) | (byte(i) & 0x3F);
    }
    bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return {0, 0};
    return {length, point};
}

bool isControl(char32_t point)
{
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

} // namespace

std::string terminalLineOf(std::string_view text, std::size_t limit)
{
    text = text.substr(0, limit);
    std::string line;
    line.reserve(text.size());
    while (!text.empty()) {
        auto [length, point] = utf8SequenceAt(text);
        if (length == 0 || isControl(point))
            line += '?';
        else
            line += text.substr(0, length);
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return line;
}

} // namespace sorvanite
