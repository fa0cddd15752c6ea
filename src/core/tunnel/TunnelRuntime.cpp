#include "tunnel/TunnelRuntime.h"

#include "tls/AsioConfig.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace sorvanite {

struct TunnelRuntime::Threads {
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::vector<std::thread> threads;
};

TunnelRuntime::TunnelRuntime(unsigned threadCount)
    : m_threads(std::make_unique<Threads>())
{
    for (unsigned i = 0; i < std::max(1u, threadCount); ++i)
        m_threads->threads.emplace_back([threads = m_threads.get()] { threads->context.run(); });
}

TunnelRuntime::~TunnelRuntime()
{
    m_threads->work.reset();
    m_threads->context.stop();
    for (auto& thread : m_threads->threads)
        thread.join();
}

asio::io_context& TunnelRuntime::context()
{
    return m_threads->context;
}

} // namespace sorvanite
