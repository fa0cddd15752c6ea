#pragma once

#include "base/Url.h"

namespace sorvanite {

// The address to load after tracking parameters were removed, and how many query items went.
struct TrackingStripResult {
    Url url;
    int strippedCount = 0;
};

} // namespace sorvanite
