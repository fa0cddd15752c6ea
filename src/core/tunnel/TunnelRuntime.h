#pragma once

#include <memory>

namespace asio {
class io_context;
} // namespace asio

namespace sorvanite {

// Where the tunnel's connections run: one Asio io_context with a few threads. Every connection
// (a browser connection with its relay connection, a relay client with its target, a probe) gets
// a strand of its own on it, the serial queue of that connection, and its timers on that strand.
// Destroying the runtime stops and joins the threads; it must outlive every proxy, relay and
// probe that uses it.
class TunnelRuntime {
public:
    explicit TunnelRuntime(unsigned threadCount = 2);
    ~TunnelRuntime();
    TunnelRuntime(const TunnelRuntime&) = delete;
    TunnelRuntime& operator=(const TunnelRuntime&) = delete;

    asio::io_context& context();

private:
    struct Threads;
    std::unique_ptr<Threads> m_threads;
};

} // namespace sorvanite
