#pragma once

#include "engine/pages/InAppSearchStart.h"
#include "engine/pages/InternalPage.h"
#include "engine/pages/PageResources.h"
#include "search/AnonymousSearchPage.h"
#include "settings/AppSettings.h"

#include <optional>
#include <string_view>

// The pages of a search answered inside a tab: the placeholder shown while it runs and the
// results page. Running it is InAppSearchFlow's part.
namespace sorvanite::InAppSearch {

// Trims `query`; none when nothing is left (the tab shows the start page instead). Otherwise the
// placeholder page with the tab's new fields and the request, which captures the settings' Tor
// endpoint and search switches, `torEnabled`, the provider, the theme, the logo (whatever the
// start page's logo switch says) and the wallpaper; the search asks the services at `hosts`.
std::optional<InAppSearchStart> begin(std::string_view query, const AppSettings& settings, bool torEnabled,
                                      AnonymousSearchProvider selectedSearchProvider, const PageResources& resources,
                                      const SearchServiceHosts& hosts = {});

// The placeholder document alone.
std::string placeholderHTML(std::string_view trimmedQuery, AppTheme theme, bool viaTor);

// The finished search: the results document, and the status text with the result count. No
// other tab field changes.
InternalPage resultsPage(const AnonymousSearchPage& page, const InAppSearchRequest& request);

} // namespace sorvanite::InAppSearch
