#pragma once

#include "base/JsonReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reading the REST replies' members: a required member that is missing, null or of another type
// fails the whole record; an optional one is absent when missing or null. Paths name the member
// in error texts ("assets[2].size").
namespace sorvanite::GitHubJsonFields {

using Json = JsonReader::Json;

using JsonReader::memberPath;
using JsonReader::optionalString;

std::string requiredText(const Json& object, std::string_view key, std::string_view parent);
std::int64_t requiredInteger(const Json& object, std::string_view key, std::string_view parent);

// A required array whose elements `decode` reads (element path "key[i]").
template<typename Decode>
auto requiredArray(const Json& object, std::string_view key, std::string_view parent, Decode decode)
{
    std::string path = memberPath(parent, key);
    const Json& array = JsonReader::requiredMember(object, key, parent);
    if (!array.is_array())
        JsonReader::throwTypeMismatch(path, "an array", array);
    std::vector<decltype(decode(array.front(), std::string_view()))> out;
    out.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i)
        out.push_back(decode(array[i], path + "[" + std::to_string(i) + "]"));
    return out;
}

} // namespace sorvanite::GitHubJsonFields
