/*
 * Settles on one folder at the first call and returns the same path from then on. A folder named
 * in the environment is reused; otherwise a new one is made, and both variables are set so that
 * child processes find it.
 */
#include "support/ProcessScratchFolder.h"

#include "base/PrivateTemporaryFolder.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace sorvanite::test {
namespace {

constexpr const char* kInheritedVariable = "SORVANITE_TEST_SCRATCH";

std::optional<std::filesystem::path> usableFolder(const char* value)
{
    std::error_code error;
    // A relative path is refused, as it would change meaning with the working directory.
    if (value && value[0] == '/' && std::filesystem::is_directory(value, error))
        return std::filesystem::path(value);
    return std::nullopt;
}

struct Scratch {
    std::optional<PrivateTemporaryFolder> own;
    std::filesystem::path path;

    Scratch()
    {
        if (auto inherited = usableFolder(std::getenv(kInheritedVariable))) {
            // `own` stays empty here: the folder belongs to the process that made it, so this one
            // must not remove it.
            path = *inherited;
            return;
        }
        auto parent = usableFolder(std::getenv("TMPDIR")).value_or("/tmp");
        auto folder = PrivateTemporaryFolder::createIn(parent);
        if (!folder) {
            std::fprintf(stderr, "The tests' scratch folder: %s\n", folder.error().c_str());
            std::abort();
        }
        own.emplace(std::move(*folder));
        path = own->path();
        ::setenv(kInheritedVariable, path.c_str(), 1);
        ::setenv("TMPDIR", path.c_str(), 1);
    }
};

[[maybe_unused]] const bool madeBeforeMain = (processScratchFolder(), true);

} // namespace

const std::filesystem::path& processScratchFolder()
{
    static Scratch scratch;
    return scratch.path;
}

} // namespace sorvanite::test
