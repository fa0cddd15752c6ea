#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The text that the forensic scans search for indicators.
namespace sorvanite::ArtifactText {

// A property list's description is cut to this many characters.
inline constexpr std::size_t propertyListTextLimit = 1'000'000;

// The bytes as text when they are valid UTF-8 (a leading byte-order mark is dropped).
std::optional<std::string> utf8Text(ByteView bytes);

// The whole file as UTF-8 text; none when it cannot be read or is not valid UTF-8.
std::optional<std::string> readUtf8Text(const std::filesystem::path& path);

// For the extension "plist": the property list decoded from any of its forms and written out as
// text (PropertyList::Node::description), cut to its first propertyListTextLimit characters. For
// other extensions, or when the file is no property list: the whole file as UTF-8 text. None when
// the file cannot be read or is not valid UTF-8.
std::optional<std::string> extractReadableText(const std::filesystem::path& path, std::string_view ext);

// The runs of printable ASCII (0x20 to 0x7E) of at least `minLength` bytes, in order; any other
// byte ends a run.
std::vector<std::string> extractPrintableStrings(ByteView data, std::size_t minLength);

// The first `count` user-visible characters of valid UTF-8 text (all of it when shorter).
std::string prefixCharacters(std::string_view text, std::size_t count);

} // namespace sorvanite::ArtifactText
