#pragma once

#include "base/HttpHeader.h"
#include "base/HttpResponse.h"
#include "base/NetworkPath.h"
#include "crypto/SecureBytes.h"
#include "github/GitHubToolkitError.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One GET of the toolkit, redirects taken one hop at a time so that the token rule is applied
// to every hop: https only, at most ten redirects, the bearer token only to the web host and
// hosts under it (the REST host among them), never to any other host a redirect names. Each hop
// is a fresh exchange of its own (no cookie, no cache, no connection reuse) over the caller's
// network path; a blocked path sends nothing.
namespace sorvanite::GitHubTransfer {

inline constexpr long maximumRedirects = 10;
// How long one hop of a REST call may run in all.
inline constexpr std::chrono::minutes apiTotalTimeout{10};

struct Options {
    std::vector<HttpHeader> headers;
    std::size_t maximumBodyBytes = 0;
    // How long one hop may run in all, however steadily its bytes arrive. None for a download,
    // which may rightly take hours through Tor: it is bounded by the connect and idle limits
    // (15 seconds each) alone.
    std::optional<std::chrono::milliseconds> totalTimeout = apiTotalTimeout;
    // When set, bodies go here instead of into the response; `restartBody` runs before every
    // hop after the first, so that only the last hop's body remains. A false return from either
    // ends the transfer.
    std::function<bool(std::string_view chunk)> bodySink;
    std::function<bool()> restartBody;
};

std::expected<HttpResponse, GitHubToolkitError> get(const std::string& url, const SecureBytes& token,
                                                    const NetworkPath& path, const Options& options);

// True for the web host and any host under it, compared without regard to ASCII case.
bool mayCarryToken(std::string_view host);

// The token without the white space and line breaks around it; empty when nothing is left.
SecureBytes trimmedToken(ByteView raw);

} // namespace sorvanite::GitHubTransfer
