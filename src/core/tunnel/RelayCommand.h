#pragma once

#include "base/Bytes.h"
#include "tunnel/TunnelTarget.h"

#include <string>
#include <string_view>

namespace sorvanite {

// The one command that a client sends in its first frame, as a relay reads it, and the replies.
// The plaintext is read as UTF-8 (invalid UTF-8 counts as empty) and trimmed of white space.
struct RelayCommand {
    enum class Kind {
        ping,             // exactly "PING"
        connect,          // "CONNECT " and a valid target
        badTarget,        // "CONNECT " and anything else
        expectedConnect,  // every other text, the empty one included
    };

    Kind kind = Kind::expectedConnect;
    TunnelTarget target;

    static RelayCommand parse(ByteView plaintext);

    // The reply sent before the relay closes, for every kind but connect.
    std::string_view refusalReply() const;

    static constexpr std::string_view pongReply = "PONG\n";
    static constexpr std::string_view okReply = "OK\n";
    static constexpr std::string_view connectFailedReply = "ERR:Connect failed\n";

    // "CONNECT host:port\n", the command a client sends.
    static std::string connectCommand(std::string_view host, std::uint16_t port);
    static constexpr std::string_view pingCommand = "PING\n";

    // A reply as a client reads it: UTF-8 (invalid counts as empty), trimmed of white space.
    static std::string replyText(ByteView plaintext);
};

} // namespace sorvanite
