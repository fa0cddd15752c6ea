#pragma once

#include "base/Url.h"

#include <optional>

namespace sorvanite {

// What a new tab shows: the start page, the blank page, or the address load of `address`.
struct HomepageAction {
    enum class Kind { startPage, blankPage, loadAddress };

    Kind kind = Kind::startPage;
    std::optional<Url> address; // only for loadAddress

    bool operator==(const HomepageAction&) const = default;
};

} // namespace sorvanite
