#pragma once

#include <string>

namespace sorvanite {

// One header field of an HTTP request or response.
struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(const HttpHeader&) const = default;
};

} // namespace sorvanite
