#pragma once

#include <cstddef>
#include <string>

namespace sorvanite {

// One step that a proxy exchange state machine (SOCKS5, HTTP CONNECT) asks of its connection
// driver. The driver performs it and reports back: a send with onSent() or onSendFailed(), a
// receive with onReceived() (what arrived, fewer bytes or none when the proxy ended the stream)
// or onReceiveFailed(). `Payload` is what a send carries (SecureBytes when it holds a secret).
template<typename Payload>
struct ProxyExchangeAction {
    enum class Kind {
        send,       // send `bytes`
        receive,    // read up to `count` bytes (at least the exchange's receive minimum)
        fail,       // the exchange failed with `message`; nothing more to do
        tunnelOpen, // the proxy opened the tunnel; the ClientHello follows on the same stream
    };

    Kind kind;
    Payload bytes;
    std::size_t count = 0;
    std::string message;
};

} // namespace sorvanite
