#pragma once

#include "base/Url.h"

#include <string_view>

namespace sorvanite {

// True when the URL's scheme, in any letter case, is "http" or "https".
bool hasWebScheme(const Url& url);

// True when a web engine would read `text` as a "javascript:" address, which runs its text as a
// script in the page it is loaded into. Read as a WHATWG URL parser reads it: leading and trailing
// C0 controls and spaces dropped, ASCII tabs and line breaks removed wherever they stand, the
// scheme in any letter case; and the same once more after its percent escapes are decoded, so
// that no spelling of the scheme slips past.
bool isScriptAddress(std::string_view text);

} // namespace sorvanite
