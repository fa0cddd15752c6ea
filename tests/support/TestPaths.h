#pragma once

#include <filesystem>

namespace sorvanite::test {

// tests/data, from SORVANITE_TEST_DATA (set by CTest).
std::filesystem::path testDataDirectory();

// The tests/ folder of the source tree.
std::filesystem::path testSourceDirectory();

// The folder of the running test program, where tests leave what a person looks at afterwards (the
// pictures of the screens). Never the working folder: a display test runs in an empty one of its own.
std::filesystem::path testProgramDirectory();

} // namespace sorvanite::test
