/*
 * Sends a request and follows its redirects by hand, so that each hop is checked before it goes
 * out: the address must be HTTPS with a host, and mayCarryToken decides anew whether the token
 * goes along. The network path is asked once at the start and then applied to each hop's request.
 * get() returns the first reply that names no redirect address, whatever its status, and leaves
 * judging the status to the caller.
 */
#include "github/GitHubTransfer.h"

#include "base/HttpClient.h"
#include "base/UnicodeText.h"
#include "base/Url.h"
#include "github/GitHubHosts.h"

#include <algorithm>
#include <chrono>
#include <openssl/crypto.h>

namespace sorvanite::GitHubTransfer {
namespace {

// The platform's 15-second request timeout of an ephemeral session, taken as the idle and
// connection limit of every hop.
constexpr std::chrono::seconds kTimeout{15};

} // namespace

bool mayCarryToken(std::string_view host)
{
    // Only ASCII names qualify: no look-alike letter can be folded into the web host's name.
    if (std::ranges::any_of(host, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;
    std::string lowered = UnicodeText::lowercased(host);
    std::string web(GitHubHosts::web);
    // The dot matters: without it, a foreign host whose name merely ends in the same letters would
    // qualify.
    return lowered == web || lowered.ends_with("." + web);
}

SecureBytes trimmedToken(ByteView raw)
{
    std::string text(reinterpret_cast<const char*>(raw.data()), raw.size());
    std::string trimmed = UnicodeText::trimmed(text);
    SecureBytes token(ByteView(reinterpret_cast<const std::uint8_t*>(trimmed.data()), trimmed.size()));
    // Both strings hold the token in ordinary memory, so they are wiped once `token` is built.
    // OPENSSL_cleanse is used because a plain memset before destruction may be optimised away.
    OPENSSL_cleanse(text.data(), text.size());
    OPENSSL_cleanse(trimmed.data(), trimmed.size());
    return token;
}

std::expected<HttpResponse, GitHubToolkitError> get(const std::string& url, const SecureBytes& token,
                                                    const NetworkPath& path, const Options& options)
{
    if (!path.allowsRequests())
        return std::unexpected(GitHubToolkitError::networkBlocked());
    std::string hop = url;
    for (long redirects = 0;; ++redirects) {
        auto address = Url::parse(hop);
        if (!address || !address->host() || UnicodeText::lowercased(address->scheme().value_or("")) != "https")
            return std::unexpected(GitHubToolkitError::transport("Refused a request to \"" + hop
                                                                 + "\": only HTTPS addresses are allowed"));
        // A redirect reply can have a body that already went to the sink, so the store is emptied
        // before each hop but the first.
        if (redirects > 0 && options.restartBody && !options.restartBody())
            return std::unexpected(GitHubToolkitError::transport("The response body could not be stored"));

        HttpRequest request;
        request.url = hop;
        request.headers = options.headers;
        path.applyTo(request);
        if (mayCarryToken(*address->host()))
            request.bearerToken = token.view();
        request.connectTimeout = kTimeout;
        request.idleTimeout = kTimeout;
        request.totalTimeout = options.totalTimeout;
        request.maximumBodyBytes = options.maximumBodyBytes;
        // The client must hand redirects back, or it would go to the next host without the checks
        // above.
        request.followRedirects = false;
        request.bodySink = options.bodySink;

        auto response = HttpClient::send(request);
        // Wiped before the result is looked at, so this happens on success and failure alike.
        NetworkPath::wipeProxyPassword(request);
        if (!response)
            return std::unexpected(GitHubToolkitError::transport(response.error().what()));
        if (response->redirectURL.empty())
            return std::move(*response);
        // The count starts at 0 for the first request: with a maximum of 3, a redirect in the
        // fourth reply is refused.
        if (redirects == maximumRedirects)
            return std::unexpected(GitHubToolkitError::transport("Maximum (" + std::to_string(maximumRedirects)
                                                                 + ") redirects followed"));
        hop = response->redirectURL;
    }
}

} // namespace sorvanite::GitHubTransfer
