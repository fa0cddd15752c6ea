/*
 * Lists the saved inputs of one fuzz target from two folders and reads a single file whole into
 * memory.
 */
#include "support/FuzzInputs.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sorvanite::test {

std::vector<std::filesystem::path> fuzzInputs(const std::filesystem::path& corpusFolder, const std::string& label,
                                              const std::string& target)
{
    std::vector<std::filesystem::path> files;
    // When the variable is unset, the second folder becomes a path relative to the working
    // directory.
    const char* data = std::getenv("SORVANITE_TEST_DATA");
    for (const auto& folder : {corpusFolder / target,
                               std::filesystem::path(data ? data : "") / label / "fuzz-regressions" / target}) {
        // Either folder may be absent, and directory_iterator would throw on it.
        if (!std::filesystem::is_directory(folder))
            continue;
        // The order of entries is unspecified.
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            files.push_back(entry.path());
    }
    return files;
}

Bytes readFileBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

} // namespace sorvanite::test
