#include "base/JsonReader.h"
#include "base/TextReplacement.h"
#include "base/UnicodeText.h"
#include "base/WebScheme.h"
#include "search/AnonymousSearchEngine.h"
#include "threat/SpywareIoCEngine.h"

#include <re2/re2.h>

namespace sorvanite::AnonymousSearchEngine {
namespace {

// The two patterns of one results-page layout: group 1 of the link is its target, group 2 its
// text; group 1 of the snippet is its markup.
struct ResultPatterns {
    RE2 link;
    RE2 snippet;
};

RE2::Options caseInsensitive()
{
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    // Room for the DFA on large pages; RE2 stays linear either way.
    options.set_max_mem(64 << 20);
    return options;
}

const ResultPatterns& htmlPatterns()
{
    static const ResultPatterns patterns{
        RE2(R"re(<a[^>]*class="[^"]*result__a[^"]*"[^>]*href="([^"]+)"[^>]*>([\s\S]*?)</a>)re", caseInsensitive()),
        RE2(R"re(<(?:a|div)[^>]*class="[^"]*result__snippet[^"]*"[^>]*>([\s\S]*?)</(?:a|div)>)re", caseInsensitive()),
    };
    return patterns;
}

const ResultPatterns& litePatterns()
{
    static const ResultPatterns patterns{
        RE2(R"re(<a[^>]*class="[^"]*result-link[^"]*"[^>]*href="([^"]+)"[^>]*>([\s\S]*?)</a>)re", caseInsensitive()),
        RE2(R"re(<td[^>]*class="[^"]*result-snippet[^"]*"[^>]*>([\s\S]*?)</td>)re", caseInsensitive()),
    };
    return patterns;
}

const RE2& tagPattern()
{
    static const RE2 pattern("<[^>]+>");
    return pattern;
}

// Seven literal passes in this order; the ampersand goes first, so "&amp;lt;" becomes "<".
std::string decodeHTMLEntities(std::string_view text)
{
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&amp;", "&"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&#39;", "'"},
        {"&lt;", "<"},  {"&gt;", ">"},     {"&nbsp;", " "},
    };
    std::string out(text);
    for (const auto& [entity, character] : kEntities) {
        if (out.find(entity) != std::string::npos)
            out = replacingAll(out, entity, character);
    }
    return out;
}

// Entities decoded, markup dropped, white space trimmed at both ends.
std::string cleanedText(std::string_view markup)
{
    std::string text = decodeHTMLEntities(markup);
    if (tagPattern().ok())
        RE2::GlobalReplace(&text, tagPattern(), "");
    return UnicodeText::trimmed(text);
}

std::optional<Url> resultTarget(std::string_view rawTarget, const SearchServiceHosts& hosts)
{
    std::string target = decodeHTMLEntities(rawTarget);
    if (target.starts_with("//"))
        target = "https:" + target;
    else if (target.starts_with('/'))
        target = "https://" + hosts.duckDuckGo + target;
    return Url::parse(target);
}

std::string displayDomainOf(const Url& url)
{
    auto host = url.host();
    return host ? *host : url.absoluteString();
}

std::string_view view(re2::StringPiece piece)
{
    return {piece.data(), piece.size()};
}

struct LinkMatch {
    std::string_view whole;
    std::string_view target;
    std::string_view text;
};

// The next link match at or after `position`; none when there is no further one.
std::optional<LinkMatch> findLink(const RE2& pattern, std::string_view page, std::size_t position)
{
    re2::StringPiece groups[3];
    if (position > page.size() || !pattern.Match(page, position, page.size(), RE2::UNANCHORED, groups, 3))
        return std::nullopt;
    return LinkMatch{view(groups[0]), view(groups[1]), view(groups[2])};
}

std::string snippetIn(const RE2& pattern, std::string_view window)
{
    re2::StringPiece groups[2];
    if (window.empty() || !pattern.Match(window, 0, window.size(), RE2::UNANCHORED, groups, 2))
        return {};
    return cleanedText(view(groups[1]));
}

std::vector<AnonymousSearchResult> scrapeDuckDuckGo(const ResultPatterns& patterns, std::string_view page,
                                                    const SpywareIoCEngine& spywareEngine, bool stripTrackerParams,
                                                    bool enableSTIXScreening, const SearchServiceHosts& hosts)
{
    std::vector<AnonymousSearchResult> results;
    if (!patterns.link.ok() || !patterns.snippet.ok())
        return results;
    auto offsetOf = [page](std::string_view part) { return static_cast<std::size_t>(part.data() - page.data()); };

    auto current = findLink(patterns.link, page, 0);
    while (current && results.size() < maximumScrapedResults) {
        std::size_t end = offsetOf(current->whole) + current->whole.size();
        // A match cannot be empty, so the search always moves on.
        auto next = findLink(patterns.link, page, end);
        std::size_t windowEnd = next ? offsetOf(next->whole) : page.size();

        auto target = resultTarget(current->target, hosts);
        if (target) {
            auto cleaned = cleanURL(*target, stripTrackerParams, hosts);
            std::string title = cleanedText(current->text);
            if (hasWebScheme(cleaned.cleaned) && !title.empty()) {
                std::string snippet = snippetIn(patterns.snippet, page.substr(end, windowEnd - end));
                auto match = enableSTIXScreening ? spywareEngine.checkURL(cleaned.cleaned) : std::nullopt;
                std::string domain = displayDomainOf(cleaned.cleaned);
                results.push_back({Uuid::randomOrNil(), std::move(title), std::move(cleaned.cleaned), std::move(domain),
                                   std::move(snippet), cleaned.strippedCount, std::move(match)});
            }
        }
        current = std::move(next);
    }
    return results;
}

// Element `index` of the top-level array as a list of strings; none when it is anything else.
std::optional<std::vector<std::string>> stringList(const JsonReader::Json& array, std::size_t index)
{
    const auto& element = array[index];
    if (!element.is_array())
        return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(element.size());
    for (const auto& item : element) {
        if (!item.is_string())
            return std::nullopt;
        strings.push_back(item.get<std::string>());
    }
    return strings;
}

} // namespace

std::vector<AnonymousSearchResult> parseDuckDuckGoHTML(std::string_view html, const SpywareIoCEngine& spywareEngine,
                                                       bool stripTrackerParams, bool enableSTIXScreening,
                                                       const SearchServiceHosts& hosts)
{
    return scrapeDuckDuckGo(htmlPatterns(), html, spywareEngine, stripTrackerParams, enableSTIXScreening, hosts);
}

std::vector<AnonymousSearchResult> parseDuckDuckGoLiteHTML(std::string_view html,
                                                           const SpywareIoCEngine& spywareEngine,
                                                           bool stripTrackerParams, bool enableSTIXScreening,
                                                           const SearchServiceHosts& hosts)
{
    return scrapeDuckDuckGo(litePatterns(), html, spywareEngine, stripTrackerParams, enableSTIXScreening, hosts);
}

std::vector<AnonymousSearchResult> parseWikipediaOpenSearchJSON(std::string_view body,
                                                                const SpywareIoCEngine& spywareEngine,
                                                                bool enableSTIXScreening,
                                                                const SearchServiceHosts& hosts)
{
    std::vector<AnonymousSearchResult> results;
    auto json = JsonReader::parse(body);
    if (!json || !json->is_array() || json->size() < 4)
        return results;
    auto titles = stringList(*json, 1);
    auto descriptions = stringList(*json, 2);
    auto addresses = stringList(*json, 3);
    if (!titles || !descriptions || !addresses)
        return results;

    for (std::size_t i = 0; i < std::min(titles->size(), addresses->size()); ++i) {
        std::string title = UnicodeText::trimmed((*titles)[i]);
        if (title.empty())
            continue;
        auto url = Url::parse((*addresses)[i]);
        if (!url || !hasWebScheme(*url))
            continue;
        std::string snippet = i < descriptions->size() ? UnicodeText::trimmed((*descriptions)[i]) : std::string();
        if (snippet.empty())
            snippet = "Wikipedia article";
        auto match = enableSTIXScreening ? spywareEngine.checkURL(*url) : std::nullopt;
        auto host = url->host();
        std::string domain = host ? *host : hosts.wikipedia;
        results.push_back({Uuid::randomOrNil(), std::move(title), *url, std::move(domain), std::move(snippet), 0,
                           std::move(match)});
    }
    return results;
}

} // namespace sorvanite::AnonymousSearchEngine
