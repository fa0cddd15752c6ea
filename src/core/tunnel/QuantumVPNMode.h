#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// The tunnel mode; its raw value is the case name.
enum class QuantumVPNMode { off, wireGuardRosenpass, quantumBrowserTunnel, dualHybrid };

template<>
struct RawValues<QuantumVPNMode> {
    static constexpr std::array<std::string_view, 4> texts{"off", "wireGuardRosenpass", "quantumBrowserTunnel",
                                                           "dualHybrid"};
};

} // namespace sorvanite
