#include "tunnel/TunnelRuntime.h"

#include "tls/AsioConfig.h"

#include <algorithm>
#include <atomic>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sorvanite {

struct TunnelRuntime::Loops {
    struct Loop {
        // One thread runs it.
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
        std::thread thread;
    };
    // The listeners' loop first, then the connections' loops.
    std::vector<std::unique_ptr<Loop>> loops;
    std::atomic<std::size_t> turn{0};
    std::unique_ptr<Loop> strangers = std::make_unique<Loop>();
    // The jobs waiting or running on the strangers' loop.
    std::atomic<std::size_t> strangerJobs{0};
};

namespace {

// The strangers' loop yields the processor to the tunnel's other threads (and the browser's).
constexpr int kStrangersNice = 10;

} // namespace

TunnelRuntime::TunnelRuntime(unsigned threadCount)
    : m_loops(std::make_unique<Loops>())
{
    for (unsigned i = 0; i < 1 + std::max(1u, threadCount); ++i)
        m_loops->loops.push_back(std::make_unique<Loops::Loop>());
    for (auto& loop : m_loops->loops)
        loop->thread = std::thread([context = &loop->context] { context->run(); });
    m_loops->strangers->thread = std::thread([context = &m_loops->strangers->context] {
        // Linux gives each thread a nice value of its own; a failure leaves the default.
        [[maybe_unused]] int ignored = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kStrangersNice);
        context->run();
    });
}

TunnelRuntime::~TunnelRuntime()
{
    m_loops->strangers->work.reset();
    m_loops->strangers->context.stop();
    for (auto& loop : m_loops->loops) {
        loop->work.reset();
        loop->context.stop();
    }
    m_loops->strangers->thread.join();
    for (auto& loop : m_loops->loops)
        loop->thread.join();
    // Jobs that never ran on the strangers' loop hold connections of the other loops: they go
    // while those loops exist.
    m_loops->strangers.reset();
    // The listeners' loop goes first: its pending handlers may hold connections of the other loops,
    // which must still exist when those handlers are destroyed.
    for (auto& loop : m_loops->loops)
        loop.reset();
}

asio::io_context& TunnelRuntime::context()
{
    return m_loops->loops.front()->context;
}

asio::io_context& TunnelRuntime::connectionContext()
{
    auto& loops = m_loops->loops;
    return loops[1 + m_loops->turn.fetch_add(1, std::memory_order_relaxed) % (loops.size() - 1)]->context;
}

bool TunnelRuntime::postStrangerWork(std::function<void()> work)
{
    auto& jobs = m_loops->strangerJobs;
    if (jobs.fetch_add(1, std::memory_order_relaxed) >= strangerWorkLimit) {
        jobs.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    asio::post(m_loops->strangers->context, [&jobs, work = std::move(work)]() mutable {
        struct Done {
            std::atomic<std::size_t>& jobs;
            ~Done() { jobs.fetch_sub(1, std::memory_order_relaxed); }
        } done{jobs};
        auto finished = std::move(work);
        finished();
    });
    return true;
}

} // namespace sorvanite
