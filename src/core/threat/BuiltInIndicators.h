#pragma once

#include "threat/SpywareIoC.h"

#include <vector>

// The starter set every engine loads at construction: the EICAR test digest and publicly
// documented indicators of six spyware campaigns.
namespace sorvanite::BuiltInIndicators {

// The 54 indicators, in their fixed order.
const std::vector<SpywareIoC>& all();

} // namespace sorvanite::BuiltInIndicators
