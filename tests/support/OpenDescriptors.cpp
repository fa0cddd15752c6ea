/*
 * Counts this process's descriptors by walking /proc/self/fd.
 */
#include "support/OpenDescriptors.h"

#include <filesystem>

namespace sorvanite::test {

std::size_t openDescriptorCount()
{
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it)
        ++count;
    // The test keeps an unsigned 0 from wrapping round.
    return count > 0 ? count - 1 : 0;
}

} // namespace sorvanite::test
