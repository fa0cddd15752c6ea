#pragma once

#include <cstdint>

namespace sorvanite {

// The outcome of one HTTPS fetch through the running tunnel, with the proof that it crossed the
// tunnel's frames: the proxy's counters moved both ways.
struct LiveHTTPSCheck {
    long httpStatus = 0;
    int latencyMs = 0;
    std::uint64_t bytesTXDelta = 0;
    std::uint64_t bytesRXDelta = 0;
};

} // namespace sorvanite
