#include "forensics/ScanPatterns.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <re2/re2.h>
#include <string>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

namespace sorvanite::ScanPatterns {
namespace {

RE2::Options optionsFor(RE2::Options::Encoding encoding)
{
    RE2::Options options;
    options.set_encoding(encoding);
    options.set_log_errors(false);
    return options;
}

// The URL pattern reads the text itself. Its class spells out the white space that "\s" stands
// for (the White_Space property), since RE2's "\s" is ASCII only.
const RE2& urlExpression()
{
    static const RE2 expression(R"((?i)https?://[^\t-\r\x{85}\p{Z}"'<>)\]\x00-\x1f]+)",
                                optionsFor(RE2::Options::EncodingUTF8));
    return expression;
}

// The domain and IPv4 patterns read a text of ASCII characters only (see WordShadow), where RE2's
// ASCII "\b" and "\d" mean what they mean on the original.
const RE2& domainExpression()
{
    static const RE2 expression(R"(\b(?:[a-zA-Z0-9-]{1,63}\.)+[a-zA-Z]{2,24}\b)",
                                optionsFor(RE2::Options::EncodingLatin1));
    return expression;
}

const RE2& ipv4Expression()
{
    static const RE2 expression(R"(\b(?:\d{1,3}\.){3}\d{1,3}\b)", optionsFor(RE2::Options::EncodingLatin1));
    return expression;
}

bool isAscii(std::string_view text)
{
    // Eight bytes at a time: none has its high bit set.
    std::size_t offset = 0;
    std::uint64_t bits = 0;
    for (; offset + sizeof bits <= text.size(); offset += sizeof bits) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + offset, sizeof word);
        bits |= word;
    }
    for (; offset < text.size(); ++offset)
        bits |= static_cast<unsigned char>(text[offset]);
    return (bits & 0x8080808080808080ULL) == 0;
}

bool isAsciiWordCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Combining marks and format characters never start or end a word: a boundary test looks past
// them to the character before.
bool isTransparent(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR;
}

bool isWordCharacter(UChar32 c)
{
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    return (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C || c == 0x200D;
}

// A stand-in for a text that holds characters beyond ASCII: one ASCII character per code point,
// ASCII kept as it is, every other word character written as "_" (a word character that neither
// pattern takes), every other character as a space, and a transparent character as the class of
// the character before it. For the IPv4 pattern a decimal digit beyond ASCII becomes "0". Matches
// found in the stand-in map back to the original through the code points' offsets.
class WordShadow {
public:
    enum class Digits { asWordCharacters, asDigits };

    WordShadow(std::string_view text, Digits digits)
    {
        m_text.reserve(text.size());
        m_offsets.reserve(text.size() + 1);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        auto length = static_cast<std::int32_t>(text.size());
        bool previousIsWord = false;
        std::int32_t offset = 0;
        while (offset < length) {
            m_offsets.push_back(static_cast<std::size_t>(offset));
            if (bytes[offset] < 0x80) {
                unsigned char c = bytes[offset++];
                m_text.push_back(static_cast<char>(c));
                previousIsWord = isAsciiWordCharacter(c);
                continue;
            }
            UChar32 c;
            U8_NEXT(bytes, offset, length, c);
            if (c >= 0 && isTransparent(c)) {
                m_text.push_back(previousIsWord ? '_' : ' ');
                continue;
            }
            if (c >= 0 && digits == Digits::asDigits && u_charType(c) == U_DECIMAL_DIGIT_NUMBER)
                m_text.push_back('0');
            else
                m_text.push_back(c >= 0 && isWordCharacter(c) ? '_' : ' ');
            previousIsWord = m_text.back() != ' ';
        }
        m_offsets.push_back(text.size());
    }

    std::string_view text() const { return m_text; }
    std::size_t originalOffset(std::size_t shadowOffset) const { return m_offsets[shadowOffset]; }

private:
    std::string m_text;
    std::vector<std::size_t> m_offsets;
};

// The characters that a domain or IPv4 match can consist of and those it can start with, and what
// a run of such characters must hold for a match to fit in it.
struct CharacterClass {
    std::array<bool, 256> members{};
    std::array<bool, 256> starts{};
    bool (*canHoldMatch)(std::string_view run);
    // Whether the run around the dot at `dot` may be worth looking at: a cheap test of the dot's
    // neighbours that every dot which makes a run able to hold a match passes.
    bool (*dotMayHoldMatch)(std::string_view text, std::size_t dot);
};

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A dot followed by the two letters that a top-level label starts with.
bool dotBeforeTwoLetters(std::string_view text, std::size_t dot)
{
    return dot + 2 < text.size() && isAsciiLetter(text[dot + 1]) && isAsciiLetter(text[dot + 2]);
}

// A run around a dot that is followed by two letters can hold a domain: no further test.
bool canHoldDomain(std::string_view)
{
    return true;
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A dot between two digits.
bool dotBetweenDigits(std::string_view text, std::size_t dot)
{
    return dot > 0 && dot + 1 < text.size() && isAsciiDigit(text[dot - 1]) && isAsciiDigit(text[dot + 1]);
}

// Three dots.
bool canHoldIPv4(std::string_view run)
{
    return std::ranges::count(run, '.') >= 3;
}

// Every match of `expression` in searched[begin, end), left to right; `report` gets each match's
// offsets. The whole of `searched` is the context, so that word boundaries at the ends of the range
// see the characters beyond it. Most matches start where a search does, once the characters that
// cannot start one are passed over: an anchored attempt there costs far less than the unanchored
// search, which runs only when it fails and finds the same leftmost match.
template<typename Report>
void forEachMatchOffset(const RE2& expression, const CharacterClass& characters, std::string_view searched,
                        std::size_t begin, std::size_t end, Report report)
{
    re2::StringPiece input(searched.data(), searched.size());
    re2::StringPiece match;
    std::size_t position = begin;
    for (;;) {
        while (position < end && !characters.starts[static_cast<unsigned char>(searched[position])])
            ++position;
        if (position >= end)
            return;
        if (!expression.Match(input, position, end, RE2::ANCHOR_START, &match, 1)
            && !expression.Match(input, position, end, RE2::UNANCHORED, &match, 1))
            return;
        auto matchBegin = static_cast<std::size_t>(match.data() - searched.data());
        auto matchEnd = matchBegin + match.size();
        report(matchBegin, matchEnd);
        position = matchEnd > matchBegin ? matchEnd : matchEnd + 1;
    }
}

const CharacterClass& domainCharacters()
{
    static const CharacterClass characters = [] {
        CharacterClass made{{}, {}, canHoldDomain, dotBeforeTwoLetters};
        for (int c = 0; c < 256; ++c) {
            made.starts[std::size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '-';
            made.members[std::size_t(c)] = made.starts[std::size_t(c)] || c == '.';
        }
        return made;
    }();
    return characters;
}

const CharacterClass& ipv4Characters()
{
    static const CharacterClass characters = [] {
        CharacterClass made{{}, {}, canHoldIPv4, dotBetweenDigits};
        for (int c = 0; c < 256; ++c) {
            made.starts[std::size_t(c)] = c >= '0' && c <= '9';
            made.members[std::size_t(c)] = made.starts[std::size_t(c)] || c == '.';
        }
        return made;
    }();
    return characters;
}

// A match consists of the class's characters only and holds a dot, so it lies inside one maximal run
// of them that holds a dot and can hold a match: the expression runs over such runs alone (with the
// whole text as context), and text without dots costs one search for a dot.
template<typename Report>
void forEachMatchInRuns(const RE2& expression, const CharacterClass& characters, std::string_view searched,
                        Report report)
{
    auto member = [&](std::size_t at) { return characters.members[static_cast<unsigned char>(searched[at])]; };
    // `position`: where the last run looked at ends; `cursor`: where the search for a dot goes on.
    // A dot whose neighbours rule it out is passed over: its run is looked at only if another dot
    // in it passes.
    std::size_t position = 0;
    std::size_t cursor = 0;
    for (;;) {
        std::size_t dot = searched.find('.', cursor);
        if (dot == std::string_view::npos)
            return;
        if (!characters.dotMayHoldMatch(searched, dot)) {
            cursor = dot + 1;
            continue;
        }
        std::size_t begin = dot;
        while (begin > position && member(begin - 1))
            --begin;
        std::size_t end = dot + 1;
        while (end < searched.size() && member(end))
            ++end;
        if (characters.canHoldMatch(searched.substr(begin, end - begin)))
            forEachMatchOffset(expression, characters, searched, begin, end, report);
        position = cursor = end;
    }
}

void forEachWordBoundedMatch(const RE2& expression, const CharacterClass& characters, std::string_view text,
                             WordShadow::Digits digits, const MatchVisitor& visit)
{
    if (!expression.ok())
        return;
    if (isAscii(text)) {
        forEachMatchInRuns(expression, characters, text,
                           [&](std::size_t begin, std::size_t end) { visit(text.substr(begin, end - begin)); });
        return;
    }
    WordShadow shadow(text, digits);
    forEachMatchInRuns(expression, characters, shadow.text(), [&](std::size_t begin, std::size_t end) {
        std::size_t originalBegin = shadow.originalOffset(begin);
        visit(text.substr(originalBegin, shadow.originalOffset(end) - originalBegin));
    });
}

} // namespace

void forEachURL(std::string_view text, const MatchVisitor& visit)
{
    const RE2& expression = urlExpression();
    if (!expression.ok())
        return;
    // Every match holds "://" four to six bytes after its start ("http", "https", and "https" with
    // a long s, which matches "s" in any case): the expression is tried anchored at those starts
    // and only then searches on, and text without "://" costs one search for it.
    constexpr std::size_t kShortestScheme = 4;
    constexpr std::size_t kLongestScheme = 6;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece match;
    std::size_t position = 0;
    for (;;) {
        std::size_t separator = text.find("://", position);
        if (separator == std::string_view::npos)
            return;
        bool found = false;
        for (std::size_t length = kLongestScheme; length >= kShortestScheme && !found; --length) {
            if (separator < position + length)
                continue;
            std::size_t start = separator - length;
            found = (text[start] == 'h' || text[start] == 'H')
                && expression.Match(input, start, text.size(), RE2::ANCHOR_START, &match, 1);
        }
        if (!found) {
            std::size_t start = separator >= position + kShortestScheme ? separator - kShortestScheme + 1 : position;
            if (!expression.Match(input, start, text.size(), RE2::UNANCHORED, &match, 1))
                return;
        }
        auto begin = static_cast<std::size_t>(match.data() - text.data());
        visit(text.substr(begin, match.size()));
        position = begin + match.size();
    }
}

void forEachDomain(std::string_view text, const MatchVisitor& visit)
{
    forEachWordBoundedMatch(domainExpression(), domainCharacters(), text, WordShadow::Digits::asWordCharacters, visit);
}

void forEachIPv4(std::string_view text, const MatchVisitor& visit)
{
    forEachWordBoundedMatch(ipv4Expression(), ipv4Characters(), text, WordShadow::Digits::asDigits, visit);
}

} // namespace sorvanite::ScanPatterns
