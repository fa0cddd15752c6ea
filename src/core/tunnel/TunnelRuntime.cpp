#include "tunnel/TunnelRuntime.h"

#include "tls/AsioConfig.h"

#include <algorithm>
#include <atomic>
#include <thread>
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
};

TunnelRuntime::TunnelRuntime(unsigned threadCount)
    : m_loops(std::make_unique<Loops>())
{
    for (unsigned i = 0; i < 1 + std::max(1u, threadCount); ++i)
        m_loops->loops.push_back(std::make_unique<Loops::Loop>());
    for (auto& loop : m_loops->loops)
        loop->thread = std::thread([context = &loop->context] { context->run(); });
}

TunnelRuntime::~TunnelRuntime()
{
    for (auto& loop : m_loops->loops) {
        loop->work.reset();
        loop->context.stop();
    }
    for (auto& loop : m_loops->loops)
        loop->thread.join();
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

} // namespace sorvanite
