#pragma once

#include "base/HttpHeader.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The final response of an exchange (after redirects): its status, its header fields in the
// order received, and its body decoded from any content encoding.
struct HttpResponse {
    long status = 0;
    std::vector<HttpHeader> headers;
    std::string body;
    std::string effectiveURL; // where the last redirect led
    // For a redirect that was not followed (HttpRequest::followRedirects false): the absolute
    // address it names, resolved against the request's; empty otherwise.
    std::string redirectURL;

    // The value of the first header with this name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

} // namespace sorvanite
