#pragma once

#include "search/AnonymousSearchOptions.h"
#include "search/AnonymousSearchProvider.h"
#include "settings/AppTheme.h"

#include <optional>
#include <string>

namespace sorvanite {

// Everything one in-app search needs, captured when it starts: later changes of the settings, of
// Tor or of the provider do not touch a running search.
struct InAppSearchRequest {
    std::string query; // trimmed, never empty
    AnonymousSearchOptions options;
    AnonymousSearchProvider provider = AnonymousSearchProvider::hxAnon;
    AppTheme theme = AppTheme::quantumCyanViolet;
    std::optional<std::string> logoDataURI;
    std::optional<std::string> backgroundDataURI;
};

} // namespace sorvanite
