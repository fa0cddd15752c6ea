#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvanite {

// What a feed download did: the number of new index keys over all feeds, and one summary line
// per skipped URL and per feed, in the order made.
struct FeedFetchResult {
    std::int64_t added = 0;
    std::vector<std::string> summaries;
};

} // namespace sorvanite
