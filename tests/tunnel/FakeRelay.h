#pragma once

#include "support/ScriptedTcpServer.h"
#include "tunnel/TunnelTestKeys.h"

#include <atomic>
#include <memory>
#include <string>

namespace sorvanite::test {

// A misbehaving HxTPv1 relay for the proxy's fault tests, on the shared frame functions: it
// accepts the handshake with its pinned keys, reads the command and then does what it is told.
class FakeRelay {
public:
    enum class Behaviour {
        closeAfterHandshake,   // closes without any reply
        refuseConnect,         // "ERR:Connect failed\n"
        neverAcknowledge,      // stays silent
        flipBitAfterOk,        // "OK", then a data frame with one bit flipped
        closeAfterData,        // "OK", a data frame, then closes without an end-of-stream frame
        cutInsideFrame,        // "OK", then half a data frame and a close
        answerAndEnd,          // "OK", `answer` as one frame, an end-of-stream frame, then waits
    };

    explicit FakeRelay(Behaviour behaviour, std::string answer = "partial response");

    const ZaraderUzazirProfile& profile() const { return m_keys.profile; }
    // The command the proxy sent, once one arrived.
    std::string command() const;

private:
    RelayKeysForTest m_keys;
    std::shared_ptr<std::string> m_command = std::make_shared<std::string>();
    std::shared_ptr<std::atomic<bool>> m_haveCommand = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<ScriptedTcpServer> m_server;
};

} // namespace sorvanite::test
