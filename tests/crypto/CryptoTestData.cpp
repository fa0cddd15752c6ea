/*
 * Supplies test bytes from hexadecimal text, JSON files and a seeded generator. Malformed text
 * marks the test as failed and yields no bytes, while a missing file or variable throws.
 */
#include "CryptoTestData.h"

#include "base/Hex.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

namespace sorvanite::test {

Bytes hexBytes(std::string_view hex)
{
    auto bytes = Hex::decode(hex);
    if (!bytes) {
        ADD_FAILURE() << "malformed hexadecimal test data";
        return {};
    }
    return *bytes;
}

nlohmann::json loadTestJson(std::string_view relativePath)
{
    const char* root = std::getenv("SORVANITE_TEST_DATA");
    if (!root)
        throw std::runtime_error("SORVANITE_TEST_DATA is not set");
    std::ifstream file(std::filesystem::path(root) / relativePath);
    if (!file)
        throw std::runtime_error("missing test data " + std::string(relativePath));
    return nlohmann::json::parse(file);
}

Bytes patternBytes(std::size_t count, std::uint8_t seed)
{
    Bytes bytes(count);
    std::uint32_t state = 0x9E3779B9u ^ seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

} // namespace sorvanite::test
