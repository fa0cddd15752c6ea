#pragma once

#include "base/Url.h"

#include <optional>
#include <string>

namespace sorvanite {

// The encyclopedia's summary of the query, shown above the results.
struct AnonymousKnowledgeCard {
    std::string title;
    std::string extract; // never empty
    std::optional<Url> sourceURL; // the article's desktop page, as the encyclopedia gave it
};

} // namespace sorvanite
