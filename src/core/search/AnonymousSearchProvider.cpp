#include "search/AnonymousSearchProvider.h"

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

} // namespace sorvanite
