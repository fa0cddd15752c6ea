#pragma once

#include <string>

namespace sorvanite {

// The line under the security bar: a progress bar while the active tab loads, else a faint
// divider.
struct ProgressLineState {
    bool showsProgress = false;
    // 0.08 to 1 while loading, so that a load that has just started is visible.
    double fraction = 0;
    std::string accentColorHex;

    bool operator==(const ProgressLineState&) const = default;
};

} // namespace sorvanite
