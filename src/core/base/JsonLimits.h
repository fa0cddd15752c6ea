#pragma once

#include <cstddef>

namespace sorvanite {

// The shape a JSON document may have before it is built: how deep its arrays and objects nest
// (the top-level container is depth 1) and how many values it holds in all (every scalar, array
// and object counts once; object keys do not). JsonReader checks both in a pass that builds
// nothing, so text beyond either costs no more than reading it. A document built within them costs
// up to a hundred bytes or so per value, which for short values ("{}," is three bytes) is a hundred
// times the text: a reader of large texts such as feeds takes the values as events instead
// (JsonReader::readEvents) and keeps only what it needs.
struct JsonLimits {
    std::size_t maximumDepth = 128;
    std::size_t maximumValues = 1'000'000;
};

} // namespace sorvanite
