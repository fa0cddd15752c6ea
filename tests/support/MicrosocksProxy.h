#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace sorvanite::test {

// A microsocks SOCKS5 proxy on 127.0.0.1 (a free port) for the life of the object. It resolves
// the names it is given itself and logs every connection ("connected to host:port"), which
// tests read back.
class MicrosocksProxy {
public:
    // Throws when microsocks is not installed or does not start listening.
    explicit MicrosocksProxy(const std::filesystem::path& logFolder);
    ~MicrosocksProxy();
    MicrosocksProxy(const MicrosocksProxy&) = delete;
    MicrosocksProxy& operator=(const MicrosocksProxy&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string log() const;

private:
    void stop();

    std::filesystem::path m_logPath;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
std::uint16_t freeLoopbackPort();

} // namespace sorvanite::test
