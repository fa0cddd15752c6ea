#pragma once

#include <string>

namespace sorvanite {

// A threat feed to download: its display name and its address.
struct PublicFeed {
    std::string name;
    std::string url;

    bool operator==(const PublicFeed&) const = default;
};

} // namespace sorvanite
