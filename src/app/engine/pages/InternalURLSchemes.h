#pragma once

#include "base/Url.h"
#include "engine/pages/InternalNavigation.h"

#include <optional>
#include <string>
#include <string_view>

// The browser's own URL schemes, through which its pages talk back to the engine. Addresses of
// these schemes are never requested from the network. Scheme names are compared exactly:
// "HXSEARCH://" is an ordinary, unknown address.
namespace sorvanite::InternalURLSchemes {

inline constexpr std::string_view hxSearchScheme = "hxsearch";
inline constexpr std::string_view actionScheme = "sorvanite-action";
inline constexpr std::string_view allowClassicalScheme = "sorvanite-allow-classical";

// What the address text names.
InternalNavigation classify(std::string_view addressText);
InternalNavigation classify(const Url& address);

// A query value of an "hxsearch" address, from its percent-encoded form: every "+" becomes "%20"
// and the result is percent-decoded; when that fails (a "%" without two hexadecimal digits, or
// bytes that are no UTF-8) every "+" becomes a space and nothing else changes.
std::string decodedSearchValue(std::string_view encoded);

// The decoded "q" value of an "hxsearch" address (the address field reads the one a bang gives);
// none when the address has another scheme, no query or no "q" item with a value.
std::optional<std::string> searchQuery(const Url& address);

// "sorvanite-allow-classical://proceed?url=" + the target's text percent-encoded as one query
// value: every byte outside the characters a query may hold is escaped, and "&" too, so the
// whole target, its own query items included, comes back as the value of "url".
std::string allowClassicalAddress(std::string_view targetAddress);

} // namespace sorvanite::InternalURLSchemes
