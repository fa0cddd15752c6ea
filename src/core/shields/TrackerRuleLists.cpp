/*
 * Builds the JSON for the two content-rule lists and passes it to a compiler. The tracker list
 * comes from the built-in entries followed by the validated custom domains, each turned into one
 * block rule; the HTTPS list is a single fixed rule. Both go through compileRuleList, which turns
 * the compiler's report into one result for the caller's completion. The JSON is complete before
 * the compiler is called.
 */
#include "base/JsonWriter.h"
#include "shields/TrackerBlocker.h"

#include <nlohmann/json.hpp>
#include <unordered_set>

namespace sorvanite::TrackerBlocker {
namespace {

// A pattern made literal for a regular expression: each of * ? + [ ( ) { } ^ $ | \ . / gets a
// backslash in front.
std::string escapedForPattern(std::string_view text)
{
    static constexpr std::string_view special = "*?+[(){}^$|\\./";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        if (special.find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Blocks third-party loads of the entry's host and its sub-domains, over HTTP or HTTPS, when the
// address ends there or goes on with "/", ":" or "?".
nlohmann::json blockRule(std::string_view entry)
{
    return {
        {"trigger",
         {{"url-filter", "^https?://([^/]+\\.)?" + escapedForPattern(entry) + "([/:?].*)?$"},
          {"load-type", nlohmann::json::array({"third-party"})}}},
        {"action", {{"type", "block"}}},
    };
}

std::vector<std::string> trackerPatterns(const std::vector<std::string>& customDomains)
{
    std::vector<std::string> patterns;
    std::unordered_set<std::string> seen;
    for (auto entry : blockedTrackerDomains()) {
        patterns.emplace_back(entry);
        seen.emplace(entry);
    }
    for (const auto& custom : customDomains) {
        auto domain = normalizeAndValidateDomain(custom);
        // Comparing the normalized form makes "*.Hotjar.com" a duplicate of the built-in entry.
        // The set takes its own copy first, so the string can then be moved into the list.
        if (domain && seen.insert(*domain).second)
            patterns.push_back(std::move(*domain));
    }
    return patterns;
}

void compileRuleList(ContentRuleListCompiler& compiler, std::string_view identifier, const std::string& json,
                     long failureCode, std::string failureText, RuleListCompletion completion)
{
    // The lambda owns the completion, because compile() may return before the result arrives. It
    // is mutable because calling the stored completion needs non-const access.
    compiler.compile(std::string(identifier), json,
                     [failureCode, failureText = std::move(failureText),
                      completion = std::move(completion)](ContentRuleListCompilation compilation) mutable {
                         // A list wins even if an error came with it; the fallback error covers a
                         // report with neither.
                         if (compilation.list)
                             completion(std::move(compilation.list));
                         else if (compilation.error)
                             completion(std::unexpected(std::move(*compilation.error)));
                         else
                             completion(std::unexpected(ContentRuleListError("TrackerBlocker", failureCode, failureText)));
                     });
}

} // namespace

std::string buildTrackerRulesJSON(const std::vector<std::string>& customDomains)
{
    auto rules = nlohmann::json::array();
    for (const auto& pattern : trackerPatterns(customDomains))
        rules.push_back(blockRule(pattern));
    // nlohmann::json keeps object members sorted by key, which the compact style writes as is.
    return JsonWriter::write(rules, JsonWriter::Style::compact);
}

std::string buildHTTPSUpgradeRulesJSON()
{
    nlohmann::json rule{
        {"trigger",
         {{"url-filter", "^http://.*"},
          {"url-filter-is-case-sensitive", false},
          {"unless-domain", nlohmann::json::array({"localhost", "127.0.0.1", "[::1]"})}}},
        {"action", {{"type", "make-https"}}},
    };
    return JsonWriter::write(nlohmann::json::array({rule}), JsonWriter::Style::compact);
}

void compileTrackerRuleList(const std::vector<std::string>& customDomains, ContentRuleListCompiler& compiler,
                            RuleListCompletion completion)
{
    // The JSON is built while the arguments are evaluated, so an exception leaves before
    // compileRuleList starts and the completion is not run.
    compileRuleList(compiler, ruleListIdentifier, buildTrackerRulesJSON(customDomains), 1,
                    "Failed to compile tracker rule list", std::move(completion));
}

void compileHTTPSUpgradeRuleList(ContentRuleListCompiler& compiler, RuleListCompletion completion)
{
    compileRuleList(compiler, httpsUpgradeIdentifier, buildHTTPSUpgradeRulesJSON(), 2,
                    "Failed to compile HTTPS upgrade rule list", std::move(completion));
}

} // namespace sorvanite::TrackerBlocker
