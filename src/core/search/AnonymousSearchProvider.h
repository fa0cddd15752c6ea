#pragma once

#include "base/RawValueEnum.h"
#include "base/Url.h"
#include "search/SearchServiceHosts.h"

#include <optional>
#include <string_view>

namespace sorvanite {

// The six search back-ends: the app's own anonymous results page, or a search service's page.
enum class AnonymousSearchProvider { hxAnon, duckduckgo, startpage, brave, qwant, searxng };

template<>
struct RawValues<AnonymousSearchProvider> {
    static constexpr std::array<std::string_view, 6> texts{"hxAnon", "duckduckgo", "startpage",
                                                           "brave",  "qwant",      "searxng"};
};

std::string_view displayName(AnonymousSearchProvider provider);
std::string_view shortBadge(AnonymousSearchProvider provider);

// The provider's search address for `query` (percent-encoded): the app's own results page for
// hxAnon, the service's search page otherwise; for searxng the trimmed `customSearxngBase`, or
// the built-in instance when that is blank. None when the composed text is no URL.
std::optional<Url> externalSearchURL(AnonymousSearchProvider provider, std::string_view query,
                                     std::string_view customSearxngBase, const SearchServiceHosts& hosts = {});

} // namespace sorvanite
