#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How long an address the browser takes, and how much of one it shows in a line of text.
//
// No address longer than `maximum` is loaded, typed in or kept whole, as in other browsers: a
// page that gives itself a longer one (the history API needs no navigation) is kept as its
// shown text. A line of text (the address field, a tab's card) shows at most `shownMaximum`
// characters of an address: laying out a longer single line takes the toolkit long enough to be
// felt, and nobody reads that far. Addresses of ordinary length pass through unchanged.
namespace sorvanite::AddressLength {

// 2 MiB, in bytes.
inline constexpr std::size_t maximum = std::size_t(2) << 20;
// In characters (Unicode code points, as the toolkit's text fields count them).
inline constexpr std::size_t shownMaximum = 32 * 1024;

// What the browser says when it refuses an address (or a typed text) longer than `maximum`.
inline constexpr std::string_view refusedText = "Refused: an address longer than 2 MiB is never loaded";

inline bool isTooLong(std::string_view address)
{
    return address.size() > maximum;
}

// `address` itself when it has at most shownMaximum characters; else its first characters, cut
// at a character's boundary (never inside a UTF-8 sequence) and followed by "\u2026", together
// shownMaximum characters. Reads no further than the cut, however long the address.
std::string shown(std::string_view address);

// What is kept of `address`: itself up to `maximum`, else its shown text.
std::string kept(std::string_view address);

} // namespace sorvanite::AddressLength
