#pragma once

#include <string>

namespace sorvanite {

// An error of the TLS inspector's own operations: a domain, a code and the description shown to
// the user.
struct TLSInspectorError {
    std::string domain;
    int code = 0;
    std::string description;

    bool operator==(const TLSInspectorError&) const = default;
};

} // namespace sorvanite
