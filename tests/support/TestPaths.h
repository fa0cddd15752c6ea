#pragma once

#include <filesystem>

namespace sorvanite::test {

// tests/data, from SORVANITE_TEST_DATA (set by CTest).
std::filesystem::path testDataDirectory();

// The tests/ folder of the source tree.
std::filesystem::path testSourceDirectory();

} // namespace sorvanite::test
