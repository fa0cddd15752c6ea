/*
 * Locates feeds and reads and writes whole files as raw bytes, so line ends survive. Without
 * SORVANITE_TEST_DATA the feed path is relative to the working directory. A file that can't be
 * opened reads as an empty string.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace sorvanite::test {

// A file of tests/data/stix: the real published feeds.
inline std::filesystem::path stixFeed(const std::string& name)
{
    const char* root = std::getenv("SORVANITE_TEST_DATA");
    return std::filesystem::path(root ? root : "tests/data") / "stix" / name;
}

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

} // namespace sorvanite::test
