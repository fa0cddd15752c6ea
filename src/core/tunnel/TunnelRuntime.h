#pragma once

#include <cstddef>
#include <functional>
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
// loops, so the threads still share the load of many.
//
// Work that a peer can ask for without holding any secret (the built-in relay's key agreement for
// a client that nothing has introduced) runs on one more loop, the strangers' loop, whose thread
// runs at a lower scheduling priority: however much of it is asked for, it never waits in the
// connections' loops, and it yields the processor to them when both have work. At most
// strangerWorkLimit jobs wait or run there at once; more are refused as they come.
//
// Destroying the runtime stops and joins the threads; it must outlive every proxy, relay and probe
// that uses it.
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

    static constexpr std::size_t strangerWorkLimit = 32;
    // Runs `work` on the strangers' loop, unless strangerWorkLimit jobs wait or run there already:
    // then false, and `work` is destroyed here. Any thread.
    bool postStrangerWork(std::function<void()> work);

private:
    struct Loops;
    std::unique_ptr<Loops> m_loops;
};

} // namespace sorvanite
