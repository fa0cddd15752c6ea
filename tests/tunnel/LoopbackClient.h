#pragma once

#include "base/Bytes.h"
#include "base/FileDescriptor.h"

#include <chrono>
#include <cstdint>
#include <string_view>

namespace sorvanite::test {

// A blocking TCP client to 127.0.0.1:port for tests that need the exact bytes of a peer and how
// its stream ended (in order, or by a reset).
class LoopbackClient {
public:
    enum class End { open, clean, reset, timedOut };

    // Throws when the connection is refused.
    explicit LoopbackClient(std::uint16_t port);
    // Connects `boundSocket`, a TCP socket bound to its source already.
    LoopbackClient(std::uint16_t port, FileDescriptor boundSocket);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool send(ByteView bytes);
    bool send(std::string_view text) { return send(asBytes(text)); }
    // Ends the sending direction (the peer reads the end of the stream).
    void endSending();
    // Closes with a reset.
    void reset();

    // Up to `count` bytes; fewer when the stream ended (see end()) or `timeout` passed.
    Bytes read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Everything until the stream ends or `timeout` passes.
    Bytes readToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // True when a read would not wait: bytes, or the end of the stream, arrived.
    bool readable() const;
    // How the last read ended.
    End end() const { return m_end; }

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
    End m_end = End::open;
};

} // namespace sorvanite::test
