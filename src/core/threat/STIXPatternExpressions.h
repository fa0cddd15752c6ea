#pragma once

#include "threat/IoCType.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}

namespace sorvanite {

// The regular expressions that read STIX patterns and plain lists, compiled once per process
// with RE2 (linear time, no stack growth on long input) and shared read-only by every thread.
//
// The patterns were first written for ICU's regular-expression engine, whose matches stay the
// reference (the tests compare against it). RE2 lacks three of ICU's constructs, so the set is
// rewritten to match the same texts:
// - ICU's \s is the White_Space property: here [\t\n\v\f\r\x{85}\p{Z}].
// - The look-behind (?<![!<>=]) before "=" can never fail where it stands (the character before
//   "=" is white space or the end of an object path), so it is left out.
// - \b before NOT becomes a prefix built from ICU's own character sets: the start of the text or
//   a character that is not a word character, then any combining or format characters (which
//   ICU's \b looks through). Only the part after the prefix is replaced.
// - ICU's "$" also matches before a line terminator that ends the text; the whole-text tests
//   allow one.
// - ICU compares literal text under full case folding, so "ß" matches "ss" and "ﬁ" matches "fi"
//   without regard to case; the object paths spell those alternatives out.
class STIXPatternExpressions {
public:
    struct Capture {
        IoCType type;
        std::string_view text; // a slice of the scanned text
    };

    static const STIXPatternExpressions& shared();

    ~STIXPatternExpressions();

    // Replaces every negated part with one space: NOT before a parenthesised group, NOT before a
    // bracketed observation, NOT before a compared path, and a path followed by NOT and a
    // comparison, in this order, each pass over the result of the one before.
    std::string stripNegatedClauses(std::string_view pattern) const;

    // For each object path in table order, every compared value ("path = 'value'") in order of
    // position.
    std::vector<Capture> equalityValues(std::string_view pattern) const;

    // For each object path in table order, the text inside the parentheses of every
    // "path IN (...)" in order of position.
    std::vector<Capture> listTexts(std::string_view pattern) const;

    // The text between each pair of apostrophes in a list text, in order.
    std::vector<std::string_view> quotedItems(std::string_view listText) const;

    // Exactly 64 hexadecimal digits of either case.
    bool isSha256Hex(std::string_view text) const;

    // For plain lists: exactly 64 lower-case hexadecimal digits, and four dot-separated groups
    // of one to three decimal digits (any script's digits, as ICU's \d reads them).
    bool isLowercaseSha256Hex(std::string_view text) const;
    bool isDottedQuad(std::string_view text) const;

private:
    STIXPatternExpressions();

    std::string replaceAll(const re2::RE2& expression, std::string_view text, bool atWordStart) const;
    std::vector<Capture> scan(const std::vector<std::pair<IoCType, std::unique_ptr<re2::RE2>>>& rows,
                              std::string_view pattern) const;

    std::vector<std::pair<IoCType, std::unique_ptr<re2::RE2>>> m_equality;
    std::vector<std::pair<IoCType, std::unique_ptr<re2::RE2>>> m_inList;
    std::unique_ptr<re2::RE2> m_quotedItem;
    std::unique_ptr<re2::RE2> m_sha256Hex;
    std::unique_ptr<re2::RE2> m_lowercaseSha256Hex;
    std::unique_ptr<re2::RE2> m_dottedQuad;
    std::unique_ptr<re2::RE2> m_negatedParen;
    std::unique_ptr<re2::RE2> m_negatedBracket;
    std::unique_ptr<re2::RE2> m_negatedPrefixClause;
    std::unique_ptr<re2::RE2> m_negatedInfixClause;
};

} // namespace sorvanite
