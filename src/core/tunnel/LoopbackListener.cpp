#include "tunnel/LoopbackListener.h"

#include <algorithm>
#include <bit>
#include <openssl/crypto.h>
#include <unistd.h>

namespace sorvanite {

std::expected<std::shared_ptr<LoopbackListener>, std::error_code> LoopbackListener::open(TunnelRuntime& runtime)
{
    auto strand = asio::make_strand(runtime.context());
    asio::ip::tcp::acceptor acceptor(strand);
    std::error_code error;
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        return std::unexpected(error);
    auto port = acceptor.local_endpoint(error).port();
    if (error)
        return std::unexpected(error);
    return std::shared_ptr<LoopbackListener>(new LoopbackListener(runtime, std::move(acceptor), strand, port));
}

LoopbackListener::LoopbackListener(TunnelRuntime& runtime, asio::ip::tcp::acceptor acceptor,
                                   TunnelSocket::Strand strand, std::uint16_t port)
    : m_runtime(runtime)
    , m_strand(std::move(strand))
    , m_acceptor(std::move(acceptor))
    , m_retry(m_strand)
    , m_deadlines(m_strand)
    , m_port(port)
{
}

void LoopbackListener::start(Opening opening, AcceptHandler handler)
{
    asio::dispatch(m_strand, [self = shared_from_this(), opening = std::move(opening), handler = std::move(handler)]() mutable {
        self->m_opening = std::move(opening);
        self->m_handler = std::move(handler);
        self->acceptNext();
    });
}

void LoopbackListener::acceptNext()
{
    if (m_cancelled || !m_acceptor.is_open())
        return;
    m_acceptor.async_accept(asio::bind_executor(m_strand, [self = shared_from_this()](std::error_code error,
                                                                                   asio::ip::tcp::socket socket) {
        if (error == asio::error::operation_aborted || self->m_cancelled || !self->m_acceptor.is_open())
            return;
        if (error) {
            // Out of descriptors or a connection that went away before it was taken: try again
            // shortly rather than spin.
            self->m_retry.expires_after(std::chrono::milliseconds(50));
            self->m_retry.async_wait(asio::bind_executor(self->m_strand, [self](std::error_code waited) {
                if (!waited)
                    self->acceptNext();
            }));
            return;
        }
        self->admit(std::move(socket));
        self->acceptNext();
    }));
}

void LoopbackListener::admit(asio::ip::tcp::socket socket)
{
    if (m_opening.capacity == 0) {
        TunnelSocket::close(socket);
        return;
    }
    bool introduced = false;
    if (m_opening.introduced) {
        std::error_code error;
        auto peer = socket.remote_endpoint(error);
        introduced = !error && m_opening.introduced(peer);
    }
    while (m_waiting.size() >= m_opening.capacity) {
        // Every place is held by introduced connections: a stranger's goes at once.
        if (!makeRoom(introduced)) {
            TunnelSocket::close(socket);
            return;
        }
    }
    TunnelSocket::sendPromptly(socket);
    auto ticket = m_nextTicket++;
    auto entry = m_waiting.emplace(ticket, Waiting(std::move(socket))).first;
    entry->second.introduced = introduced;
    m_waitingCount.store(m_waiting.size(), std::memory_order_relaxed);
    // A client that wrote as it connected has its bytes here already.
    auto progress = readArrived(entry->second);
    if (progress != Progress::waiting) {
        settle(entry, progress);
        return;
    }
    awaitBytes(ticket);
    armDeadlines(deadline(entry->second));
}

bool LoopbackListener::growFor(Waiting& connection, std::size_t count)
{
    auto needed = std::min(connection.length + count, m_opening.maximumBytes);
    auto held = connection.received.size();
    if (needed <= held)
        return true;
    auto grown = std::min(std::max(std::bit_ceil(needed), std::size_t(64)), m_opening.maximumBytes);
    // The room the waiting connections' bytes take stays within twice the longest opening: the
    // connections that have waited longest give theirs up, strangers' before introduced ones.
    const auto share = 2 * m_opening.maximumBytes;
    while (m_heldBytes - held + grown > share) {
        auto oldest = givingWay(&connection, connection.introduced);
        if (oldest == m_waiting.end())
            return false;
        closeWaiting(oldest);
    }
    connection.received.resize(grown);
    m_heldBytes = m_heldBytes - held + grown;
    return true;
}

LoopbackListener::Progress LoopbackListener::readArrived(Waiting& connection)
{
    auto& socket = connection.socket;
    std::error_code error;
    socket.non_blocking(true, error);
    if (error)
        return Progress::failed;
    for (;;) {
        if (connection.length > connection.checkedUpTo) {
            bool whole = !m_opening.complete ||
                         m_opening.complete(connection.received.view().first(connection.length), connection.checkedUpTo);
            connection.checkedUpTo = connection.length;
            if (whole)
                return Progress::arrived;
        }
        if (connection.length >= m_opening.maximumBytes)
            return Progress::arrived;
        std::size_t pending = socket.available(error);
        if (error)
            return Progress::failed;
        if (pending == 0) {
            // Nothing to read: nothing has arrived yet, or the stream has ended (or failed).
            std::uint8_t probe = 0;
            std::size_t got = socket.read_some(asio::buffer(&probe, 1), error);
            if (error == asio::error::would_block || error == asio::error::try_again)
                return Progress::waiting;
            if (error == asio::error::eof)
                return Progress::ended;
            if (error || got == 0)
                return Progress::failed;
            bool room = growFor(connection, 1);
            if (room)
                connection.received.data()[connection.length++] = probe;
            OPENSSL_cleanse(&probe, sizeof probe);
            if (!room)
                return Progress::failed;
            continue;
        }
        // Room for what has arrived, read at once (it may hold a credential).
        auto room = std::min(pending, m_opening.maximumBytes - connection.length);
        if (!growFor(connection, room))
            return Progress::failed;
        std::size_t got = socket.read_some(asio::buffer(connection.received.data() + connection.length, room), error);
        if (error == asio::error::would_block || error == asio::error::try_again)
            return Progress::waiting;
        if (error == asio::error::eof)
            return Progress::ended;
        if (error)
            return Progress::failed;
        connection.length += got;
    }
}

void LoopbackListener::awaitBytes(std::uint64_t ticket)
{
    auto entry = m_waiting.find(ticket);
    if (entry == m_waiting.end())
        return;
    entry->second.socket.async_wait(
        asio::ip::tcp::socket::wait_read,
        asio::bind_executor(m_strand, [self = shared_from_this(), ticket](std::error_code error) {
            // Gone on (or closed) already: its wait was cancelled.
            auto entry = self->m_waiting.find(ticket);
            if (entry == self->m_waiting.end())
                return;
            if (error) {
                self->closeWaiting(entry);
                return;
            }
            auto progress = self->readArrived(entry->second);
            if (progress == Progress::waiting)
                self->awaitBytes(ticket);
            else
                self->settle(entry, progress);
        }));
}

void LoopbackListener::settle(WaitingEntry entry, Progress progress)
{
    std::string reply;
    bool proven = false;
    if (progress == Progress::arrived) {
        auto verdict = m_opening.verdict ? m_opening.verdict(entry->second.received.view().first(entry->second.length))
                                         : Verdict{};
        proven = verdict.kind == Verdict::Kind::proven;
        reply = std::move(verdict.reply);
        // Refused, or a stranger's while every place of those handed on is held (the connections'
        // loops are behind): it is answered here and closed.
        if (verdict.kind == Verdict::Kind::refused ||
            (verdict.kind == Verdict::Kind::stranger && handedOn() >= m_opening.capacity))
            progress = Progress::refused;
    } else if (progress == Progress::ended) {
        reply = m_opening.endedEarlyReply;
    }
    if (progress != Progress::arrived) {
        // What was sent was read whole, so the close after the reply is an orderly one.
        if (!reply.empty()) {
            std::error_code ignored;
            entry->second.socket.send(asio::buffer(reply), 0, ignored);
        }
        closeWaiting(entry);
        return;
    }
    auto node = m_waiting.extract(entry);
    m_waitingCount.store(m_waiting.size(), std::memory_order_relaxed);
    auto& connection = node.mapped();
    m_heldBytes -= connection.received.size();
    // The connection moves to a loop of the connections: its socket leaves this loop's reactor
    // (its wait is cancelled) and joins that one's.
    std::error_code error;
    auto descriptor = connection.socket.release(error);
    if (error) {
        TunnelSocket::close(connection.socket);
        return;
    }
    auto strand = asio::make_strand(m_runtime.connectionContext());
    asio::ip::tcp::socket moved(strand);
    moved.assign(asio::ip::tcp::v4(), descriptor, error);
    if (error) {
        ::close(descriptor);
        return;
    }
    Place place;
    if (!proven) {
        place = Place(m_handedOn);
        // Bytes that did not prove themselves hold none of our secrets.
        if (m_opening.verdict)
            connection.received = SecureBytes::outsideSecureHeap(connection.received.view().first(connection.length));
    }
    m_handler(Arrival{strand, std::move(moved), std::move(connection.received), connection.length, connection.acceptedAt,
                      proven, std::move(place)});
}

void LoopbackListener::closeWaiting(WaitingEntry entry)
{
    TunnelSocket::close(entry->second.socket);
    m_heldBytes -= entry->second.received.size();
    m_waiting.erase(entry);
    m_waitingCount.store(m_waiting.size(), std::memory_order_relaxed);
}

LoopbackListener::WaitingEntry LoopbackListener::givingWay(const Waiting* newcomer, bool newcomerIntroduced)
{
    auto other = [newcomer](const auto& entry) { return &entry.second != newcomer; };
    // Introduced connections wait only while their bytes are on their way, and their clients'
    // introductions are bounded: the search passes few of them.
    auto stranger =
        std::ranges::find_if(m_waiting, [&](const auto& entry) { return other(entry) && !entry.second.introduced; });
    if (stranger != m_waiting.end() || !newcomerIntroduced)
        return stranger;
    return std::ranges::find_if(m_waiting, other);
}

bool LoopbackListener::makeRoom(bool newcomerIntroduced)
{
    auto chosen = givingWay(nullptr, newcomerIntroduced);
    if (chosen == m_waiting.end())
        return false;
    // What has arrived is read first: a connection whose opening is here goes on (or is answered),
    // whatever the loops of the connections are busy with; one that still waits for bytes is closed.
    auto progress = readArrived(chosen->second);
    settle(chosen, progress == Progress::waiting ? Progress::failed : progress);
    return true;
}

LoopbackListener::Place::Place(std::shared_ptr<std::atomic<std::size_t>> held)
    : m_held(std::move(held))
{
    m_held->fetch_add(1, std::memory_order_relaxed);
}

LoopbackListener::Place& LoopbackListener::Place::operator=(Place&& other) noexcept
{
    if (this != &other) {
        release();
        m_held = std::move(other.m_held);
    }
    return *this;
}

void LoopbackListener::Place::release()
{
    if (auto held = std::move(m_held))
        held->fetch_sub(1, std::memory_order_relaxed);
}

LoopbackListener::Clock::time_point LoopbackListener::deadline(const Waiting& connection) const
{
    auto limit = connection.length == 0 ? std::min(m_opening.firstByte, m_opening.whole) : m_opening.whole;
    return connection.acceptedAt + limit;
}

void LoopbackListener::armDeadlines(Clock::time_point when)
{
    // A pending sweep that runs sooner stays; it arms the next one for what is left.
    if (m_deadlinesArmed && m_deadlines.expiry() <= when)
        return;
    m_deadlinesArmed = true;
    m_deadlines.expires_at(when);
    m_deadlines.async_wait(asio::bind_executor(m_strand, [self = shared_from_this()](std::error_code error) {
        if (error == asio::error::operation_aborted)
            return;
        self->m_deadlinesArmed = false;
        self->closeOverdue();
    }));
}

void LoopbackListener::closeOverdue()
{
    if (m_cancelled)
        return;
    auto now = Clock::now();
    auto earliest = Clock::time_point::max();
    for (auto entry = m_waiting.begin(); entry != m_waiting.end();) {
        auto next = std::next(entry);
        if (auto due = deadline(entry->second); due <= now)
            closeWaiting(entry);
        else
            earliest = std::min(earliest, due);
        entry = next;
    }
    if (!m_waiting.empty())
        armDeadlines(earliest);
}

void LoopbackListener::cancel()
{
    asio::dispatch(m_strand, [self = shared_from_this()] {
        self->m_cancelled = true;
        std::error_code ignored;
        self->m_acceptor.close(ignored);
        self->m_retry.cancel();
        self->m_deadlines.cancel();
        self->m_deadlinesArmed = false;
        while (!self->m_waiting.empty())
            self->closeWaiting(self->m_waiting.begin());
    });
}

} // namespace sorvanite
