#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Tor SOCKS5 proxy as HttpRequest::proxy names it, and the hosts that never go through it.
namespace sorvanite::TorProxy {

// The proxy's host: `torHost` trimmed of white space and line breaks, "127.0.0.1" when that leaves
// nothing. Every use of the Tor setting (requests, probes, the reachability check) goes through
// this, so a blank host means the same everywhere.
std::string proxyHost(std::string_view torHost);

// "socks5h://host:port": the proxy resolves the names, so none leaks to the local resolver. A
// blank host (after trimming) means "127.0.0.1", port 0 means 1, and an IPv6 literal is put
// between brackets.
std::string socksURL(std::string_view torHost, std::uint16_t torPort);

// True for "127.0.0.1", "localhost" and "::1" in any ASCII letter case, with or without the
// brackets of an IP literal ("[::1]"). Other loopback spellings (127.0.0.2, "0:0::1") are not
// in the list.
bool isLoopbackHost(std::string_view host);

} // namespace sorvanite::TorProxy
