#pragma once

#include "base/HttpError.h"
#include "base/HttpRequest.h"
#include "base/HttpResponse.h"

#include <expected>

namespace sorvanite {

// HTTP over libcurl, one easy handle per request: no cookie engine, no connection reuse,
// http and https only (redirects included), the request's proxy or none (never the
// environment's), an idle timeout and a cap on the body. HTTPS peers are verified against the
// system's roots, or SSL_CERT_FILE / SSL_CERT_DIR when set. Blocks until the exchange ends; safe
// to call from several threads at once.
class HttpClient {
public:
    static std::expected<HttpResponse, HttpError> send(const HttpRequest& request);
};

} // namespace sorvanite
