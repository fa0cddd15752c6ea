/*
 * Runs blocking name lookups on a small set of detached threads and passes each answer to its
 * request's handler. lookUp() queues a request and wakes or starts a thread; State::run() moves it
 * to `running`, looks the name up without the lock, then takes the lock again to call the handler.
 * One mutex guards both lists, the counters and the stop flag. shutdown() sets the flag and
 * empties both lists in one locked step, so a thread that returns later discards its answer.
 */
#include "tls/HostLookupService.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <list>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <utility>

namespace sorvanite {

asio::execution_context::id HostLookupService::id;

// Shared with the lookup threads, which are detached: a thread stuck in a lookup may outlive the
// context, and then finds `stopped` set and ends without touching anything of the context. The
// handlers stay here, never on a thread's stack, so that shutdown() destroys every one of them
// while the context still exists.
struct HostLookupService::State {
    struct Request {
        std::string host;
        Handler handler;
    };

    explicit State(Lookup lookup)
        : lookup(std::move(lookup))
    {
    }

    const Lookup lookup;
    std::mutex lock;
    std::condition_variable wake;
    std::list<Request> queue;
    std::list<Request> running;
    // Raised by lookUp() before the thread exists and lowered by run() as it ends, so threads
    // still starting up count towards the limit.
    std::size_t threads = 0;
    // Threads inside the wait, including those already notified that have not yet got the lock
    // back.
    std::size_t idle = 0;
    bool stopped = false;

    static void run(const std::shared_ptr<State>& state)
    {
        std::unique_lock guard(state->lock);
        for (;;) {
            ++state->idle;
            // The condition is tested before sleeping, so a request queued before the thread gets
            // here is not missed.
            state->wake.wait(guard, [&] { return state->stopped || !state->queue.empty(); });
            --state->idle;
            if (state->stopped)
                break;
            // Splicing moves the list node itself, so the iterator taken next stays valid while
            // other requests come and go.
            state->running.splice(state->running.end(), state->queue, state->queue.begin());
            auto request = std::prev(state->running.end());
            // Copied because shutdown() may destroy the request while the lock is released.
            std::string host = request->host;
            guard.unlock();
            auto answer = state->lookup(host);
            guard.lock();
            // Once stopped, `request` belongs to the list shutdown() took and may be gone, so
            // neither its handler nor the erase may be reached.
            if (state->stopped)
                break;
            // Handed on under the lock, so that shutdown() cannot drop the context in between;
            // the handler only posts to a strand.
            request->handler(std::move(answer));
            state->running.erase(request);
        }
        --state->threads;
    }
};

HostLookupService::HostLookupService(asio::execution_context& context)
    : HostLookupService(context, &HostLookupService::systemLookup)
{
}

HostLookupService::HostLookupService(asio::execution_context& context, Lookup lookup)
    : asio::execution_context::service(context)
    , m_state(std::make_shared<State>(std::move(lookup)))
{
}

HostLookupService::~HostLookupService()
{
    // If the context has already shut the service down, this second call finds both lists empty.
    shutdown();
}

void HostLookupService::shutdown()
{
    // Declared outside the locked block, so that the handlers are destroyed after the lock is
    // released.
    std::list<State::Request> dropped;
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopped = true;
        dropped.swap(m_state->queue);
        dropped.splice(dropped.end(), m_state->running);
    }
    m_state->wake.notify_all();
    // `dropped` goes here, with the strands its handlers hold, while the context still exists.
}

// Must not be called from inside a handler: handlers run with this same non-recursive lock held.
void HostLookupService::lookUp(std::string host, Handler handler)
{
    std::unique_lock guard(m_state->lock);
    // The handler is destroyed without being called.
    if (m_state->stopped)
        return;
    m_state->queue.push_back({std::move(host), std::move(handler)});
    // Compared with the queue length, not with zero, because an idle thread may already be meant
    // for an earlier request: 1 idle and 2 queued starts another thread, 1 idle and 1 queued only
    // wakes one. At the limit with none idle, the request waits until a thread comes back round
    // its loop.
    bool needsThread = m_state->idle < m_state->queue.size() && m_state->threads < maximumThreads;
    if (needsThread)
        ++m_state->threads;
    guard.unlock();
    if (needsThread)
        std::thread([state = m_state] { State::run(state); }).detach();
    else
        m_state->wake.notify_one();
}

std::expected<HostLookupService::Addresses, std::error_code> HostLookupService::systemLookup(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) {
        switch (status) {
        case EAI_AGAIN:
            return std::unexpected(asio::error::host_not_found_try_again);
        case EAI_MEMORY:
            return std::unexpected(asio::error::no_memory);
        case EAI_SYSTEM:
            // EAI_SYSTEM only says that the real reason is in errno.
            return std::unexpected(std::error_code(errno, std::system_category()));
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
            return std::unexpected(asio::error::host_not_found);
        default:
            return std::unexpected(asio::error::no_recovery);
        }
    }
    // Taken over only after success, and frees the list on every way out below.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
    Addresses addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            asio::ip::address_v4::bytes_type bytes;
            // Both sides hold the address in network byte order, so the bytes are copied without
            // swapping.
            std::memcpy(bytes.data(), &address->sin_addr, bytes.size());
            addresses.emplace_back(asio::ip::address_v4(bytes));
        } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &address->sin6_addr, bytes.size());
            // The scope id tells which interface a link-local address belongs to.
            addresses.emplace_back(asio::ip::address_v6(bytes, address->sin6_scope_id));
        }
    }
    // Entries of other families are skipped, so the list can end up empty; success therefore means
    // one address at least.
    if (addresses.empty())
        return std::unexpected(asio::error::host_not_found);
    return addresses;
}

} // namespace sorvanite
