#pragma once

#include "base/RawValueEnum.h"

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

} // namespace sorvanite
