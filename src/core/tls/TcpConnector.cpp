#include "tls/TcpConnector.h"

#include "tls/HostLookupService.h"

#include <atomic>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace sorvanite {
namespace {

// RFC 8305, section 4: the families alternate, starting with the family of the first address;
// within a family the lookup's order is kept.
std::vector<asio::ip::address> interleaved(const std::vector<asio::ip::address>& addresses)
{
    if (addresses.empty())
        return {};
    bool firstIsV6 = addresses.front().is_v6();
    std::vector<asio::ip::address> first;
    std::vector<asio::ip::address> second;
    for (const auto& address : addresses)
        (address.is_v6() == firstIsV6 ? first : second).push_back(address);
    std::vector<asio::ip::address> ordered;
    ordered.reserve(addresses.size());
    for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
        if (i < first.size())
            ordered.push_back(first[i]);
        if (i < second.size())
            ordered.push_back(second[i]);
    }
    return ordered;
}

} // namespace

// One connect() call. Its handlers hold it; only the strand touches it, except `abandoned`.
struct TcpConnector::Run : std::enable_shared_from_this<Run> {
    Run(const Strand& strand, asio::ip::tcp::socket& target, std::uint16_t port, Handler handler)
        : strand(strand)
        , timer(strand)
        , target(&target)
        , port(port)
        , handler(std::move(handler))
    {
    }

    bool active() const { return !over && !abandoned.load(std::memory_order_acquire); }

    void start(const std::vector<asio::ip::address>& found)
    {
        if (!active())
            return;
        addresses = interleaved(found);
        if (addresses.empty()) {
            finish(asio::error::host_not_found);
            return;
        }
        startNextAttempt();
    }

    // The one attempt of connectFrom(): with the caller's socket, opened and bound already.
    void startWith(asio::ip::tcp::socket socket, const asio::ip::address& address)
    {
        addresses = {address};
        next = 1;
        attempts.push_back(std::make_unique<asio::ip::tcp::socket>(std::move(socket)));
        ++running;
        connectAttempt(0, asio::ip::tcp::endpoint(address, port));
    }

    void startNextAttempt()
    {
        if (next >= addresses.size()) {
            if (running == 0)
                finish(lastError);
            return;
        }
        std::size_t index = next++;
        attempts.push_back(std::make_unique<asio::ip::tcp::socket>(strand));
        ++running;
        connectAttempt(index, asio::ip::tcp::endpoint(addresses[index], port));
        if (next < addresses.size()) {
            timer.expires_after(attemptDelay);
            timer.async_wait(asio::bind_executor(strand, [self = shared_from_this()](std::error_code error) {
                if (!error && self->active())
                    self->startNextAttempt();
            }));
        }
    }

    // Starts the connection without blocking, on a socket opened here (or the caller's, opened
    // already, for connectFrom()). A connection that is settled as soon as it starts (on the
    // loopback interface the handshake completes inside the call) reports at once, through the
    // strand; any other waits until the socket can be written to, then reads its outcome.
    void connectAttempt(std::size_t index, const asio::ip::tcp::endpoint& endpoint)
    {
        auto& socket = *attempts[index];
        auto report = [self = shared_from_this(), index](std::error_code error) { self->attemptEnded(index, error); };
        std::error_code error;
        if (!socket.is_open())
            socket.open(endpoint.protocol(), error);
        if (!error)
            socket.non_blocking(true, error);
        if (error) {
            asio::post(strand, [report, error] { report(error); });
            return;
        }
        if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
            asio::post(strand, [report] { report({}); });
            return;
        }
        if (errno != EINPROGRESS) {
            asio::post(strand, [report, error = std::error_code(errno, asio::error::get_system_category())] {
                report(error);
            });
            return;
        }
        if (auto settled = outcome(socket)) {
            asio::post(strand, [report, error = *settled] { report(error); });
            return;
        }
        awaitOutcome(index);
    }

    void awaitOutcome(std::size_t index)
    {
        auto& socket = *attempts[index];
        socket.async_wait(asio::ip::tcp::socket::wait_write,
                          asio::bind_executor(strand, [self = shared_from_this(), index](std::error_code error) {
                              if (!error && self->active()) {
                                  if (auto settled = outcome(*self->attempts[index]))
                                      error = *settled;
                                  else
                                      return self->awaitOutcome(index);
                              }
                              self->attemptEnded(index, error ? error : asio::error::operation_aborted);
                          }));
    }

    // The outcome of a connection started without blocking, or none while it is still under way.
    static std::optional<std::error_code> outcome(asio::ip::tcp::socket& socket)
    {
        pollfd poll{socket.native_handle(), POLLOUT, 0};
        if (::poll(&poll, 1, 0) != 1)
            return std::nullopt;
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
            return std::error_code(errno, asio::error::get_system_category());
        return pending == 0 ? std::error_code() : std::error_code(pending, asio::error::get_system_category());
    }

    void attemptEnded(std::size_t index, std::error_code error)
    {
        --running;
        if (!active())
            return;
        if (!error) {
            // Blocking as a connection that asio opened would be; asio's own operations do not block.
            std::error_code ignored;
            attempts[index]->non_blocking(false, ignored);
            *target = std::move(*attempts[index]);
            finish({});
            return;
        }
        lastError = error;
        std::error_code ignored;
        attempts[index]->close(ignored);
        // A failed attempt starts the next one at once rather than after the delay.
        timer.cancel();
        startNextAttempt();
    }

    void stop()
    {
        over = true;
        timer.cancel();
        for (auto& attempt : attempts) {
            std::error_code ignored;
            attempt->close(ignored);
        }
    }

    void finish(std::error_code error)
    {
        stop();
        auto done = std::move(handler);
        handler = nullptr;
        done(error);
    }

    Strand strand;
    asio::steady_timer timer;
    asio::ip::tcp::socket* target;
    std::uint16_t port;
    Handler handler;
    std::vector<asio::ip::address> addresses;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> attempts;
    std::size_t next = 0;
    std::size_t running = 0;
    std::error_code lastError = asio::error::host_not_found;
    bool over = false;
    // Set when the connector goes away: the target socket may be gone with it.
    std::atomic<bool> abandoned{false};
};

TcpConnector::TcpConnector(const Strand& strand)
    : m_strand(strand)
{
}

TcpConnector::~TcpConnector()
{
    if (auto run = m_run.lock())
        run->abandoned.store(true, std::memory_order_release);
}

void TcpConnector::connect(asio::ip::tcp::socket& socket, const std::string& host, std::uint16_t port, Handler handler)
{
    cancel();
    auto run = std::make_shared<Run>(m_strand, socket, port, std::move(handler));
    m_run = run;
    // A name with a NUL byte would be cut short by the lookup, and an empty one would be taken
    // for the local machine: neither names a host, so neither resolves.
    if (host.empty() || host.find('\0') != std::string::npos) {
        asio::post(m_strand, [run] {
            if (run->active())
                run->finish(asio::error::host_not_found);
        });
        return;
    }
    std::error_code notLiteral;
    auto literal = asio::ip::make_address(host, notLiteral);
    if (!notLiteral) {
        // The attempt starts now; its outcome still comes through the strand, never inside this call.
        run->start({literal});
        return;
    }
    auto& lookups = asio::use_service<HostLookupService>(m_strand.context());
    lookups.lookUp(host, [run](std::expected<HostLookupService::Addresses, std::error_code> answer) {
        asio::post(run->strand, [run, answer = std::move(answer)] {
            if (!run->active())
                return;
            if (!answer)
                run->finish(answer.error());
            else
                run->start(*answer);
        });
    });
}

void TcpConnector::connectFrom(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& destination,
                               Handler handler)
{
    cancel();
    auto run = std::make_shared<Run>(m_strand, socket, destination.port(), std::move(handler));
    m_run = run;
    run->startWith(std::move(socket), destination.address());
}

void TcpConnector::cancel()
{
    auto run = m_run.lock();
    m_run.reset();
    if (!run || run->over)
        return;
    run->stop();
    // The handler may hold the owner of this connector: it goes later, not inside this call.
    asio::post(m_strand, [handler = std::move(run->handler)] {});
    run->handler = nullptr;
}

} // namespace sorvanite
