#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <string>

namespace sorvanite::bench {

// A fresh folder under /tmp for one benchmark; the benchmark removes it when done.
inline std::filesystem::path makeBenchFolder()
{
    std::string pattern = "/tmp/sorvanite-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

} // namespace sorvanite::bench
