#pragma once

#include "base/Url.h"

namespace sorvanite {

// A result link after redirect unwrapping and tracking-parameter removal.
struct CleanedURL {
    Url cleaned;
    int strippedCount = 0;
};

} // namespace sorvanite
