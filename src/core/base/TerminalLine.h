#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvanite {

// At most `limit` bytes of `text`, shown as one line that no terminal acts on: every control
// character (an escape sequence's, a line break) becomes '?'.
std::string terminalLineOf(std::string_view text, std::size_t limit);

} // namespace sorvanite
