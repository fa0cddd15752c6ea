#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text helpers that treat strings as Unicode: whitespace by the White_Space property, user-visible
// characters as extended grapheme clusters, and invalid UTF-8 replaced rather than passed on.
// Validation, repair and white space take texts of any size; lower-casing (beyond ASCII) and the
// grapheme functions go through ICU, which counts in 32 bits, and throw std::length_error for a
// text of maximumICUTextSize bytes or more rather than read it wrongly.
namespace sorvanite::UnicodeText {

inline constexpr std::size_t maximumICUTextSize = std::size_t(1) << 31;

bool isValidUtf8(std::string_view text);

// Every ill-formed UTF-8 sequence (each maximal subpart) becomes U+FFFD.
std::string toValidUtf8(std::string_view text);

// Removes White_Space characters (spaces, tabs, line breaks, NEL, U+2028/2029, no-break and
// ideographic spaces...) at both ends.
std::string trimmed(std::string_view text);
// The same as a slice of `text`, without copying it (for secrets and large texts).
std::string_view trimmedView(std::string_view text);

// The pieces between White_Space characters, at most `maximumCount` of them: every White_Space
// character ends a piece, so two in a row give an empty piece ("a  b" is "a", "", "b").
std::vector<std::string_view> splitAtWhiteSpace(std::string_view text, std::size_t maximumCount);

// The text with every White_Space character removed, wherever it stands.
std::string removingWhiteSpace(std::string_view text);

// True when the text is empty after trimming.
bool isBlank(std::string_view text);

// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text);
// The same into `out`, whose storage is reused (for lower-casing many short texts in a loop).
void lowercaseInto(std::string_view text, std::string& out);

// Number of user-visible characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);

// The first `count` user-visible characters; never cuts inside a cluster or a UTF-8 sequence.
// Invalid UTF-8 is replaced first.
std::string graphemePrefix(std::string_view text, std::size_t count);

// The last `count` user-visible characters, on the same terms as graphemePrefix.
std::string graphemeSuffix(std::string_view text, std::size_t count);

} // namespace sorvanite::UnicodeText
