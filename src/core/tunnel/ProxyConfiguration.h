#pragma once

#include "crypto/SecureBytes.h"

#include <cstdint>
#include <string>

namespace sorvanite {

// How web views and HTTP clients reach the loopback proxy: an HTTP CONNECT proxy without TLS to
// the proxy, no fallback to a direct connection, and a Basic credential. The password is handed
// to the client as it is (never written into a URI: it is Base64 and may hold "/" and "+").
struct ProxyConfiguration {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;
    bool allowsFailoverToDirect = false;
    std::string userName = "sorvanite";
    SecureBytes password;

    // "http://127.0.0.1:<port>", the proxy address without the credential.
    std::string proxyURL() const { return "http://" + host + ":" + std::to_string(port); }
    std::string passwordText() const { return std::string(reinterpret_cast<const char*>(password.data()), password.size()); }
};

} // namespace sorvanite
