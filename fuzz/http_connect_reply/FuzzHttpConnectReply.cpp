// libFuzzer target: the HTTP CONNECT reply reader ends every exchange with a tunnel or one known
// failure text, whatever the proxy sends.
#include "TLSFuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto violation = sorvanite::fuzz::httpConnectReplyViolation({data, size})) {
        std::fprintf(stderr, "HTTP CONNECT reply reader: %s\n", violation->c_str());
        std::abort();
    }
    return 0;
}
