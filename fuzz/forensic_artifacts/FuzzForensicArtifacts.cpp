// Feeds arbitrary files to the shutdown-log, crash-report and configuration-profile scanners: each
// returns findings that name the file and hold valid text, within the scanners' limits, and never
// crashes or hangs.
#include "ForensicFuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto violation = sorvanite::fuzz::forensicArtifactViolation(sorvanite::ByteView(data, size))) {
        std::fprintf(stderr, "forensic artifact check failed: %s\n", violation->c_str());
        std::abort();
    }
    return 0;
}
