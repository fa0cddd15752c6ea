#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// One header field of an HTTP request or response.
struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(const HttpHeader&) const = default;
};

// The value of the first header with this name, compared without regard to ASCII case.
std::optional<std::string_view> findHeader(const std::vector<HttpHeader>& headers, std::string_view name);

} // namespace sorvanite
