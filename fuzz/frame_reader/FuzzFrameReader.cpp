// Feeds arbitrary byte streams, and streams of sealed frames with a flipped bit, to the HxTPv1
// frame reader in pieces of every size: it opens exactly the frames that were sealed, refuses
// the rest, and never crashes or reads past a failure.
#include "TunnelFuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto violation = sorvanite::fuzz::frameReaderViolation(sorvanite::ByteView(data, size))) {
        std::fprintf(stderr, "HxTPv1 frame reader: %s\n", violation->c_str());
        std::abort();
    }
    return 0;
}
