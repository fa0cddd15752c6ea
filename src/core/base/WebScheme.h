#pragma once

#include "base/Url.h"

#include <cstddef>
#include <string_view>

namespace sorvanite {

// True when the URL's scheme, in any letter case, is "http" or "https".
bool hasWebScheme(const Url& url);

// True for "about:blank" (the scheme in any letter case, with or without a query or fragment):
// the empty document.
bool isBlankPageAddress(const Url& url);

// True when a web engine would read `text` as a "javascript:" address, which runs its text as a
// script in the page it is loaded into. Read as a WHATWG URL parser reads it: leading and trailing
// C0 controls and spaces dropped, ASCII tabs and line breaks removed wherever they stand, the
// scheme in any letter case; and the same again after its percent escapes are decoded, so that no
// spelling of the scheme slips past. Linear and bounded: only the first scriptAddressPrefixLimit
// bytes are read and decoded at most scriptAddressDecodingPasses times; a text whose scheme is
// not settled within those bounds (escapes of escapes nested deeper, or blanks running past the
// prefix) counts as a script address.
inline constexpr std::size_t scriptAddressPrefixLimit = 4096;
inline constexpr std::size_t scriptAddressDecodingPasses = 8;
bool isScriptAddress(std::string_view text);

} // namespace sorvanite
