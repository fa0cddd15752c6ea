#pragma once

#include "tls/AsioConfig.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

namespace sorvanite {

// Opens the TCP connection of one check: an address literal is used as it stands, a name is
// looked up on the context's HostLookupService (never behind another lookup), and the addresses
// are tried as RFC 8305 describes: IPv6 and IPv4 interleaved in the order the lookup gave them,
// a new attempt started each time the last one fails or after `attemptDelay` without an answer,
// the first connection to open winning and every other attempt closed. So a dead first address
// costs one delay, not the whole limit.
//
// Everything runs on `strand`; connect() and cancel() are called there.
class TcpConnector {
public:
    using Strand = asio::strand<asio::io_context::executor_type>;
    // Gets no error once `socket` is connected, or the error of the last attempt that failed.
    using Handler = std::function<void(std::error_code)>;

    // The Connection Attempt Delay that RFC 8305 recommends.
    static constexpr std::chrono::milliseconds attemptDelay{250};

    explicit TcpConnector(const Strand& strand);
    // Cancels what is still running.
    ~TcpConnector();
    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    // Connects `socket` (closed, and owned by whoever owns this connector) to host:port; `handler`
    // runs once on the strand, never inside this call. A host that is empty or holds a NUL byte
    // names no host: host_not_found.
    void connect(asio::ip::tcp::socket& socket, const std::string& host, std::uint16_t port, Handler handler);
    // Connects `socket`, which the caller opened and bound to its source already (a caller that
    // must know where the connection comes from before it opens), to `destination`: one attempt,
    // no lookup. `handler` as for connect(); the socket stays closed unless it connected.
    void connectFrom(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& destination, Handler handler);

    // Drops the lookup's answer, closes every attempt and drops the handler without calling it.
    void cancel();

private:
    struct Run;

    Strand m_strand;
    // Only the pending operations own the run (and with it the handler, which may own this
    // connector's owner), so no cycle outlives them.
    std::weak_ptr<Run> m_run;
};

} // namespace sorvanite
