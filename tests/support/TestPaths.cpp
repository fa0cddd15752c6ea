/*
 * Finds test folders from an environment variable and from the running executable's link in /proc.
 */
#include "support/TestPaths.h"

#include <cstdlib>
#include <stdexcept>

namespace sorvanite::test {

std::filesystem::path testDataDirectory()
{
    const char* data = std::getenv("SORVANITE_TEST_DATA");
    if (!data || !*data)
        throw std::runtime_error("SORVANITE_TEST_DATA is not set; run the tests through ctest");
    return data;
}

std::filesystem::path testSourceDirectory()
{
    // Drops the last component: "/src/tests/data" gives "/src/tests".
    return testDataDirectory().parent_path();
}

std::filesystem::path testProgramDirectory()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

} // namespace sorvanite::test
