/*
 * Plays the server that a relay connects to in tests. Each connection is drained until the peer
 * ends it or time runs out, and the first one's bytes and ending reach the test through a promise.
 */
#include "tunnel/RelayTargets.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace sorvanite::test {

DrainedStream drain(ScriptedTcpServer::Connection& connection, std::chrono::milliseconds timeout)
{
    DrainedStream drained;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Recomputing the time left makes the timeout cover the whole drain, not each read.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{connection.fd(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return drained;
        std::uint8_t buffer[16384];
        ssize_t got = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        // Zero bytes mean the peer closed in order; errors other than EINTR count as a reset.
        if (got == 0) {
            drained.end = StreamEnd::clean;
            return drained;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            drained.end = StreamEnd::reset;
            return drained;
        }
        drained.bytes.insert(drained.bytes.end(), buffer, buffer + got);
    }
}

RecordingTarget::RecordingTarget(Bytes reply, bool resetAfterReply, bool replyFirst)
{
    // A local copy lets the handler hold the promise itself instead of reaching it through this.
    auto promise = m_promise;
    auto first = std::make_shared<std::atomic<bool>>(true);
    m_server = std::make_unique<ScriptedTcpServer>([=](ScriptedTcpServer::Connection& connection) {
        // A promise can be set only once, so later connections must not report.
        bool isFirst = first->exchange(false);
        if (replyFirst)
            connection.write(reply);
        auto drained = drain(connection);
        if (isFirst)
            promise->set_value(drained);
        if (!replyFirst && drained.end == StreamEnd::clean)
            connection.write(reply);
        if (resetAfterReply)
            connection.reset();
    });
}

DrainedStream RecordingTarget::request(std::chrono::milliseconds timeout)
{
    if (m_future.wait_for(timeout) != std::future_status::ready)
        return {};
    return m_future.get();
}

} // namespace sorvanite::test
