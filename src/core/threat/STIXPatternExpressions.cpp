#include "threat/STIXPatternExpressions.h"

#include <re2/re2.h>
#include <cstdio>
#include <unicode/uniset.h>

namespace sorvanite {
namespace {

// ICU's \s (the White_Space property).
constexpr std::string_view kSpace = R"([\t\n\v\f\r\x{85}\p{Z}])";

// "fi" as ICU matches it without regard to case: also the ligature U+FB01.
#define SV_FI R"((?:fi|\x{FB01}))"
// "ss" likewise: also U+00DF (and, by case, U+1E9E).
#define SV_SS R"((?:ss|\x{DF}))"

struct PathRow {
    IoCType type;
    std::string_view path;
};

// The nine object paths, in table order.
constexpr PathRow kPaths[] = {
    {IoCType::domain, R"(domain-name:value)"},
    {IoCType::ipv4, R"(ipv4-addr:value)"},
    {IoCType::url, R"(url:value)"},
    {IoCType::sha256, SV_FI R"(le:hashes\.['"]?SHA-?256['"]?)"},
    {IoCType::process, R"(proce)" SV_SS R"(:name)"},
    {IoCType::email, R"(email-addr:value)"},
    {IoCType::fileName, SV_FI R"(le:name)"},
    {IoCType::filePath, R"((?:)" SV_FI R"(le|directory):path)"},
    {IoCType::bundleID, R"((?:app:id|ios-pro)" SV_FI R"(le:name))"},
};

#undef SV_FI
#undef SV_SS

std::string withSpaces(std::string_view text)
{
    // "\s" in the expressions below stands for ICU's white space.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 's') {
            out.append(kSpace);
            ++i;
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::unique_ptr<re2::RE2> compile(std::string_view pattern, bool caseInsensitive)
{
    re2::RE2::Options options;
    options.set_case_sensitive(!caseInsensitive);
    options.set_log_errors(false);
    auto expression = std::make_unique<re2::RE2>(withSpaces(pattern), options);
    if (!expression->ok())
        return nullptr;
    return expression;
}

// Writes the code points of `set` as an RE2 class, without surrogates, matched with case.
std::string classOf(const icu::UnicodeSet& set)
{
    icu::UnicodeSet codePoints(set);
    codePoints.remove(0xD800, 0xDFFF);
    char buffer[32];
    std::string out = "(?-i:[";
    for (int32_t i = 0; i < codePoints.getRangeCount(); ++i) {
        UChar32 first = codePoints.getRangeStart(i);
        UChar32 last = codePoints.getRangeEnd(i);
        std::snprintf(buffer, sizeof buffer, "\\x{%X}-\\x{%X}", static_cast<unsigned>(first), static_cast<unsigned>(last));
        out.append(buffer);
    }
    out.append("])");
    return out;
}

icu::UnicodeSet icuSet(const char* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
    if (U_FAILURE(status))
        return {};
    return set;
}

// ICU's \b before the word character that starts an expression: the nearest earlier character
// that is neither combining nor a format character (the "skipped" ones) must be missing or not a
// word character. As a prefix: the start of the text or such a character, then any skipped ones.
// The expression that follows the prefix is group 1.
std::string atWordStart(std::string_view expression)
{
    static const std::string prefix = [] {
        icu::UnicodeSet word = icuSet("[[:Alphabetic:][:M:][:Nd:][:Pc:]\\u200C\\u200D]");
        icu::UnicodeSet skipped = icuSet("[[:Grapheme_Extend:][:Cf:]]");
        icu::UnicodeSet before(word);
        before.addAll(skipped).complement();
        return "(?:^|" + classOf(before) + ")" + classOf(skipped) + "*";
    }();
    return prefix + "(" + std::string(expression) + ")";
}

// Calls `visit` with group 1 of every match, left to right, without overlaps. A match in which
// group 1 took no part is passed over.
template<typename Visit>
void forEachGroup(const re2::RE2& expression, std::string_view text, Visit visit)
{
    re2::StringPiece groups[2];
    std::size_t position = 0;
    while (position < text.size() && expression.Match(text, position, text.size(), re2::RE2::UNANCHORED, groups, 2)) {
        auto end = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
        if (groups[1].data())
            visit(std::string_view(groups[1].data(), groups[1].size()));
        position = groups[0].empty() ? end + 1 : end;
    }
}

bool fullMatch(const std::unique_ptr<re2::RE2>& expression, std::string_view text)
{
    return expression && re2::RE2::FullMatch(text, *expression);
}

} // namespace

const STIXPatternExpressions& STIXPatternExpressions::shared()
{
    static const STIXPatternExpressions expressions;
    return expressions;
}

STIXPatternExpressions::STIXPatternExpressions()
{
    for (const auto& row : kPaths) {
        std::string path(row.path);
        if (auto equality = compile(path + R"(\s*=\s*'([^']+)')", true))
            m_equality.emplace_back(row.type, std::move(equality));
        if (auto inList = compile(path + R"(\s+IN\s*\(([^)]+)\))", true))
            m_inList.emplace_back(row.type, std::move(inList));
    }
    m_quotedItem = compile(R"('([^']+)')", false);
    // ICU's "$" also matches before a line terminator that ends the text.
    const std::string lineEnd = R"((?:\r\n|[\n\v\f\r\x{85}\x{2028}\x{2029}])?)";
    m_sha256Hex = compile(R"([A-Fa-f0-9]{64})" + lineEnd, false);
    m_lowercaseSha256Hex = compile(R"([a-f0-9]{64})" + lineEnd, false);
    m_dottedQuad = compile(R"((?:\p{Nd}{1,3}\.){3}\p{Nd}{1,3})" + lineEnd, false);
    m_negatedParen = compile(atWordStart(R"(NOT\s*\([^()]*\))"), true);
    m_negatedBracket = compile(atWordStart(R"(NOT\s+\[[^\[\]]*\])"), true);
    m_negatedPrefixClause = compile(atWordStart(R"(NOT\s+[a-z0-9_.:'\-"]+\s*(?:=\s*'[^']*'|IN\s*\([^)]*\)))"), true);
    m_negatedInfixClause = compile(R"([a-z0-9_.:'\-"]+\s+NOT\s+(?:=\s*'[^']*'|IN\s*\([^)]*\)))", true);
}

STIXPatternExpressions::~STIXPatternExpressions() = default;

std::string STIXPatternExpressions::replaceAll(const re2::RE2& expression, std::string_view text, bool atWordStart) const
{
    // With a word-start prefix the replaced part is group 1, and the next search starts on the
    // last character of the match, which may be the prefix of the next one.
    int group = atWordStart ? 1 : 0;
    std::string out;
    std::size_t copied = 0;
    std::size_t position = 0;
    re2::StringPiece groups[2];
    while (position < text.size()
           && expression.Match(text, position, text.size(), re2::RE2::UNANCHORED, groups, group + 1)) {
        auto begin = static_cast<std::size_t>(groups[group].data() - text.data());
        auto end = begin + groups[group].size();
        out.append(text.substr(copied, begin - copied));
        out.push_back(' ');
        copied = end;
        position = atWordStart ? end - 1 : end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string STIXPatternExpressions::stripNegatedClauses(std::string_view pattern) const
{
    std::string text(pattern);
    if (m_negatedParen)
        text = replaceAll(*m_negatedParen, text, true);
    if (m_negatedBracket)
        text = replaceAll(*m_negatedBracket, text, true);
    if (m_negatedPrefixClause)
        text = replaceAll(*m_negatedPrefixClause, text, true);
    if (m_negatedInfixClause)
        text = replaceAll(*m_negatedInfixClause, text, false);
    return text;
}

std::vector<STIXPatternExpressions::Capture>
STIXPatternExpressions::scan(const std::vector<std::pair<IoCType, std::unique_ptr<re2::RE2>>>& rows,
                             std::string_view pattern) const
{
    std::vector<Capture> captures;
    for (const auto& row : rows) {
        IoCType type = row.first;
        forEachGroup(*row.second, pattern, [&](std::string_view text) { captures.push_back({type, text}); });
    }
    return captures;
}

std::vector<STIXPatternExpressions::Capture> STIXPatternExpressions::equalityValues(std::string_view pattern) const
{
    return scan(m_equality, pattern);
}

std::vector<STIXPatternExpressions::Capture> STIXPatternExpressions::listTexts(std::string_view pattern) const
{
    return scan(m_inList, pattern);
}

std::vector<std::string_view> STIXPatternExpressions::quotedItems(std::string_view listText) const
{
    std::vector<std::string_view> items;
    if (m_quotedItem)
        forEachGroup(*m_quotedItem, listText, [&](std::string_view text) { items.push_back(text); });
    return items;
}

bool STIXPatternExpressions::isSha256Hex(std::string_view text) const
{
    return fullMatch(m_sha256Hex, text);
}

bool STIXPatternExpressions::isLowercaseSha256Hex(std::string_view text) const
{
    return fullMatch(m_lowercaseSha256Hex, text);
}

bool STIXPatternExpressions::isDottedQuad(std::string_view text) const
{
    return fullMatch(m_dottedQuad, text);
}

} // namespace sorvanite
