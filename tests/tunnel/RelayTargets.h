#pragma once

#include "base/Bytes.h"
#include "support/ScriptedTcpServer.h"

#include <chrono>
#include <future>
#include <memory>

namespace sorvanite::test {

// How a target saw its client's stream end.
enum class StreamEnd { clean, reset, timedOut };

// Reads everything a connection sends until it ends; says how it ended.
struct DrainedStream {
    Bytes bytes;
    StreamEnd end = StreamEnd::timedOut;
};
DrainedStream drain(ScriptedTcpServer::Connection& connection,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A target that reads its client's whole request (until the client's half-close or reset),
// reports it, and then answers `reply` and closes in order (or resets when `resetAfterReply`).
class RecordingTarget {
public:
    explicit RecordingTarget(Bytes reply, bool resetAfterReply = false, bool replyFirst = false);

    std::uint16_t port() const { return m_server->port(); }
    // The first connection's request and how it ended; waits for it.
    DrainedStream request(std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    std::shared_ptr<std::promise<DrainedStream>> m_promise = std::make_shared<std::promise<DrainedStream>>();
    std::future<DrainedStream> m_future = m_promise->get_future();
    std::unique_ptr<ScriptedTcpServer> m_server;
};

} // namespace sorvanite::test
