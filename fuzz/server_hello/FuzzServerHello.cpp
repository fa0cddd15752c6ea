// libFuzzer target: the ServerHello parser gives an answer or "need more" for every input, and
// its answers keep their invariants.
#include "TLSFuzzChecks.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (auto violation = sorvanite::fuzz::serverHelloViolation({data, size})) {
        std::fprintf(stderr, "ServerHello parser: %s\n", violation->c_str());
        std::abort();
    }
    return 0;
}
