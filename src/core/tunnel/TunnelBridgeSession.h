#pragma once

#include "crypto/SecureBytes.h"
#include "tunnel/AwaitingHeadLimit.h"
#include "tunnel/HttpRequestBody.h"
#include "tunnel/LoopbackListener.h"
#include "tunnel/PinnedRelayKeys.h"
#include "tunnel/ProxyRequest.h"
#include "tunnel/RelayIntroductions.h"
#include "tls/TcpConnector.h"
#include "tunnel/TunnelFramePump.h"
#include "tunnel/TunnelSocket.h"
#include "tunnel/TunnelTimeouts.h"
#include "tunnel/ZaraderUzazirProfile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sorvanite {

// One browser connection of the loopback proxy. It reads and checks the request head
// (ProxyRequest), opens its own HxTPv1 tunnel to the pinned relay (handshake and the sealed
// "CONNECT host:port" in one write), waits for "OK" and then carries the browser's bytes in
// sealed frames: for CONNECT after the "200 Connection Established" reply, unchanged both ways;
// for the absolute form the rewritten request and exactly its body, after which any further
// browser byte ends the session at once (the next request would reach the target raw).
//
// How it ends:
// - failure replies (400, 405, 407, 502) are the connection's last bytes, then it closes;
// - the head's first byte must arrive within headFirstByte and the whole request head within
//   requestHead of the connection being accepted (else the connection closes with no reply); the
//   loopback listener reads the head while the connection waits for it (LoopbackListener) and the
//   session starts with what it read (a browser whose stream ends before its head is answered 400
//   by the listener); the listener's place is held until the head is accepted, or while a refused
//   connection is answered and lingers;
//   "OK" within relayAcknowledgement of the relay connection starting (else 502);
// - the relay's end-of-stream frame ends the browser's reading side in order and closes the
//   session;
//   after a failure reply or a relay's end of stream the browser may still be uploading: the
//   connection then lingers (LingeringClose), so that the reply is never cut by a reset; a relay stream that ends without one (also inside a frame), fails, or carries a
//   frame that does not open aborts the browser connection (reset) and records the error, so a
//   cut or tampered response never looks complete;
//   a connection refused before its head passed lingers holding a place among the refused ones
//   (`refusedLingering`); a newer one takes the place of the one that has lingered longest, which
//   closes;
// - the browser's half-close sends the end-of-stream frame and waits for the relay's.
//
// Everything runs on the session's strand (both connections); close() may come from any thread.
class TunnelBridgeSession : public std::enable_shared_from_this<TunnelBridgeSession> {
public:
    struct Events {
        std::function<void(const std::string& host)> onHandshake;
        std::function<void(std::uint64_t bytes)> onTX;
        std::function<void(std::uint64_t bytes)> onRX;
        std::function<void(const std::string& text)> onError;
        std::function<void(const TunnelBridgeSession*)> onClose;
    };

    // Replies written to the browser.
    static constexpr std::string_view connectionEstablishedReply =
        "HTTP/1.1 200 Connection Established\r\nProxy-Agent: Sorvanite-ZaraderUzazir\r\n\r\n";
    static constexpr std::string_view authenticationRequiredReply =
        "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"Sorvanite\"\r\n"
        "Proxy-Agent: Sorvanite-ZaraderUzazir\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    static std::string failureReply(std::string_view status);

    // A request head longer than this is refused (400).
    static constexpr std::size_t maximumHeadBytes = 16384;
    // The room for a head as it arrives: the longest head still read on, and one more read.
    static constexpr std::size_t headBufferSize = maximumHeadBytes + 16384;
    // True once `received` holds a whole request head, or more bytes than a head may have; the
    // first `checkedUpTo` bytes held no end of a head before.
    static bool headArrived(ByteView received, std::size_t checkedUpTo);
    // The failure reply to a refused request head.
    static std::string refusalReply(ProxyRequest::Refusal refusal);
    // For bytes that headArrived(): none when they begin with a request head that the proxy
    // accepts, its credential (`expectedCredential`) included, so the browser's own; else the
    // reply that refuses them.
    static std::optional<std::string> headRefusal(ByteView received, std::string_view expectedCredential);

    // What was read of the request head before the session began.
    struct ArrivedHead {
        // At least `length` long, or empty when nothing was read.
        SecureBytes bytes;
        std::size_t length = 0;
        std::chrono::steady_clock::time_point acceptedAt = std::chrono::steady_clock::now();
        // The listener's place, held until the head is accepted or the session closes.
        LoopbackListener::Place place;
    };

    // `relayKeys`: the keys that `profile` pins, its pin checked. `expectedCredential`: Base64 of
    // "sorvanite:" and the proxy's token. `refusedLingering`: the places of the connections that
    // linger after a refusal before their head passed. `relayIntroductions`: the relay's, when it
    // is the built-in relay of this process (else none): the handshake packet is introduced there
    // before it is sent, with the source port the relay connection comes from, and withdrawn
    // once the relay answered or the session failed or closed.
    TunnelBridgeSession(TunnelSocket::Strand strand, asio::ip::tcp::socket local, ZaraderUzazirProfile profile,
                        std::shared_ptr<const PinnedRelayKeys> relayKeys, SecureBytes expectedCredential,
                        TunnelTimeouts timeouts, Events events, AwaitingHeadLimit refusedLingering,
                        std::shared_ptr<RelayIntroductions> relayIntroductions, ArrivedHead arrived);

    void start();
    void close();

private:
    void readProxyRequest();
    // Looks for the end of the head in what has been read; reads on while it has not arrived.
    void processHead();
    void handleProxyHeaders(ByteView head);
    void failAndClose(std::string_view reply);
    void openPinnedRelayTunnel();
    void connectToRelay();
    // From a source introduced with the handshake packet (RelayIntroductions::bindSource()).
    void connectToBuiltInRelay();
    void relayConnected(std::error_code error);
    // The relay connection is open: the handshake and the sealed command go out in one write.
    void sendHandshake();
    void awaitRelayConnectAck();
    void tunnelEstablished();
    void forwardLocalChunkToRelay(ByteView chunk, std::function<void()> then);
    // The absolute form's bytes that follow the head: the part that belongs to the request goes
    // on, a byte beyond it ends the session.
    void forwardRequestBytes(ByteView bytes, std::function<void()> then);
    void continueBrowserSide();
    void pumpLocalToRelay();
    void pumpRelayToLocal();
    void abortTunnel(const std::string& reason);
    void reportError(const std::string& text);
    // The whole reply went out: the browser's connection lingers until it has read it.
    void closeAfterReply();
    void closeNow();

    TunnelSocket::Strand m_strand;
    asio::ip::tcp::socket m_local;
    asio::ip::tcp::socket m_relay;
    TcpConnector m_connector;
    asio::steady_timer m_timer;
    asio::steady_timer m_firstByteTimer;
    ZaraderUzazirProfile m_profile;
    std::shared_ptr<const PinnedRelayKeys> m_relayKeys;
    SecureBytes m_expectedCredential;
    TunnelTimeouts m_timeouts;
    Events m_events;

    AwaitingHeadLimit m_refusedLingering;
    std::shared_ptr<RelayIntroductions> m_relayIntroductions;
    RelayIntroductions::Ticket m_introduction;
    LoopbackListener::Place m_place;
    std::chrono::steady_clock::time_point m_acceptedAt;
    // The request head as it arrives; it holds the presented credential, so it lives in memory
    // that is cleansed, allocated once (never moved by growing) and dropped as soon as it is read.
    SecureBytes m_headerBuffer;
    std::size_t m_headerLength = 0;
    std::size_t m_headerSearchedUpTo = 0;
    Bytes m_initialTrailingLocalData;
    std::optional<std::string> m_initialPlainHTTPPayload;
    std::optional<HttpRequestBody> m_requestBody;
    std::string m_destHost;
    std::uint16_t m_destPort = 0;
    Bytes m_handshakePacket;
    // Sealed: the relay; plain: the browser.
    TunnelFramePump m_pump;
    bool m_closed = false;
    bool m_headReceived = false;
    bool m_failing = false;
    bool m_tunnelEstablished = false;
    bool m_localEOFReceived = false;
};

} // namespace sorvanite
