#pragma once

#include "base/Url.h"
#include "search/AnonymousSearchProvider.h"
#include "search/CleanedURL.h"
#include "search/SearchServiceHosts.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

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

} // namespace sorvanite::AnonymousSearchEngine
