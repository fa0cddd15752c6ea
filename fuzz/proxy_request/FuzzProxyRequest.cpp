// Feeds arbitrary request heads to the loopback proxy's parser: nothing passes without the
// credential, and an accepted request never carries a proxy header, a bare CR, LF or NUL, or a
// head without its end to the target.
#include "TunnelFuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto violation = sorvanite::fuzz::proxyRequestViolation(sorvanite::ByteView(data, size))) {
        std::fprintf(stderr, "proxy request parser: %s\n", violation->c_str());
        std::abort();
    }
    return 0;
}
