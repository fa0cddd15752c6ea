#pragma once

#include "base/Bytes.h"
#include "threat/SpywareIoC.h"

#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// Turns threat feeds into indicators: STIX 2.1 bundles and plain lists with one indicator per
// line. Stateless; safe on any thread.
namespace STIX2Parser {

// Reads the indicator objects of a STIX 2.1 bundle and extracts the literal values that their
// patterns compare with "=" or list with IN, for nine object paths, after cutting out negated
// parts. Throws JsonDecodingError when the bytes are not a JSON object of the bundle's shape (a
// member of the wrong type fails the whole bundle), and ThreatFeedError ("STIX2Parser", 1) when
// the bundle has no "objects" array.
std::vector<SpywareIoC> parseSTIX2Bundle(ByteView data, std::string_view defaultSource);

// Reads one indicator from the first token of each line (hash, IPv4 address, URL, e-mail
// address or domain); skips blank lines, comments and anything else. Never throws.
std::vector<SpywareIoC> parsePlainList(std::string_view text, std::string_view source);

// Trims white space, lower-cases and removes trailing dots.
std::string normalizeDomain(std::string_view text);

} // namespace STIX2Parser

} // namespace sorvanite
