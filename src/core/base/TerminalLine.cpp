#include "base/TerminalLine.h"

namespace sorvanite {

std::string terminalLineOf(std::string_view text, std::size_t limit)
{
    std::string line(text.substr(0, limit));
    for (char& character : line) {
        auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F)
            character = '?';
    }
    return line;
}

} // namespace sorvanite
