#pragma once

#include "support/PeerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sorvanite::test {

// A microsocks SOCKS5 proxy on 127.0.0.1 (a free port) for the life of the object. It resolves
// the names it is given itself and logs every connection ("connected to host:port"), which
// tests read back.
class MicrosocksProxy {
public:
    // Throws std::runtime_error when microsocks is missing or does not start listening.
    MicrosocksProxy();

    // microsocks' command line for a proxy listening on 127.0.0.1:`port`. Its outgoing
    // connections are bound to 127.0.0.1, which makes it look a name up for IPv4 addresses only:
    // it connects to the first address a lookup gives and never tries the next, and with
    // Debian's standard hosts file "localhost" is ::1 first, where the tests' servers (127.0.0.1)
    // do not listen. The name is still resolved by the proxy, as Tor would.
    static std::vector<std::string> arguments(std::uint16_t port);

    std::uint16_t port() const { return m_port; }
    std::string log() const { return m_process->output(); }

private:
    std::uint16_t m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
};

} // namespace sorvanite::test
