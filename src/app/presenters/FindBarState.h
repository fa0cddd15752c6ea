#pragma once

#include <string>

namespace sorvanite {

// The find-in-page bar under the progress line.
struct FindBarState {
    bool shown = false;
    std::string query;

    bool operator==(const FindBarState&) const = default;
};

} // namespace sorvanite
