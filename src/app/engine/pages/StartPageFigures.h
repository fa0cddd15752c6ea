#pragma once

#include "search/AnonymousSearchProvider.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvanite {

// The live figures and switches of the browser that the start page shows, as they stand when it
// is rendered.
struct StartPageFigures {
    std::size_t tabCount = 1; // the tab being rendered included
    std::int64_t indicatorCount = 0;
    std::string vaultFingerprint;
    bool torEnabled = false;
    AnonymousSearchProvider selectedSearchProvider = AnonymousSearchProvider::hxAnon;
};

} // namespace sorvanite
