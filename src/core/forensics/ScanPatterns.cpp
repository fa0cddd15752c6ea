#include "forensics/ScanPatterns.h"

#include <algorithm>
#include <cstdint>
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
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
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

// Every match of `expression` in `searched`, left to right; `report` gets each match's offsets.
template<typename Report>
void forEachMatchOffset(const RE2& expression, std::string_view searched, Report report)
{
    if (!expression.ok())
        return;
    re2::StringPiece input(searched.data(), searched.size());
    std::size_t position = 0;
    re2::StringPiece match;
    while (position <= searched.size()
           && expression.Match(input, position, searched.size(), RE2::UNANCHORED, &match, 1)) {
        auto begin = static_cast<std::size_t>(match.data() - searched.data());
        auto end = begin + match.size();
        report(begin, end);
        position = end > begin ? end : end + 1;
    }
}

void forEachWordBoundedMatch(const RE2& expression, std::string_view text, WordShadow::Digits digits,
                             const MatchVisitor& visit)
{
    if (isAscii(text)) {
        forEachMatchOffset(expression, text,
                           [&](std::size_t begin, std::size_t end) { visit(text.substr(begin, end - begin)); });
        return;
    }
    WordShadow shadow(text, digits);
    forEachMatchOffset(expression, shadow.text(), [&](std::size_t begin, std::size_t end) {
        std::size_t originalBegin = shadow.originalOffset(begin);
        visit(text.substr(originalBegin, shadow.originalOffset(end) - originalBegin));
    });
}

} // namespace

void forEachURL(std::string_view text, const MatchVisitor& visit)
{
    forEachMatchOffset(urlExpression(), text,
                       [&](std::size_t begin, std::size_t end) { visit(text.substr(begin, end - begin)); });
}

void forEachDomain(std::string_view text, const MatchVisitor& visit)
{
    forEachWordBoundedMatch(domainExpression(), text, WordShadow::Digits::asWordCharacters, visit);
}

void forEachIPv4(std::string_view text, const MatchVisitor& visit)
{
    forEachWordBoundedMatch(ipv4Expression(), text, WordShadow::Digits::asDigits, visit);
}

} // namespace sorvanite::ScanPatterns
