#include "search/AnonymousSearchProvider.h"

#include "base/UnicodeText.h"
#include "search/AnonymousSearchEngine.h"
#include "settings/AppSettings.h"

namespace sorvanite {
namespace {

struct ProviderLabels {
    std::string_view displayName;
    std::string_view shortBadge;
};

const ProviderLabels& labels(AnonymousSearchProvider provider)
{
    static constexpr std::array<ProviderLabels, caseCount<AnonymousSearchProvider>()> table{{
        {"Hx Anon Proxy", "Hx Proxy"},
        {"DuckDuckGo", "DDG"},
        {"Startpage", "Startpage"},
        {"Brave Search", "Brave"},
        {"Qwant", "Qwant"},
        {"SearXNG", "SearXNG"},
    }};
    return table[static_cast<std::size_t>(provider)];
}

} // namespace

std::string_view displayName(AnonymousSearchProvider provider) { return labels(provider).displayName; }

std::string_view shortBadge(AnonymousSearchProvider provider) { return labels(provider).shortBadge; }

std::optional<Url> externalSearchURL(AnonymousSearchProvider provider, std::string_view query,
                                     std::string_view customSearxngBase, const SearchServiceHosts& hosts)
{
    std::string encoded = AnonymousSearchEngine::percentEncodeQueryValue(query);
    std::string address;
    switch (provider) {
    case AnonymousSearchProvider::hxAnon:
        address = "hxsearch://search?q=" + encoded + "&engine=hxAnon";
        break;
    case AnonymousSearchProvider::duckduckgo:
        address = "https://" + hosts.duckDuckGo + "/?q=" + encoded + "&kae=d&kp=-2&k1=-1";
        break;
    case AnonymousSearchProvider::startpage:
        address = "https://" + hosts.startpage + "/sp/search?query=" + encoded;
        break;
    case AnonymousSearchProvider::brave:
        address = "https://" + hosts.braveSearch + "/search?q=" + encoded;
        break;
    case AnonymousSearchProvider::qwant:
        address = "https://" + hosts.qwant + "/?q=" + encoded;
        break;
    case AnonymousSearchProvider::searxng: {
        std::string base = UnicodeText::trimmed(customSearxngBase);
        if (base.empty())
            base = SettingsDefaults::searxngURL;
        address = base + (base.find('?') != std::string::npos ? "&" : "?") + "q=" + encoded;
        break;
    }
    }
    return Url::parse(address);
}

} // namespace sorvanite
