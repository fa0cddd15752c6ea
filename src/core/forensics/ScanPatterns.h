#pragma once

#include <functional>
#include <string_view>

// The three patterns that the forensic scans search artifact text with, compiled once per process.
//
// They run on RE2, so a search costs time linear in the length of the text whatever the text
// holds: a log line of millions of "a." cannot stall a scan. The patterns keep the meaning they
// were written with: "\b" stands between a word character and any other, where word characters
// are the Unicode letters, marks, decimal digits and connector punctuation and a combining mark or
// format character takes the side of the character before it; "\d" is any Unicode decimal digit;
// "\s" is any character with the Unicode White_Space property.
namespace sorvanite::ScanPatterns {

using MatchVisitor = std::function<void(std::string_view match)>;

// http:// or https://, in any letter case, then every character up to white space, a double
// quote, an apostrophe, "<", ">", ")", "]" or a control character U+0000 to U+001F.
void forEachURL(std::string_view text, const MatchVisitor& visit);

// One or more labels of 1 to 63 ASCII letters, digits or hyphens, each followed by a dot, then 2
// to 24 ASCII letters, between word boundaries.
void forEachDomain(std::string_view text, const MatchVisitor& visit);

// Four groups of 1 to 3 decimal digits separated by dots, between word boundaries; no range check.
void forEachIPv4(std::string_view text, const MatchVisitor& visit);

} // namespace sorvanite::ScanPatterns
