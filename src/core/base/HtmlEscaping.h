#pragma once

#include <string>
#include <string_view>

namespace sorvanite {

// Text made safe to stand between tags and inside double-quoted attribute values of the
// internal pages: "&" (first, so nothing is escaped twice), "<", ">" and '"' become entities.
// Apostrophes are left alone: every attribute of those pages is double-quoted.
std::string htmlEscaped(std::string_view text);

} // namespace sorvanite
