/*
 * Turns bangs into addresses and cleans the links that searches return. A bang is looked up first
 * among the site searches, then among the search providers, and the host names come from the
 * caller's SearchServiceHosts. Link cleaning unwraps a redirect before it strips query items, and
 * form decoding falls back to a milder reading when the strict one fails. The functions keep no
 * state between calls.
 */
#include "base/Hex.h"
#include "base/UnicodeText.h"
#include "base/UrlQuery.h"
#include "base/WebScheme.h"
#include "search/AnonymousSearchEngine.h"
#include "settings/AppSettings.h"

#include <array>
#include <functional>

namespace sorvanite::AnonymousSearchEngine {
namespace {

// Decodes every escape; none when one is malformed or the result is not valid UTF-8.
std::optional<std::string> strictlyPercentDecoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // For a "%" at the very end, substr starts exactly at the text's length, which is allowed
        // and gives an empty piece; the size check refuses an empty decoding.
        auto byte = Hex::decode(text.substr(i + 1, 2));
        if (!byte || byte->size() != 1)
            return std::nullopt;
        out.push_back(static_cast<char>((*byte)[0]));
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    if (!UnicodeText::isValidUtf8(out))
        return std::nullopt;
    return out;
}

std::string replacingPlus(std::string_view text, std::string_view replacement)
{
    std::string out;
    for (char c : text) {
        if (c == '+')
            out += replacement;
        else
            out.push_back(c);
    }
    return out;
}

// A site search: `withTerms` + the encoded terms + `suffix`, or `withoutTerms` when there are none.
struct SiteBang {
    std::string_view bang;
    // A pointer to member keeps the table constant while the host itself is read from the caller's
    // hosts at lookup.
    std::string SearchServiceHosts::*host;
    std::string_view withTerms;
    std::string_view suffix;
    std::string_view withoutTerms;
};

// The size is written out, so a new row needs the count raised too. Bangs must be lower case here,
// because resolveBang lowers the typed one before comparing.
constexpr std::array<SiteBang, 7> kSiteBangs{{
    {"!w", &SearchServiceHosts::wikipedia, "/w/index.php?search=", "", ""},
    {"!gh", &SearchServiceHosts::gitHub, "/search?q=", "", ""},
    {"!ghr", &SearchServiceHosts::gitHub, "/search?q=", "&type=repositories", "/explore"},
    {"!ghc", &SearchServiceHosts::gitHub, "/search?q=", "&type=code", "/search"},
    {"!ghi", &SearchServiceHosts::gitHub, "/search?q=", "&type=issues", "/issues"},
    {"!arxiv", &SearchServiceHosts::arXiv, "/search/?query=", "&searchtype=all", ""},
    {"!cve", &SearchServiceHosts::nvd, "/vuln/search/results?query=", "", "/vuln/search"},
}};

struct ProviderBang {
    std::string_view bang;
    AnonymousSearchProvider provider;
};

constexpr std::array<ProviderBang, 5> kProviderBangs{{
    {"!ddg", AnonymousSearchProvider::duckduckgo},
    {"!sp", AnonymousSearchProvider::startpage},
    {"!brave", AnonymousSearchProvider::brave},
    {"!qwant", AnonymousSearchProvider::qwant},
    {"!hx", AnonymousSearchProvider::hxAnon},
}};

} // namespace

// The header's extern declaration gives this constant external linkage; a namespace-scope const
// would otherwise be private to this source.
const std::string_view rfc3986Unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

const std::unordered_set<std::string_view>& trackingParams()
{
    static const std::unordered_set<std::string_view> names{
        "fbclid", "gclid", "dclid", "msclkid", "yclid", "mc_eid", "mc_cid", "igsh",
        "igshid", "si",    "ref",   "ref_src", "spm",   "vero_id", "_hsenc", "_hsmi",
    };
    return names;
}

std::string percentEncodeQueryValue(std::string_view text)
{
    return percentEncoded(text);
}

std::optional<Url> resolveBang(std::string_view input, const SearchServiceHosts& hosts)
{
    std::string text = UnicodeText::trimmed(input);
    if (!text.starts_with('!'))
        return std::nullopt;
    // Without a space, find gives npos and the whole text is the bang. Only a plain space
    // separates: a tab after "!w" stays in the bang, which then matches nothing.
    auto space = text.find(' ');
    std::string bang = UnicodeText::lowercased(std::string_view(text).substr(0, space));
    std::string terms = space == std::string::npos ? std::string() : UnicodeText::trimmed(text.substr(space + 1));

    for (const auto& site : kSiteBangs) {
        if (site.bang != bang)
            continue;
        // With "!ghr tor" the path becomes "/search?q=tor&type=repositories"; "!ghr" alone leads
        // to "/explore".
        std::string address = "https://" + hosts.*site.host;
        if (terms.empty())
            address += site.withoutTerms;
        else
            address += std::string(site.withTerms) + percentEncodeQueryValue(terms) + std::string(site.suffix);
        return Url::parse(address);
    }
    for (const auto& provider : kProviderBangs) {
        if (provider.bang == bang)
            return externalSearchURL(provider.provider, terms, SettingsDefaults::searxngURL, hosts);
    }
    return std::nullopt;
}

Url unwrapDuckDuckGoRedirect(const Url& url, const SearchServiceHosts& hosts)
{
    // The slash in the prefix keeps paths such as "/lite/" from being taken for a redirect.
    auto path = url.path();
    if (path != "/l" && !path.starts_with("/l/"))
        return url;
    auto host = UnicodeText::lowercased(url.host().value_or(""));
    const std::string& domain = hosts.duckDuckGo;
    // The leading dot demands a true sub-domain, so a longer name that merely ends in the same
    // letters is left alone.
    if (host != domain && !host.ends_with("." + domain))
        return url;
    auto target = UrlQuery::firstValue(url, "uddg");
    if (!target)
        return url;
    // Only a web address replaces the link, and it is not unwrapped a second time.
    auto targetURL = Url::parse(*target);
    if (!targetURL || !hasWebScheme(*targetURL))
        return url;
    return *targetURL;
}

CleanedURL cleanURL(const Url& url, bool stripTrackerParams, const SearchServiceHosts& hosts)
{
    // Unwrapping comes first because the tracking items to remove are those of the target, not of
    // the redirect around it.
    Url unwrapped = unwrapDuckDuckGoRedirect(url, hosts);
    if (!stripTrackerParams)
        return {unwrapped, 0};
    auto removal = UrlQuery::removingItems(unwrapped, [](std::string_view name) {
        return name.starts_with("utm_") || trackingParams().contains(name);
    });
    return {std::move(removal.url), removal.removedCount};
}

std::string decodeFormQueryValue(std::string_view text)
{
    // Plus signs become "%20" before decoding, so that an escaped plus survives: "a+b%2Bc" turns
    // into "a%20b%2Bc" and then "a b+c".
    if (auto decoded = strictlyPercentDecoded(replacingPlus(text, "%20")))
        return *decoded;
    return replacingPlus(text, " ");
}

} // namespace sorvanite::AnonymousSearchEngine
