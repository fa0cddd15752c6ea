#pragma once

#include "crypto/MlKem.h"
#include "crypto/X25519KeyPair.h"
#include "tls/TcpConnector.h"
#include "tunnel/HandshakeReplayGuard.h"
#include "tunnel/LoopbackListener.h"
#include "tunnel/RelayIntroductions.h"
#include "tunnel/TunnelFramePump.h"
#include "tunnel/TunnelSocket.h"
#include "tunnel/TunnelTimeouts.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sorvanite {

// The built-in relay's key pairs, shared read-only by its sessions.
struct RelayPrivateKeys {
    MlKem1024::KeyPair mlkem;
    X25519KeyPair x25519;
};

// One client of the built-in relay: reads the 1622-byte handshake, derives the keys, reads one
// command frame and answers "PING" with "PONG\n", or dials the target of "CONNECT host:port" and
// relays both ways in sealed frames until both directions have ended.
//
// How a direction ends:
// - the client's end-of-stream frame ends the target's sending side (half-close); the client
//   closing its TCP stream without one, a frame cut short, a bad length, a frame that does not
//   open or a receive error aborts the target connection (reset) and ends the session, so that
//   the target never takes a cut or tampered request for a complete one;
// - the target closing its stream in order sends the client an end-of-stream frame; a target
//   that fails (a reset) ends the session without one, so the client sees an abort.
// The handshake, the command and the dial together must finish within relaySetup of the client
// being accepted; the first byte of the handshake must arrive within headFirstByte. The loopback
// listener reads the handshake and the command frame while the client waits for them
// (LoopbackListener, openingArrived()) and judges the opening there (openingVerdict()): a client
// of this process introduced its packet (RelayIntroductions) and is served at once, its key
// agreement on the session's strand; a packet the relay has seen before is turned away at once;
// any other client is a stranger, whose key agreement runs on the runtime's strangers' loop
// (TunnelRuntime::postStrangerWork), bounded, so that what strangers ask for never delays the
// connections' loops; a stranger that finds that loop full is closed without a reply.
//
// Replays: the handshake packet is admitted by the replay guard once the command frame under its
// keys has opened (an end-of-stream frame counts as an empty command), before anything is sealed
// or dialled. A packet that the relay has accepted before (a recorded session replayed) is
// refused: the connection closes without a reply. A packet whose command frame does not open (or
// whose key agreement fails) is closed without a reply and remembered as refused, so the same
// opening sent again costs no key agreement; a client that ends its stream in place of a command
// is closed without a reply and leaves the guard as it was.
//
// Everything runs on the session's strand; close() may be called from any thread.
class RelayServerSession : public std::enable_shared_from_this<RelayServerSession> {
public:
    using CloseHandler = std::function<void(const RelayServerSession*)>;

    // The room for what opens a session: the handshake and the longest frame.
    static constexpr std::size_t openingBufferSize = ZaraderUzazirCrypto::handshakeLength + 4 +
                                                     ZaraderUzazirCrypto::maxFrameLength;
    // True once `received` holds the handshake and a whole first frame, or a frame length that no
    // frame may have (the first `checkedUpTo` bytes do not matter: the check is cheap).
    static bool openingArrived(ByteView received, std::size_t checkedUpTo);
    // For an opening that openingArrived(): proven when its packet was introduced (the claim is
    // used up); refused when it is no handshake followed by a frame length that a frame may have,
    // or when the guard knows its packet; else a stranger's. None gets a reply.
    static LoopbackListener::Verdict openingVerdict(ByteView opening, RelayIntroductions& introductions,
                                                    const HandshakeReplayGuard& replayGuard);

    // `arrival`: the client as the listener hands it on, with what was read from it; its place is
    // held until the handshake is admitted or the session closes. `runtime` runs the strangers'
    // key agreement.
    RelayServerSession(LoopbackListener::Arrival arrival, std::shared_ptr<const RelayPrivateKeys> keys,
                       std::shared_ptr<HandshakeReplayGuard> replayGuard, TunnelRuntime& runtime,
                       TunnelTimeouts timeouts, CloseHandler onClose);

    void start();
    void close();

private:
    void readHandshake();
    // The key agreement's outcome, on the strand.
    void handshakeAgreed(TunnelResult<TunnelSessionKeys> keys);
    void readCommandFrame();
    // Presents the handshake packet to the replay guard: true the first time it is seen.
    bool admitHandshake();
    void handleCommand(const Bytes& plaintext);
    void connectTarget(std::string host, std::uint16_t port);
    void replyAndClose(std::string_view reply);
    void startRelaying();
    void pumpTargetToClient();
    void abortRelaying();
    void closeIfBothEnded();
    void closeNow();

    TunnelSocket::Strand m_strand;
    asio::ip::tcp::socket m_client;
    asio::ip::tcp::socket m_target;
    TcpConnector m_connector;
    asio::steady_timer m_setupTimer;
    asio::steady_timer m_firstByteTimer;
    std::shared_ptr<const RelayPrivateKeys> m_keys;
    std::shared_ptr<HandshakeReplayGuard> m_replayGuard;
    TunnelRuntime& m_runtime;
    TunnelTimeouts m_timeouts;
    CloseHandler m_onClose;
    LoopbackListener::Place m_place;
    std::chrono::steady_clock::time_point m_acceptedAt;
    // Introduced by a client of this process.
    bool m_introduced = false;
    // The packet whose keys the session holds (or is agreeing), until the replay guard has seen it.
    std::optional<HandshakeFingerprint> m_handshakePacket;
    bool m_agreeing = false;

    // Sealed: the client; plain: the target.
    TunnelFramePump m_pump;
    bool m_closed = false;
    bool m_firstByteArrived = false;
    bool m_dialing = false;
    bool m_answered = false;
    bool m_targetConnected = false;
    bool m_clientEOFSent = false;
    bool m_targetEOFSent = false;
};

} // namespace sorvanite
