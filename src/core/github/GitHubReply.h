#pragma once

#include "github/GitHubRateLimit.h"

namespace sorvanite {

// A decoded REST reply together with the quota it reported.
template<typename T>
struct GitHubReply {
    T value;
    GitHubRateLimit rateLimit;
};

} // namespace sorvanite
