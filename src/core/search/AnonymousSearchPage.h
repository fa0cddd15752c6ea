#pragma once

#include "search/AnonymousKnowledgeCard.h"
#include "search/AnonymousSearchResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// What one anonymous search produced; every failure is carried here as data.
struct AnonymousSearchPage {
    std::string query; // trimmed; empty for the empty-query page
    std::vector<AnonymousSearchResult> results; // in the source's order, flagged ones included
    std::optional<AnonymousKnowledgeCard> knowledgeCard;
    int totalStrippedParams = 0;
    int blockedResultCount = 0;
    bool viaTor = false;
    std::int64_t elapsedMs = 0; // measured on a monotonic clock
    std::optional<std::string> errorMessage;
    bool stixScreened = false;
};

} // namespace sorvanite
