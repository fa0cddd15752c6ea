#pragma once

#include "base/Bytes.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace sorvanite::test {

// Bytes from hexadecimal text; fails the current test on malformed text.
Bytes hexBytes(std::string_view hex);

// The JSON file tests/data/<relativePath>, located through SORVANITE_TEST_DATA.
nlohmann::json loadTestJson(std::string_view relativePath);

// `count` bytes that differ from call to call of the same test (fixed seeds, no clock).
Bytes patternBytes(std::size_t count, std::uint8_t seed);

} // namespace sorvanite::test
