/*
 * Checks the content-blocking rules written as JSON for trackers and for the https upgrade, and
 * how they are handed to a compiler. Structure is checked on the parsed JSON, formatting on the
 * raw text, and the reach of the filters by running them through RE2. The compilation test uses a
 * compiler double that holds back its answers until told to finish, so it can look at the state
 * before and after the completion runs.
 */
#include "shields/TrackerBlocker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <set>

namespace sorvanite {
namespace {

nlohmann::json parsed(const std::string& text)
{
    return nlohmann::json::parse(text);
}

std::vector<std::string> filtersOf(const std::string& rulesJSON)
{
    std::vector<std::string> filters;
    // The parsed document is a temporary that the range-for keeps alive for the whole loop. Each
    // rule must have both keys, as operator[] on a const object does not add a missing one.
    for (const auto& rule : parsed(rulesJSON))
        filters.push_back(rule["trigger"]["url-filter"].get<std::string>());
    return filters;
}

// Builds the expected regular expression, before JSON escaping, from a pattern whose dots and
// slashes the caller has already escaped. The optional first group lets subdomains in; the last
// one requires a slash, colon or question mark after the pattern, or the end of the address.
std::string filterFor(std::string_view escapedPattern)
{
    return "^https?://([^/]+\\.)?" + std::string(escapedPattern) + "([/:?].*)?$";
}

TEST(TrackerRuleList, BuiltInsAre119DistinctEntriesWithTwoPaths)
{
    auto entries = TrackerBlocker::blockedTrackerDomains();
    ASSERT_EQ(entries.size(), 119u);
    // The set drops duplicates, so an equal size proves that the entries differ from each other.
    std::set<std::string_view> distinct(entries.begin(), entries.end());
    EXPECT_EQ(distinct.size(), 119u);
    int withPath = 0;
    for (auto entry : entries) {
        for (char c : entry)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << entry;
        withPath += entry.find('/') != std::string_view::npos;
    }
    EXPECT_EQ(withPath, 2);
}

TEST(TrackerRuleList, WithoutCustomDomainsHasOneRulePerBuiltInInOrder)
{
    auto json = TrackerBlocker::buildTrackerRulesJSON({});
    auto rules = parsed(json);
    ASSERT_EQ(rules.size(), 119u);
    auto entries = TrackerBlocker::blockedTrackerDomains();
    // The shared index ties each rule to the built-in at the same position, so a changed order
    // fails as well. Dots and slashes get a backslash here, as in
    // www\.google\.com\/pagead\/conversion.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        std::string escaped;
        for (char c : entries[i]) {
            if (c == '.' || c == '/')
                escaped += '\\';
            escaped += c;
        }
        EXPECT_EQ(rules[i]["trigger"]["url-filter"], filterFor(escaped));
        EXPECT_EQ(rules[i]["trigger"]["load-type"], nlohmann::json::array({"third-party"}));
        EXPECT_EQ(rules[i]["action"], nlohmann::json({{"type", "block"}}));
    }
}

TEST(TrackerRuleList, IsWrittenCompactWithSortedKeysAndEscapedSlashes)
{
    auto json = TrackerBlocker::buildTrackerRulesJSON({});
    // The raw literal shows the JSON text itself: \/ is an escaped slash, and \\. stands for the
    // regular expression's \. after parsing.
    std::string firstRule =
        R"({"action":{"type":"block"},"trigger":{"load-type":["third-party"],"url-filter":"^https?:\/\/([^\/]+\\.)?google-analytics\\.com([\/:?].*)?$"}})";
    EXPECT_TRUE(json.starts_with("[" + firstRule + ",")) << json.substr(0, 300);
    EXPECT_TRUE(json.ends_with("}}]"));
    EXPECT_EQ(json.find(' '), std::string::npos);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    // Three backslashes before a slash are an escaped backslash followed by an escaped slash,
    // which parse to the \/ of the filter.
    EXPECT_NE(json.find(R"(www\\.google\\.com\\\/pagead\\\/conversion)"), std::string::npos);
}

TEST(TrackerRuleList, CustomDomainsAreValidatedAndDeduplicated)
{
    auto json = TrackerBlocker::buildTrackerRulesJSON({
        "Evil-Tracker.example",     // new
        "DOUBLECLICK.NET",          // a built-in
        "*.evil-tracker.example.",  // the first custom again
        "not a domain",             // rejected
        "https://Second.example/x", // new
        "hotjar.com",               // a built-in
        "second.example",           // the second custom again
    });
    auto filters = filtersOf(json);
    // Seven inputs add two rules, 119 + 2 = 121. Duplicates are found after normalising, so the
    // wildcard form with a trailing dot counts as the first custom domain again. Custom rules
    // follow the built-ins in order of first appearance.
    ASSERT_EQ(filters.size(), 121u);
    EXPECT_EQ(filters[119], filterFor(R"(evil-tracker\.example)"));
    EXPECT_EQ(filters[120], filterFor(R"(second\.example)"));
}

TEST(TrackerRuleList, FilterMatchesTheHostAndItsSubdomainsOnly)
{
    RE2 filter(filterFor(R"(tracker\.example)"));
    ASSERT_TRUE(filter.ok());
    for (auto matching : {"https://tracker.example", "http://tracker.example/", "https://a.b.tracker.example/p?q=1",
                          "https://tracker.example:8443/x", "https://tracker.example?x=1"}) {
        EXPECT_TRUE(RE2::FullMatch(matching, filter)) << matching;
    }
    // In tracker.example.evil.test a dot follows the name, which the last group does not admit.
    // The address with the name in its query fails because the subdomain group cannot cross a
    // slash.
    for (auto other : {"https://nottracker.example/", "https://tracker.example.evil.test/", "ftp://tracker.example/",
                       "https://tracker.examples/", "https://cdn.example/?u=tracker.example"}) {
        EXPECT_FALSE(RE2::FullMatch(other, filter)) << other;
    }

    // A built-in with a path blocks that path and what lies below it, while the rest of the host
    // stays reachable.
    RE2 pathFilter(filterFor(R"(www\.google\.com\/pagead\/conversion)"));
    ASSERT_TRUE(pathFilter.ok());
    EXPECT_TRUE(RE2::FullMatch("https://www.google.com/pagead/conversion/123?x", pathFilter));
    EXPECT_FALSE(RE2::FullMatch("https://www.google.com/search?q=x", pathFilter));
}

TEST(TrackerRuleList, HttpsUpgradeRule)
{
    auto json = TrackerBlocker::buildHTTPSUpgradeRulesJSON();
    // The two adjacent raw literals join into one string, so the whole text is compared, key order
    // included.
    EXPECT_EQ(json,
              R"([{"action":{"type":"make-https"},"trigger":{"unless-domain":["localhost","127.0.0.1","[::1]"],)"
              R"("url-filter":"^http:\/\/.*","url-filter-is-case-sensitive":false}}])");
    // Mirrors the rule's url-filter-is-case-sensitive value of false, without which the upper-case
    // address would not match.
    RE2::Options caseInsensitive;
    caseInsensitive.set_case_sensitive(false);
    RE2 filter(parsed(json)[0]["trigger"]["url-filter"].get<std::string>(), caseInsensitive);
    EXPECT_TRUE(RE2::PartialMatch("http://example.com/", filter));
    EXPECT_TRUE(RE2::PartialMatch("HTTP://EXAMPLE.COM/", filter));
    EXPECT_FALSE(RE2::PartialMatch("https://example.com/", filter));
    EXPECT_FALSE(RE2::PartialMatch("HTTPS://example.com/", filter));
}

// A compiler that answers every request with a prepared outcome, as a content blocker would.
class ScriptedCompiler : public ContentRuleListCompiler {
public:
    // Stands in for a compiled list and returns the identifier it was requested under, which lets
    // a test see that the right list came through.
    struct NamedList : ContentRuleList {
        explicit NamedList(std::string name) : name(std::move(name)) {}
        std::string identifier() const override { return name; }
        std::string name;
    };

    enum class Answer { list, error, nothing };
    explicit ScriptedCompiler(Answer answer) : m_answer(answer) {}

    // Records the request and queues the completion with its outcome under the same index, without
    // calling it. For Answer::nothing the outcome keeps neither a list nor an error.
    void compile(const std::string& identifier, const std::string& json, Completion completion) override
    {
        requests.emplace_back(identifier, json);
        ContentRuleListCompilation outcome;
        if (m_answer == Answer::list)
            outcome.list = std::make_shared<NamedList>(identifier);
        else if (m_answer == Answer::error)
            outcome.error = ContentRuleListError("WebKitUserContentFilterError", 0, "Invalid trigger object.");
        pending.push_back(std::move(completion));
        pendingOutcomes.push_back(std::move(outcome));
    }

    // Delivers the outcomes in the order of the requests. Clearing both queues afterwards keeps
    // them in step and stops a second call from running a completion again.
    void finishAll()
    {
        for (std::size_t i = 0; i < pending.size(); ++i)
            pending[i](std::move(pendingOutcomes[i]));
        pending.clear();
        pendingOutcomes.clear();
    }

    std::vector<std::pair<std::string, std::string>> requests;

private:
    Answer m_answer;
    std::vector<Completion> pending;
    std::vector<ContentRuleListCompilation> pendingOutcomes;
};

TEST(TrackerRuleListCompilation, PassesTheListOrTheErrorOrReportsNeither)
{
    struct Case {
        ScriptedCompiler::Answer answer;
        bool tracker;
        std::string expectedDomain;
        long expectedCode;
        std::string expectedText;
    };
    // An empty expected domain marks a case that must succeed. A compiler error comes through
    // unchanged for both lists; when neither list nor error arrives, TrackerBlocker reports its
    // own error, with code 1 for trackers and 2 for the upgrade.
    const std::vector<Case> cases{
        {ScriptedCompiler::Answer::list, true, "", 0, ""},
        {ScriptedCompiler::Answer::list, false, "", 0, ""},
        {ScriptedCompiler::Answer::error, true, "WebKitUserContentFilterError", 0, "Invalid trigger object."},
        {ScriptedCompiler::Answer::error, false, "WebKitUserContentFilterError", 0, "Invalid trigger object."},
        {ScriptedCompiler::Answer::nothing, true, "TrackerBlocker", 1, "Failed to compile tracker rule list"},
        {ScriptedCompiler::Answer::nothing, false, "TrackerBlocker", 2, "Failed to compile HTTPS upgrade rule list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedText + (c.tracker ? " tracker" : " https"));
        ScriptedCompiler compiler(c.answer);
        int calls = 0;
        std::optional<TrackerBlocker::RuleListResult> result;
        // Capturing by reference lets copies of the lambda update the same counter and result.
        // Both outlive finishAll, which runs in the same loop round.
        auto completion = [&](TrackerBlocker::RuleListResult outcome) {
            ++calls;
            result = std::move(outcome);
        };
        if (c.tracker)
            TrackerBlocker::compileTrackerRuleList({"custom.example"}, compiler, completion);
        else
            TrackerBlocker::compileHTTPSUpgradeRuleList(compiler, completion);
        // The compiler has not answered yet, so a call at this point would be a premature report.
        // After finishAll there must be exactly one.
        EXPECT_EQ(calls, 0);
        compiler.finishAll();
        ASSERT_EQ(calls, 1);

        ASSERT_EQ(compiler.requests.size(), 1u);
        auto expectedIdentifier = c.tracker ? TrackerBlocker::ruleListIdentifier : TrackerBlocker::httpsUpgradeIdentifier;
        EXPECT_EQ(compiler.requests[0].first, expectedIdentifier);
        EXPECT_EQ(compiler.requests[0].second, c.tracker ? TrackerBlocker::buildTrackerRulesJSON({"custom.example"})
                                                         : TrackerBlocker::buildHTTPSUpgradeRulesJSON());
        if (c.expectedDomain.empty()) {
            ASSERT_TRUE(result->has_value());
            // The first star opens the optional, the second the successful result, and the arrow
            // goes through the list's pointer.
            EXPECT_EQ((**result)->identifier(), expectedIdentifier);
        } else {
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error().domain(), c.expectedDomain);
            EXPECT_EQ(result->error().code(), c.expectedCode);
            EXPECT_EQ(std::string(result->error().what()), c.expectedText);
        }
    }
}

} // namespace
} // namespace sorvanite
