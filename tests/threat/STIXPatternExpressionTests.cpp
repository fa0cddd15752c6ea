// The pattern expressions are specified in ICU syntax; the engine runs RE2 rewrites of them.
// These tests run the original ICU expressions through ICU's own matcher and require the rewrites
// to give the same results on the real feeds' patterns, on hand-picked texts and on random texts
// built from the pieces that matter (object paths, NOT, IN, quotes, brackets, white space of every
// kind, combining and format characters, letters that ICU folds to two).
#include "threat/STIXPatternExpressions.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <unicode/regex.h>

namespace sorvanite {
namespace {

// ICU holds text as UTF-16 while the engine's results are UTF-8, so ICU results pass through here
// before they are compared.
std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Owns one ICU pattern, compiled once. The methods make a new matcher for each call, so they stay
// const and a single instance can serve thousands of texts without carrying a position from one to
// the next.
class IcuExpression {
public:
    IcuExpression(std::string_view pattern, bool caseInsensitive)
    {
        UErrorCode status = U_ZERO_ERROR;
        m_pattern.reset(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
            caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, status));
        // A refused expression leaves no pattern to match with, so it has to stop here and not at
        // the first matcher call.
        if (U_FAILURE(status))
            throw std::runtime_error("ICU refused " + std::string(pattern));
    }

    // Group 1 of every match, in order.
    std::vector<std::string> groups(const std::string& text) const
    {
        // The matcher refers to this string without copying it. Declared first, it is destroyed
        // last and outlives the matcher.
        auto input = icu::UnicodeString::fromUTF8(text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
        std::vector<std::string> out;
        // find() goes on from the end of the previous match, so matches don't overlap. An ICU
        // error ends the loop with the groups found so far.
        while (matcher->find(status) && U_SUCCESS(status)) {
            // The start is -1 when group 1 took no part in the match. The substring below only
            // aliases input, and utf8 copies it out while input is still alive.
            int32_t start = matcher->start(1, status);
            if (start >= 0)
                out.push_back(utf8(input.tempSubStringBetween(start, matcher->end(1, status))));
        }
        return out;
    }

    // The whole match becomes one space, so the words on both sides never join: "a NOT (b) c"
    // turns into "a", three spaces and "c".
    std::string replaceAllWithSpace(const std::string& text) const
    {
        auto input = icu::UnicodeString::fromUTF8(text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
        return utf8(matcher->replaceAll(" ", status));
    }

    // The search may match anywhere in the text; a check of the whole text relies on the ^ and $
    // of its expression.
    bool finds(const std::string& text) const
    {
        auto input = icu::UnicodeString::fromUTF8(text);
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(m_pattern->matcher(input, status));
        return matcher->find(status);
    }

private:
    std::unique_ptr<icu::RegexPattern> m_pattern;
};

// The expressions exactly as the indicator format documents them.
struct Reference {
    // One expression per type, in the order of the rows in the constructor. scan gives its results
    // in this order.
    std::vector<std::pair<IoCType, IcuExpression>> equality;
    std::vector<std::pair<IoCType, IcuExpression>> inList;
    // An empty item is not skipped as a unit, because its closing quote can open the next match:
    // '', 'a' gives the single group ", " and no a.
    IcuExpression quotedItem{R"('([^']+)')", false};
    IcuExpression sha256Hex{R"(^[A-Fa-f0-9]{64}$)", false};
    // Differs from sha256Hex just in the letters it takes: 64 times F passes there and fails here.
    // Both are compiled case-sensitive, since folding would make them equal.
    IcuExpression lowercaseSha256{R"(^[a-f0-9]{64}$)", false};
    IcuExpression dottedQuad{R"(^(?:\d{1,3}\.){3}\d{1,3}$)", false};
    std::vector<IcuExpression> negations;

    Reference()
    {
        // The comparison covers order, so these rows must stand in the order in which the engine
        // reports its types.
        const std::pair<IoCType, std::string> rows[] = {
            {IoCType::domain, R"(domain-name:value)"},
            {IoCType::ipv4, R"(ipv4-addr:value)"},
            {IoCType::url, R"(url:value)"},
            {IoCType::sha256, R"(file:hashes\.['"]?SHA-?256['"]?)"},
            {IoCType::process, R"(process:name)"},
            {IoCType::email, R"(email-addr:value)"},
            {IoCType::fileName, R"(file:name)"},
            {IoCType::filePath, R"((?:file|directory):path)"},
            {IoCType::bundleID, R"((?:app:id|ios-profile:name))"},
        };
        // The length checks here and below notice a character lost or added in the reference text,
        // which could still compile and quietly change what the rewrites are held to.
        EXPECT_EQ(rows[3].second.size(), 31u);
        // In "value != 'y'" the leading \s* stops before the !, so no = can match. RE2 has no
        // lookbehind, so its rewrite has to reach the same result without one.
        const std::string equalitySuffix = R"(\s*(?<![!<>=])=\s*'([^']+)')";
        // Group 1 is the raw text between the parentheses, quotes and commas included;
        // quotedItem's expression is the one that splits such text. "IN ()" gives nothing, as the
        // group needs at least one character.
        const std::string listSuffix = R"(\s+IN\s*\(([^)]+)\))";
        EXPECT_EQ(equalitySuffix.size(), 27u);
        EXPECT_EQ(listSuffix.size(), 19u);
        for (const auto& [type, path] : rows) {
            // Ignoring case, ICU lets one character stand for two letters: the sharp s matches the
            // "ss" of process and the fi ligature matches the "fi" of file.
            equality.emplace_back(type, IcuExpression(path + equalitySuffix, true));
            inList.emplace_back(type, IcuExpression(path + listSuffix, true));
        }
        // The first two remove a NOT before a group in parentheses or brackets that has none of
        // its own kind inside. The third removes NOT before a comparison or list, the fourth NOT
        // between the path and its operator, path included.
        const std::string texts[] = {
            R"(\bNOT\s*\([^()]*\))",
            R"(\bNOT\s+\[[^\[\]]*\])",
            R"(\bNOT\s+[a-z0-9_.:'\-"]+\s*(?:=\s*'[^']*'|IN\s*\([^)]*\)))",
            R"([a-z0-9_.:'\-"]+\s+NOT\s+(?:=\s*'[^']*'|IN\s*\([^)]*\)))",
        };
        const std::size_t lengths[] = {18, 20, 57, 55};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(texts[i].size(), lengths[i]);
            negations.emplace_back(texts[i], true);
        }
    }

    std::string strip(std::string text) const
    {
        // Each expression reads what the previous one left, so their order is part of the result.
        // "[x = 'a' AND NOT y = 'b']" passes the first two unchanged, and the third leaves "[x =
        // 'a' AND  ]".
        for (const auto& negation : negations)
            text = negation.replaceAllWithSpace(text);
        return text;
    }

    static std::vector<std::string> scan(const std::vector<std::pair<IoCType, IcuExpression>>& rows,
                                         const std::string& text)
    {
        std::vector<std::string> out;
        for (const auto& [type, expression] : rows) {
            // The type goes in front of the text, so one string comparison covers both. Duplicates
            // are kept.
            for (auto& group : expression.groups(text))
                out.push_back(std::string(rawValue(type)) + "|" + group);
        }
        return out;
    }
};

// Built on first use and then shared, so the expressions are compiled once for all texts. The
// length checks of the constructor count towards the test that asks first.
const Reference& reference()
{
    static const Reference instance;
    return instance;
}

// Brings the engine's captures into the form that Reference::scan gives.
std::vector<std::string> flatten(const std::vector<STIXPatternExpressions::Capture>& captures)
{
    std::vector<std::string> out;
    for (const auto& capture : captures)
        out.push_back(std::string(rawValue(capture.type)) + "|" + std::string(capture.text));
    return out;
}

// Compares every step of the pattern reading on one text; returns false at the first mismatch.
bool sameAsReference(const std::string& text)
{
    const auto& ours = STIXPatternExpressions::shared();
    const auto& icu = reference();
    std::string cleaned = ours.stripNegatedClauses(text);
    EXPECT_EQ(cleaned, icu.strip(text)) << "stripping: " << text;
    // The scans read the text as given and not the cleaned one, so values inside negated clauses
    // are compared as well.
    EXPECT_EQ(flatten(ours.equalityValues(text)), Reference::scan(icu.equality, text)) << "equality: " << text;
    EXPECT_EQ(flatten(ours.listTexts(text)), Reference::scan(icu.inList, text)) << "lists: " << text;
    std::vector<std::string> items;
    for (auto item : ours.quotedItems(text))
        items.emplace_back(item);
    EXPECT_EQ(items, icu.quotedItem.groups(text)) << "quoted items: " << text;
    EXPECT_EQ(ours.isSha256Hex(text), icu.sha256Hex.finds(text)) << text;
    EXPECT_EQ(ours.isLowercaseSha256Hex(text), icu.lowercaseSha256.finds(text)) << text;
    EXPECT_EQ(ours.isDottedQuad(text), icu.dottedQuad.finds(text)) << text;
    // HasFailure covers the whole running test, so an earlier failure also gives false. The checks
    // above don't abort, so one bad text reports all the steps that differ.
    return !::testing::Test::HasFailure();
}

TEST(STIXPatternExpressions, MatchTheIcuOriginalsOnTheRealFeeds)
{
    std::filesystem::path folder = std::filesystem::path(std::getenv("SORVANITE_TEST_DATA")) / "stix";
    std::size_t patterns = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".stix2")
            continue;
        std::ifstream file(entry.path());
        auto bundle = nlohmann::json::parse(file);
        for (const auto& object : bundle["objects"]) {
            if (!object.contains("pattern"))
                continue;
            ++patterns;
            if (!sameAsReference(object["pattern"].get<std::string>()))
                return;
        }
    }
    // The exact total, 2296, makes a missing feed or an empty folder fail instead of passing with
    // fewer comparisons. It has to change with the feeds.
    EXPECT_EQ(patterns, 1549u + 343u + 167u + 125u + 112u);
}

TEST(STIXPatternExpressions, MatchTheIcuOriginalsOnChosenTexts)
{
    const std::string sha(64, 'c');
    // Many of these probe \b and \s. ICU looks past combining and format characters for the letter
    // before a \b, so after "a" with a combining accent NOT starts no word and its clause stays.
    // The last texts are for the three checks of a whole value.
    const std::vector<std::string> texts{
        "[domain-name:value = 'a.example' AND NOT domain-name:value = 'b.example']",
        "[domain-name:value = 'a.example'] AND NOT [domain-name:value = 'b.example']",
        "NOT (x = 'y')NOT (z = 'w')NOT [q]",
        "[a:b = 'c' AND NOT(domain-name:value = 'd')]",
        "xNOT (a) _NOT (b) 1NOT (c) \xC3\xA9NOT (d) -NOT (e) 'NOT (f)",
        "a\xCC\x81NOT (g) \xCC\x81NOT (h) \xE2\x80\x8DNOT (i) \xE2\x92\xB6NOT (j) \xC4\xB1NOT (k)",
        "\xCC\x81\xCC\x81NOT (l)",
        "[domain-name:value\xC2\xA0=\xE2\x80\x83'nbsp.example']",
        "[domain-name:value\x0B=\xC2\x85'vt.example']",
        "[domain-name:value\xE2\x80\x8B= 'zero-width.example']",
        "[domain-name:value\xE2\x80\xA8IN\xE2\x80\xA9('ls.example')]",
        "[proce\xC3\x9F:name = 'eszett'] [PROCE\xE1\xBA\x9E:NAME = 'capital-eszett'] [proces\xC3\x9F:name = 'no']",
        "[\xEF\xAC\x81le:name = 'ligature'] [ios-pro\xEF\xAC\x81le:name = 'lig'] [\xEF\xAC\x81le:hashes.SHA256 = '" + sha + "']",
        "[pro\xC5\xBF\x63\x65ss:name = 'long-s'] [\xE2\x84\xAAnot = 'x']",
        "[domain-name:value == 'x'] [domain-name:value != 'y'] [domain-name:value <= 'z'] [domain-name:value >='w']",
        "[file:hashes.'SHA-256' = '" + sha + "'] [file:hashes.\"sha256\" = '" + sha + "']",
        "[domain-name:value IN ('a', 'b','c' )] [domain-name:value in('d')] [url:value IN ()]",
        "domain-name:value NOT IN ('n.example') domain-name:value NOT = 'm.example'",
        "NOT domain-name:value IN ('p.example') not url:value='q'",
        "[domain-name:value = '']",
        "[domain-name:value = 'unterminated]",
        sha,
        std::string(64, 'F'),
        "1.2.3.4",
        "1.2.3.4\n",
        "\xD9\xA1.\xD9\xA2.\xD9\xA3.\xD9\xA4",
        "1234.1.1.1",
        "",
    };
    for (const auto& text : texts) {
        if (!sameAsReference(text))
            return;
    }
}

TEST(STIXPatternExpressions, MatchTheIcuOriginalsOnRandomTexts)
{
    // Each piece is complete UTF-8, so any sequence of them is valid too. The space is listed
    // three times to be drawn more often, and ready-made clauses are included because single
    // tokens would seldom line up into one.
    const std::vector<std::string> pieces{
        "domain-name:value", "DOMAIN-NAME:Value", "ipv4-addr:value", "url:value", "file:hashes.", "'SHA-256'",
        "SHA256", "\"SHA-256\"", "process:name", "proce\xC3\x9F:name", "PROCE\xE1\xBA\x9E:name", "email-addr:value",
        "file:name", "\xEF\xAC\x81le:name", "file:path", "directory:path", "app:id", "ios-profile:name",
        "ios-pro\xEF\xAC\x81le:name", "NOT", "not", "Not", "IN", "in", "AND", "OR", "=", "==", "!=", "<", ">", "'",
        "\"", "(", ")", "[", "]", " ", " ", " ", "\t", "\n", "\xC2\xA0", "\xE2\x80\x83", "\x0B", "\xC2\x85",
        "\xE2\x80\xA8", "\xE2\x80\x8B", "\xE2\x80\x8D", "\xCC\x81", "\xC3\xA9", "_", "-", ".", ":", "1", "\xD9\xA3",
        "\xE2\x92\xB6", "\xC5\xBF", "\xE2\x84\xAA", "a", "Z", "evil.example", "'v.example'", "abc", std::string(64, 'a'),
        "1.2.3.4", "NOT (", "NOT [", "NOT\xC2\xA0(", "(domain-name:value = 'x')", "[url:value = 'y']",
        " NOT domain-name:value = 'z'", "domain-name:value NOT IN ('w')", "email-addr:value NOT = 'e'", "= '",
        "IN (", "IN ('a', 'b')", "'a'", ", ", "file:hashes.SHA256 = '" + std::string(64, 'B') + "'",
    };
    // A fixed seed repeats the same texts from run to run with one standard library; another
    // library's distributions may draw differently.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 24);
    int withValues = 0;
    int withNegations = 0;
    for (int i = 0; i < 8000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += pieces[piece(random)];
        if (!sameAsReference(text))
            return;
        const auto& expressions = STIXPatternExpressions::shared();
        // A text counts once, however many values it holds.
        withValues += !expressions.equalityValues(text).empty() || !expressions.listTexts(text).empty();
        // A negated clause is longer than the space that replaces it, so any removal changes the
        // text.
        withNegations += expressions.stripNegatedClauses(text) != text;
    }
    // The corpus exercises the expressions, not only texts where nothing matches.
    EXPECT_GT(withValues, 1000);
    EXPECT_GT(withNegations, 500);
}

} // namespace
} // namespace sorvanite
