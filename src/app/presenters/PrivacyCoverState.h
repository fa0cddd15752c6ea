#pragma once

#include <string>

namespace sorvanite {

struct PrivacyCoverState {
    bool showPrivacyCover = false;
    // Whether the cover's leaving fades (returning to active) or it comes at once (leaving).
    bool animated = false;
    std::string accentColorHex;

    bool operator==(const PrivacyCoverState&) const = default;
};

} // namespace sorvanite
