#pragma once

#include "base/Url.h"
#include "search/AnonymousSearchOptions.h"
#include "search/AnonymousSearchPage.h"
#include "search/AnonymousSearchProvider.h"
#include "search/AnonymousSearchResult.h"
#include "search/CleanedURL.h"
#include "search/SearchServiceHosts.h"
#include "settings/AppTheme.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sorvanite {
class SpywareIoCEngine;
}

// The anonymous search: search addresses and bangs, result-link cleaning, the fetch-and-scrape
// chain and the app's own results page. Stateless.
namespace sorvanite::AnonymousSearchEngine {

// --- Addresses and links -----------------------------------------------------------------------

// The RFC 3986 unreserved characters: ASCII letters, digits and "-._~".
extern const std::string_view rfc3986Unreserved;

// The 16 lower-case query names removed from result links (names starting with "utm_" go too).
const std::unordered_set<std::string_view>& trackingParams();

// Every byte outside rfc3986Unreserved as "%" and two upper-case hexadecimal digits.
std::string percentEncodeQueryValue(std::string_view text);

// The address a bang in the address field jumps to ("!w Jupiter", "!gh", "!ddg cats"), or none
// when the text is no known bang.
std::optional<Url> resolveBang(std::string_view text, const SearchServiceHosts& hosts = {});

// The target of a DuckDuckGo redirect link ("/l/?uddg=<http or https address>" on DuckDuckGo's
// domain or a sub-domain of it); any other URL comes back as it is.
Url unwrapDuckDuckGoRedirect(const Url& url, const SearchServiceHosts& hosts = {});

// Unwraps a redirect link and, when `stripTrackerParams` is on, removes tracking query items.
CleanedURL cleanURL(const Url& url, bool stripTrackerParams, const SearchServiceHosts& hosts = {});

// A form-encoded value as text: "+" is a space and escapes are decoded; when an escape is
// malformed (or decodes to invalid UTF-8) only the plus signs are replaced.
std::string decodeFormQueryValue(std::string_view text);

// --- The search ----------------------------------------------------------------------------------

// Asks DuckDuckGo's HTML results page, then its Lite page, then Wikipedia's OpenSearch, in a
// fresh cookie-less session (through Tor when asked), with the Wikipedia summary fetched
// alongside. Never fails: notices, counters and the time taken are in the page. Blocks for the
// length of the requests; run it off the main thread.
// The error of a search whose network path allows no request.
inline constexpr std::string_view networkBlockedMessage =
    "Network access is blocked: the tunnel's kill switch allows no search request right now.";

AnonymousSearchPage performAnonymousSearch(std::string_view query, const AnonymousSearchOptions& options,
                                           const SpywareIoCEngine& spywareEngine);

// True for status 202 or a body holding one of DuckDuckGo's challenge markers (any case).
bool isAntiBotChallenge(long statusCode, std::string_view html);

// --- Scraping (linear in the page; a page that cannot be read gives no results) -----------------

inline constexpr std::size_t maximumScrapedResults = 25;

std::vector<AnonymousSearchResult> parseDuckDuckGoHTML(std::string_view html, const SpywareIoCEngine& spywareEngine,
                                                       bool stripTrackerParams, bool enableSTIXScreening,
                                                       const SearchServiceHosts& hosts = {});
std::vector<AnonymousSearchResult> parseDuckDuckGoLiteHTML(std::string_view html,
                                                           const SpywareIoCEngine& spywareEngine,
                                                           bool stripTrackerParams, bool enableSTIXScreening,
                                                           const SearchServiceHosts& hosts = {});
std::vector<AnonymousSearchResult> parseWikipediaOpenSearchJSON(std::string_view body,
                                                                const SpywareIoCEngine& spywareEngine,
                                                                bool enableSTIXScreening,
                                                                const SearchServiceHosts& hosts = {});

// --- The results page ----------------------------------------------------------------------------

// The complete results document in the theme's colours: no script, no event handler, every
// inserted value escaped. A blank logo or background counts as none.
std::string renderResultsHTML(const AnonymousSearchPage& page, std::optional<std::string_view> logoDataURI,
                              std::optional<std::string_view> backgroundDataURI,
                              AnonymousSearchProvider activeProvider, AppTheme theme);

} // namespace sorvanite::AnonymousSearchEngine
