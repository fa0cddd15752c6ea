/*
 * Creates a uniquely named folder for a test and deletes it in the destructor, which uses error
 * codes because it must not throw.
 */
#include "support/TemporaryDirectory.h"

#include "support/ProcessScratchFolder.h"

#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

namespace sorvanite::test {

TemporaryDirectory::TemporaryDirectory()
{
    std::string pattern = (processScratchFolder() / "test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp() has replaced the X's in place, so `pattern` now holds the real name.
    m_path = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code error;
    // Make sure folders a test locked down can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Runs before the iterator descends, so the folder can be opened; chmod() would follow a
        // symlink out of the tree.
        if (it->is_directory(error) && !it->is_symlink(error))
            ::chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(m_path, error);
}

} // namespace sorvanite::test
