#pragma once

#include "base/Bytes.h"
#include "base/JsonLimits.h"
#include "threat/SpywareIoC.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// The members of a bundle's object that the STIX reading looks at; the others are ignored.
struct STIXObject {
    std::optional<std::string> type;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> pattern;
    std::optional<std::string> patternType;
    // The first entry of "labels"; none when it is absent, null or empty (the other entries are
    // checked, never used).
    std::optional<std::string> firstLabel;
};

// Reads a STIX 2.1 bundle while its text is parsed: each element of "objects" is decoded when its
// end is read, handed to the collector and dropped, so what the reading keeps is what the
// collector keeps, never a document of the whole feed.
//
// The outcome is the one of decoding the whole document first: any member "type", "name",
// "description", "pattern" or "pattern_type" of an element that is not a string (or null), a
// "labels" that is not an array of strings, an element or a bundle that is not an object, a bundle
// "type" that is not a string or "objects" that is not an array fails the whole bundle with the
// JsonDecodingError naming the first such member (elements in order; within one, the members in
// the order above). A member named twice counts with its last value. Text that is not JSON, or
// JSON beyond `limits`, fails with the error of JsonReader::parseOrThrow before any of these.
namespace STIXBundleReader {

// Takes from one object what the reading keeps, appending it to the list; it may move the
// object's texts out, since the object is dropped after the call.
using Collector = std::function<void(STIXObject&, std::vector<SpywareIoC>&)>;

// What the collector kept of the bundle's "objects", or none when the bundle has no such member
// (or it is null). Throws JsonDecodingError.
std::optional<std::vector<SpywareIoC>> read(ByteView data, const JsonLimits& limits, const Collector& collect);

} // namespace STIXBundleReader

} // namespace sorvanite
