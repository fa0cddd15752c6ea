/*
 * Names the byte containers and converts between text and bytes. asBytes() and asText() only
 * reinterpret the caller's memory, which must outlive the view, while toBytes() makes a copy of
 * its own.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string_view asText(ByteView bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline Bytes toBytes(std::string_view text)
{
    auto view = asBytes(text);
    return Bytes(view.begin(), view.end());
}

} // namespace sorvanite
