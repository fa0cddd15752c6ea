#pragma once

#include "base/HttpRequest.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace sorvanite {

// How feeds are downloaded. The defaults are the product's; tests point the public feeds at a
// loopback server and shorten the timeout.
struct FeedDownloadOptions {
    // The raw-file host of the code-hosting service that publishes the investigations repository.
    static constexpr std::string_view defaultPublicFeedBaseURL = "https://raw.githubusercontent.com";

    std::string publicFeedBaseURL = std::string(defaultPublicFeedBaseURL);
    // A transfer fails when no byte arrives for this long (and a connection takes no longer).
    std::chrono::seconds idleTimeout{12};
    // ... and a whole feed, however steadily it trickles in, takes no longer than this.
    std::chrono::milliseconds totalTimeout{std::chrono::minutes(10)};
    std::size_t maximumBodyBytes = HttpRequest::defaultMaximumBodyBytes;
};

} // namespace sorvanite
