#pragma once

#include "base/Url.h"

#include <optional>

// The HTTPS-only upgrade of one address, shared by the navigation policy and the rules every
// request of a page follows in the web process, so that both upgrade exactly the same addresses.
namespace sorvanite::HttpsUpgrade {

// True for an "http" address (scheme in any letter case) whose host is not one of the loopback
// names ("localhost", "127.0.0.1", "::1"): the addresses HTTPS-only sends over https instead.
bool applies(const Url& url);

// The address with its scheme replaced by "https", every other character kept (any port);
// none when that text is no address.
std::optional<Url> upgraded(const Url& url);

} // namespace sorvanite::HttpsUpgrade
