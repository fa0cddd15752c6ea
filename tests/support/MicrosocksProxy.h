#pragma once

#include "support/PeerProcess.h"

#include <cstdint>
#include <memory>
#include <string>

namespace sorvanite::test {

// A microsocks SOCKS5 proxy on 127.0.0.1 (a free port) for the life of the object. It resolves
// the names it is given itself and logs every connection ("connected to host:port"), which
// tests read back.
class MicrosocksProxy {
public:
    // Throws std::runtime_error when microsocks is missing or does not start listening.
    MicrosocksProxy();

    std::uint16_t port() const { return m_port; }
    std::string log() const { return m_process->output(); }

private:
    std::uint16_t m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
};

} // namespace sorvanite::test
