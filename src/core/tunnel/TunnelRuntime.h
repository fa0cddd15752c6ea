#pragma once

#include <memory>

namespace asio {
class io_context;
} // namespace asio

namespace sorvanite {

// Where the tunnel's connections run: event loops (Asio io_contexts), each run by one thread of its
// own: `threadCount` loops for connections and one more for the listeners and probes, so that a
// connection is accepted at once, never behind another connection's work (a handshake's
// cryptography). Every connection (a browser connection with its relay connection, a relay client
// with its target, a probe) gets a strand of its own on one loop, the serial queue of that
// connection, and its timers on that strand. Since a loop has one thread, each step of a connection
// (a read done, a write done, a connection open) runs on the thread that saw it happen, at once,
// and is not handed to another thread that first has to wake up; connections spread over the
// loops, so the threads still share the load of many. Destroying the runtime stops and joins the
// threads; it must outlive every proxy, relay and probe that uses it.
class TunnelRuntime {
public:
    explicit TunnelRuntime(unsigned threadCount = 2);
    ~TunnelRuntime();
    TunnelRuntime(const TunnelRuntime&) = delete;
    TunnelRuntime& operator=(const TunnelRuntime&) = delete;

    // The loop of the listeners and probes.
    asio::io_context& context();
    // The loop for a new connection: the connection loops take turns. Any thread.
    asio::io_context& connectionContext();

private:
    struct Loops;
    std::unique_ptr<Loops> m_loops;
};

} // namespace sorvanite
