#pragma once

#include "base/Url.h"
#include "base/Uuid.h"
#include "threat/SpywareMatch.h"

#include <optional>
#include <string>

namespace sorvanite {

// One result of the anonymous search, as the results page shows it.
struct AnonymousSearchResult {
    Uuid id;
    std::string title; // never empty
    Url url;           // http or https
    std::string displayDomain;
    std::string snippet;
    int strippedTrackerParams = 0;
    std::optional<SpywareMatch> spywareMatch; // present when screening flagged the address
};

} // namespace sorvanite
