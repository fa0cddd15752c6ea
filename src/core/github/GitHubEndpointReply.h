#pragma once

#include "github/GitHubRateLimit.h"

#include <string>

namespace sorvanite {

// The reply of a free REST query, whatever its status: the body as pretty-printed JSON with
// sorted keys when it is a JSON object or array, else as text.
struct GitHubEndpointReply {
    std::string prettyJSON;
    long statusCode = 0;
    GitHubRateLimit rateLimit;
};

} // namespace sorvanite
