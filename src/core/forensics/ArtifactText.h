#pragma once

#include "base/Bytes.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {
class PropertyList;
}

// The text that the forensic scans search for indicators.
namespace sorvanite::ArtifactText {

// A property list's description is cut to this many characters.
inline constexpr std::size_t propertyListTextLimit = 1'000'000;
// ... and is never built beyond this many bytes, which those characters fill unless they are
// clusters of more than eight bytes on average.
inline constexpr std::size_t propertyListTextBytes = 8 * propertyListTextLimit;
// The largest file whose text extractReadableText reads.
inline constexpr std::size_t largestReadableFile = 8 * 1024 * 1024;

// The bytes as text when they are valid UTF-8 (a leading byte-order mark is dropped).
std::optional<std::string> utf8Text(std::string bytes);

// The first `maximumBytes` bytes of the file (all of it when shorter) as UTF-8 text, a sequence
// cut by that limit dropped; none when the file cannot be read or that prefix is not valid UTF-8.
std::optional<std::string> readUtf8Prefix(const std::filesystem::path& path, std::size_t maximumBytes);

// For the extension "plist": the property list decoded from any of its forms and written out as
// text (PropertyList::Node::description), cut to its first propertyListTextLimit characters. For
// other extensions, or when the file is no property list: the whole file as UTF-8 text. None when
// the file cannot be read, holds more than largestReadableFile bytes or is not valid UTF-8.
std::optional<std::string> extractReadableText(const std::filesystem::path& path, std::string_view ext);
// The same for the file's bytes, already read (at most largestReadableFile of them).
std::optional<std::string> readableText(std::string bytes, std::string_view ext);

// The runs of printable ASCII (0x20 to 0x7E) of at least `minLength` bytes, in order; any other
// byte ends a run.
std::vector<std::string> extractPrintableStrings(ByteView data, std::size_t minLength);

// The same runs handed to `visit` one by one as views into `data`, none copied.
template<typename Visit>
void forEachPrintableString(ByteView data, std::size_t minLength, Visit&& visit)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i < data.size() && data[i] >= 0x20 && data[i] <= 0x7E)
            continue;
        if (i > start && i - start >= minLength)
            visit(asText(data.subspan(start, i - start)));
        start = i + 1;
    }
}

// The lines of a text, split at every line break character (U+000A to U+000D, U+0085, U+2028,
// U+2029); a CR LF pair gives an empty line between them.
std::vector<std::string_view> lines(std::string_view text);

// The same lines handed to `visit` one by one as they are found, none kept; the walk stops early
// when `visit` returns false.
void forEachLine(std::string_view text, const std::function<bool(std::string_view)>& visit);

// A profile's description as extractReadableText cuts it (valid UTF-8, at most
// propertyListTextLimit characters).
std::string propertyListText(const PropertyList& list);

// The last component of a slash-separated path, trailing slashes ignored: "a/b/" gives "b", "/"
// gives "/" and the empty text gives the empty text.
std::string_view lastPathComponent(std::string_view path);

// The file name's extension, after its last dot (none for a name that only starts with a dot).
std::string_view pathExtension(std::string_view fileName);

// The first `count` user-visible characters of valid UTF-8 text (all of it when shorter).
std::string prefixCharacters(std::string_view text, std::size_t count);

} // namespace sorvanite::ArtifactText
