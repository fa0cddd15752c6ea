#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvanite {

// At most `limit` bytes of `text`, shown as one line that no terminal acts on: every control
// character (C0 and C1: an escape sequence's, a line break, the 8-bit CSI) and every byte that is
// not part of well-formed UTF-8 becomes '?'; the rest of the text is kept as it is.
std::string terminalLineOf(std::string_view text, std::size_t limit);

} // namespace sorvanite
