#pragma once

#include <string>
#include <string_view>

namespace sorvanite {

// `text` with every occurrence of `from` (not empty) replaced by `to`, left to right, in one pass.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace sorvanite
