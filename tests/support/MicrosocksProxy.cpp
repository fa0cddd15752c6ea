#include "support/MicrosocksProxy.h"

#include "support/LoopbackPort.h"

#include <stdexcept>

namespace sorvanite::test {

MicrosocksProxy::MicrosocksProxy()
{
    auto program = findProgram("microsocks");
    if (!program)
        throw std::runtime_error("microsocks is not installed (scripts/install-deps.sh)");
    // The free port may be taken by someone else before microsocks binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        m_process = std::make_unique<PeerProcess>(program->string(), arguments(m_port));
        if (waitUntilAccepting(m_port, std::chrono::seconds(5)))
            return;
    }
    throw std::runtime_error("microsocks did not start listening");
}

std::vector<std::string> MicrosocksProxy::arguments(std::uint16_t port)
{
    return {"-i", "127.0.0.1", "-p", std::to_string(port), "-b", "127.0.0.1"};
}

} // namespace sorvanite::test
