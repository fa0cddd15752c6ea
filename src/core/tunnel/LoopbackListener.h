#pragma once

#include "base/Bytes.h"
#include "crypto/SecureBytes.h"
#include "tunnel/AwaitingHeadLimit.h"
#include "tunnel/TunnelRuntime.h"
#include "tunnel/TunnelSocket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace sorvanite {

// A TCP listener on 127.0.0.1 on a port the system chooses (address reuse allowed). Binding is
// immediate, so the port is known when open() returns. The listener runs on the runtime's
// listeners' loop, and so does every accepted connection until what opens it (a request head, a
// handshake and command) has arrived whole: the listener reads it there, so it is taken as soon as
// it arrives, never behind the work of a busy connection loop. Then the connection goes on with a
// fresh strand of its own on the loop whose turn it is (TunnelRuntime::connectionContext), with
// the bytes read so far, and sends promptly (TunnelSocket::sendPromptly).
//
// At most Opening::capacity connections wait at once. One more takes the place of the one that has
// waited longest among those whose bytes have not arrived: before a connection is chosen, what it
// has been sent is read, so that a connection whose opening has arrived whole goes on instead of
// being closed. The chosen one is closed at once, on the listeners' loop, so the descriptors that
// idle connections hold stay within the capacity. A connection from where one of the listener's
// own clients introduced itself (Opening::introduced, asked as it is accepted) is never chosen
// while a stranger's connection waits: when nothing but introduced connections wait, one more
// introduced takes the place of the one of them that has waited longest, and a stranger's is
// closed at once. So silent strangers cannot take the place of the listener's own clients before
// their bytes arrive. A connection sending no byte within Opening::firstByte, or not its whole
// opening within Opening::whole, is closed too; one that fills Opening::maximumBytes goes on with
// what it sent (its session answers). One whose stream ends (or fails) before its opening has
// arrived is closed at once on the listeners' loop, after Opening::endedEarlyReply, and never
// handed on.
//
// At most Opening::capacity more connections are handed on and not yet taken up by their sessions
// (each holds a Place until its opening was accepted or it closed), so a flood of whole openings
// holds no more descriptors while the connections' loops are behind: a stranger's opening that
// arrives while every such place is held is answered on the listeners' loop (Opening::verdict) and
// closed at once. A proven opening (the listener's own client's) goes on without a place, so
// strangers never take the place of the listener's own clients; one that the verdict refuses is
// answered and closed at once.
//
// The bytes read while waiting take room as they arrive (never Opening::maximumBytes for one
// byte), and the waiting connections together hold at most twice Opening::maximumBytes of it: a
// connection that needs more takes it from those that have waited longest, which are closed, in
// the order in which they would give their places up (a stranger's that finds only introduced
// connections holding the room is closed itself). So what strangers send cannot take the secure
// heap from the secrets that arrive after it; the bytes of an opening that is not proven leave the
// secure heap as it is handed on.
class LoopbackListener : public std::enable_shared_from_this<LoopbackListener> {
public:
    using Clock = std::chrono::steady_clock;

    // What becomes of a whole opening.
    struct Verdict {
        enum class Kind {
            // It proves that it comes from the listener's own client (it holds a secret of the
            // process): handed on without a place.
            proven,
            // Handed on while places remain, else answered with `reply` and closed.
            stranger,
            // Answered with `reply` and closed at once.
            refused,
        };
        Kind kind = Kind::stranger;
        // Empty: none.
        std::string reply;
    };

    // What opens a connection, and how long and how many may wait for it.
    struct Opening {
        std::size_t capacity = AwaitingHeadLimit::defaultCapacity;
        std::chrono::milliseconds firstByte{5000};
        std::chrono::milliseconds whole{30000};
        // The room for the bytes read while waiting; a connection that fills it goes on.
        std::size_t maximumBytes = 0;
        // True once the bytes read so far hold the whole opening (or cannot become one); the
        // first `checkedUpTo` of them were checked before and were not.
        std::function<bool(ByteView received, std::size_t checkedUpTo)> complete;
        // For a whole opening, on the listeners' loop. Unset: every opening is a stranger's, and
        // none gets a reply.
        std::function<Verdict(ByteView opening)> verdict;
        // Written (when it fits at once) to a connection whose stream ends before its opening.
        std::string endedEarlyReply;
        // True for a connection from `peer` that one of the listener's own clients opened and
        // introduced (asked once, as it is accepted, on the listeners' loop). Unset: none is.
        std::function<bool(const asio::ip::tcp::endpoint& peer)> introduced;
    };

    // A place held by a connection handed on until its session has taken it up: until what opened
    // it was accepted, or it closed. Given back when released or destroyed; any thread. It may
    // outlive its listener.
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept = default;
        Place& operator=(Place&& other) noexcept;
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { release(); }
        void release();

    private:
        friend class LoopbackListener;
        explicit Place(std::shared_ptr<std::atomic<std::size_t>> held);
        std::shared_ptr<std::atomic<std::size_t>> m_held;
    };

    // An accepted connection whose opening has arrived (or whose stream ended first).
    struct Arrival {
        TunnelSocket::Strand strand;
        // Runs on `strand`.
        asio::ip::tcp::socket socket;
        // At least `length` long; the first `length` bytes were read from the connection.
        SecureBytes received;
        std::size_t length = 0;
        Clock::time_point acceptedAt;
        // True for a proven opening, which holds no place.
        bool proven = false;
        Place place;
    };
    using AcceptHandler = std::function<void(Arrival)>;

    static std::expected<std::shared_ptr<LoopbackListener>, std::error_code> open(TunnelRuntime& runtime);

    std::uint16_t port() const { return m_port; }

    // Accepts until cancel(); `handler` runs on the listener's strand for every connection whose
    // opening has arrived.
    void start(Opening opening, AcceptHandler handler);
    // Closes the listening socket and every connection still waiting; no connection is accepted or
    // handed on afterwards. Any thread.
    void cancel();
    // The connections waiting for their opening. Any thread.
    std::size_t waiting() const { return m_waitingCount.load(std::memory_order_relaxed); }
    // The connections handed on that hold a place. Any thread.
    std::size_t handedOn() const { return m_handedOn->load(std::memory_order_relaxed); }

private:
    struct Waiting {
        explicit Waiting(asio::ip::tcp::socket socket) : socket(std::move(socket)) {}
        asio::ip::tcp::socket socket;
        SecureBytes received;
        std::size_t length = 0;
        std::size_t checkedUpTo = 0;
        Clock::time_point acceptedAt = Clock::now();
        // Opening::introduced vouched for it.
        bool introduced = false;
    };
    using WaitingEntry = std::map<std::uint64_t, Waiting>::iterator;
    // `ended`: the stream ended before the opening arrived; `refused`: the opening arrived, but
    // cannot be handed on.
    enum class Progress { waiting, arrived, ended, refused, failed };

    LoopbackListener(TunnelRuntime& runtime, asio::ip::tcp::acceptor acceptor, TunnelSocket::Strand strand,
                     std::uint16_t port);
    void acceptNext();
    void admit(asio::ip::tcp::socket socket);
    // Reads what has arrived on a waiting connection without blocking.
    Progress readArrived(Waiting& connection);
    void awaitBytes(std::uint64_t ticket);
    // Makes the connection's buffer `count` bytes longer than what it holds, within the room of
    // the waiting connections' bytes; false when no other connection may give its room up.
    bool growFor(Waiting& connection, std::size_t count);
    // Hands a connection whose opening arrived to its own strand, or closes it when it failed or
    // ended.
    void settle(WaitingEntry entry, Progress progress);
    void closeWaiting(WaitingEntry entry);
    // The connection that gives way to `newcomer` (null: one not waiting yet): the one that has
    // waited longest among strangers', else, for an introduced newcomer only, among all. None
    // (end): the newcomer gives way itself.
    WaitingEntry givingWay(const Waiting* newcomer, bool newcomerIntroduced);
    // Frees a place for a newcomer: the connection that gives way to it goes on if its opening has
    // arrived, else it is closed. False when none gives way.
    bool makeRoom(bool newcomerIntroduced);
    // The sweep of overdue connections runs by `when` at the latest.
    void armDeadlines(Clock::time_point when);
    void closeOverdue();
    Clock::time_point deadline(const Waiting& connection) const;

    TunnelRuntime& m_runtime;
    TunnelSocket::Strand m_strand;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_retry;
    asio::steady_timer m_deadlines;
    std::uint16_t m_port;
    Opening m_opening;
    AcceptHandler m_handler;
    // On the strand only: the waiting connections in the order they arrived.
    std::map<std::uint64_t, Waiting> m_waiting;
    std::uint64_t m_nextTicket = 0;
    bool m_cancelled = false;
    bool m_deadlinesArmed = false;
    std::atomic<std::size_t> m_waitingCount{0};
    // The room the waiting connections' buffers take (on the strand).
    std::size_t m_heldBytes = 0;
    // The places held by connections handed on.
    std::shared_ptr<std::atomic<std::size_t>> m_handedOn = std::make_shared<std::atomic<std::size_t>>(0);
};

} // namespace sorvanite
