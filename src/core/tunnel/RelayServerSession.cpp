/*
 * Serves one relay client from its first bytes until both directions have ended. The static checks
 * judge an opening before a session exists; start() then arms two deadlines and enters a chain in
 * which each step begins only when the previous one has finished: handshake, key agreement,
 * command frame, replay admission, then a reply or a dial, and at last relaying. The steps run on
 * the session's strand; a stranger's key agreement runs elsewhere and posts its result back.
 * m_pump holds the receive buffer and both keys, while m_closed and m_answered keep late timers
 * and completions from acting. Each path ends in closeNow().
 */
#include "tunnel/RelayServerSession.h"

#include "tls/ProbeConnection.h"
#include "tunnel/RelayCommand.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <algorithm>

namespace sorvanite {
namespace {

// Upper limits for a single receive, not frame sizes: the reading steps repeat until the reader
// has enough, so a handshake or frame may arrive in many pieces.
constexpr std::size_t kHandshakeReadSize = 16384;
constexpr std::size_t kFrameReadSize = 32768;
constexpr std::size_t kTargetReadSize = 32768;

} // namespace

bool RelayServerSession::openingArrived(ByteView received, std::size_t)
{
    if (received.size() < ZaraderUzazirCrypto::handshakeLength)
        return false;
    // wholeFrameLength() has three outcomes: an error for an impossible length, an empty optional
    // while bytes are still due, or the length. The first and the last both end the wait, so that
    // a bad length reaches openingVerdict() at once instead of holding its place until a timeout.
    auto frame = ZaraderUzazirCrypto::wholeFrameLength(received.subspan(ZaraderUzazirCrypto::handshakeLength));
    return !frame || frame->has_value();
}

LoopbackListener::Verdict RelayServerSession::openingVerdict(ByteView opening, RelayIntroductions& introductions,
                                                             const HandshakeReplayGuard& replayGuard)
{
    using Kind = LoopbackListener::Verdict::Kind;
    // The length test must come first: the first() and subspan() calls here need that many bytes
    // to be present.
    if (opening.size() < ZaraderUzazirCrypto::handshakeLength ||
        asText(opening.first(ZaraderUzazirCrypto::magic.size())) != ZaraderUzazirCrypto::magic)
        return {Kind::refused, {}};
    if (!ZaraderUzazirCrypto::wholeFrameLength(opening.subspan(ZaraderUzazirCrypto::handshakeLength)))
        return {Kind::refused, {}};
    auto packet = HandshakeFingerprint::of(opening.first(ZaraderUzazirCrypto::handshakeLength));
    if (!packet)
        return {Kind::refused, {}};
    // Claimed before the guard is asked, and usable once: a second connection with the same packet
    // falls through to the replay check. An introduction does not replace the guard, since
    // admitHandshake() still presents the packet later.
    if (introductions.claim(*packet))
        return {Kind::proven, {}};
    // A lookup only: the guard is const here and records nothing, so two connections with one
    // packet can both pass. admitHandshake() settles which of them goes on.
    if (replayGuard.known(*packet))
        return {Kind::refused, {}};
    return {Kind::stranger, {}};
}

// The pump's first callback calls shared_from_this(), which works only once a shared_ptr owns the
// session; the constructor therefore starts nothing, and start() must be called on a session
// already held that way.
RelayServerSession::RelayServerSession(LoopbackListener::Arrival arrival, std::shared_ptr<const RelayPrivateKeys> keys,
                                       std::shared_ptr<HandshakeReplayGuard> replayGuard, TunnelRuntime& runtime,
                                       TunnelTimeouts timeouts, CloseHandler onClose)
    : m_strand(arrival.strand)
    , m_client(std::move(arrival.socket))
    , m_target(m_strand)
    , m_connector(m_strand)
    , m_setupTimer(m_strand)
    , m_firstByteTimer(m_strand)
    , m_keys(std::move(keys))
    , m_replayGuard(std::move(replayGuard))
    , m_runtime(runtime)
    , m_timeouts(timeouts)
    , m_onClose(std::move(onClose))
    , m_place(std::move(arrival.place))
    , m_acceptedAt(arrival.acceptedAt)
    , m_introduced(arrival.proven)
    , m_pump(m_strand, m_client, m_target, TunnelFramePump::Side::server,
             {[this] { return std::shared_ptr<void>(shared_from_this()); }, [this] { return m_closed; },
              [this] { closeNow(); }})
{
    // The listener's bytes go into the pump's buffer, so the reading steps treat them like
    // received ones. The clamp keeps first() within range: a length of 2000 with an 1800-byte
    // buffer takes 1800.
    m_pump.reader().buffer().append(arrival.received.view().first(std::min(arrival.length, arrival.received.size())));
}

void RelayServerSession::start()
{
    asio::dispatch(m_strand, [self = shared_from_this()] {
        // Both deadlines count from the accept, not from now: if the listener held the client for
        // 3 seconds of a 10-second limit, 7 remain. The timer handlers hold weak pointers, so a
        // pending timer does not keep a finished session alive.
        if (self->m_closed)
            return;
        // A client that sends no byte of its handshake soon is closed.
        self->m_firstByteTimer.expires_at(self->m_acceptedAt + self->m_timeouts.headFirstByte);
        self->m_firstByteTimer.async_wait(
            asio::bind_executor(self->m_strand, [weak = std::weak_ptr(self)](std::error_code error) {
                auto self = weak.lock();
                // Cancelling a timer cannot recall a handler that is already queued with no error,
                // hence the extra look at m_firstByteArrived.
                if (!error && self && !self->m_firstByteArrived)
                    self->closeNow();
            }));
        self->m_setupTimer.expires_at(self->m_acceptedAt + self->m_timeouts.relaySetup);
        self->m_setupTimer.async_wait(asio::bind_executor(self->m_strand, [weak = std::weak_ptr(self)](std::error_code error) {
            auto self = weak.lock();
            if (error || !self || self->m_closed || self->m_targetConnected)
                return;
            // A client that never finished its handshake or command, or a target that never
            // connected.
            if (self->m_dialing)
                self->replyAndClose(RelayCommand::connectFailedReply);
            else
                self->closeNow();
        }));
        self->readHandshake();
    });
}

void RelayServerSession::close()
{
    asio::dispatch(m_strand, [self = shared_from_this()] { self->closeNow(); });
}

void RelayServerSession::closeNow()
{
    if (m_closed)
        return;
    // Set before the cancels and closes, so that the handlers they complete find the session
    // closed; it also makes a second call do nothing.
    m_closed = true;
    m_place.release();
    m_setupTimer.cancel();
    m_firstByteTimer.cancel();
    m_connector.cancel();
    TunnelSocket::close(m_client);
    TunnelSocket::close(m_target);
    if (m_onClose)
        m_onClose(this);
}

void RelayServerSession::readHandshake()
{
    // While a stranger's agreement is waiting, another pass would post the same work twice.
    if (m_agreeing)
        return;
    auto& buffer = m_pump.reader().buffer();
    // Bytes handed over by the listener count as the first byte too, so for such a client the
    // timer armed in start() is cancelled at once.
    if (!m_firstByteArrived && !buffer.empty()) {
        m_firstByteArrived = true;
        m_firstByteTimer.cancel();
    }
    if (buffer.size() < ZaraderUzazirCrypto::handshakeLength) {
        m_pump.receiveSealed(kHandshakeReadSize, [this] { readHandshake(); }, [this](std::error_code) { closeNow(); });
        return;
    }
    // A view into the reader's buffer: the handshake must not be consumed until the agreement is
    // done, which is why handshakeAgreed() does it.
    auto packet = buffer.view().first(ZaraderUzazirCrypto::handshakeLength);
    // Kept until the command frame shows whether the client holds the keys (admitHandshake()).
    m_handshakePacket = HandshakeFingerprint::of(packet);
    if (!m_handshakePacket) {
        closeNow();
        return;
    }
    if (m_introduced) {
        handshakeAgreed(ZaraderUzazirCrypto::serverAccept(packet, m_keys->mlkem.decapsulationKey,
                                                          m_keys->x25519.privateKey.view()));
        return;
    }
    // A stranger's key agreement waits its turn on the strangers' loop; one that finds the loop
    // full is closed.
    m_agreeing = true;
    // The work gets its own copy of the packet and shares the keys and the guard, because the
    // session and its buffer may be gone by the time it runs. The weak pointer lets a closed
    // session skip the costly agreement.
    bool posted = m_runtime.postStrangerWork(
        [weak = weak_from_this(), strand = m_strand, keys = m_keys, guard = m_replayGuard, fingerprint = *m_handshakePacket,
         packet = Bytes(packet.begin(), packet.end())] {
            if (weak.expired())
                return;
            // The same packet may have been settled by another connection while this one waited.
            auto agreed = guard->known(fingerprint)
                              ? TunnelResult<TunnelSessionKeys>(std::unexpected(QuantumVPNError::handshakeFailed("replayed")))
                              : ZaraderUzazirCrypto::serverAccept(packet, keys->mlkem.decapsulationKey,
                                                                  keys->x25519.privateKey.view());
            // The session's members are touched only on its strand, so the outcome travels back
            // there before it is used.
            asio::post(strand, [weak, agreed = std::move(agreed)]() mutable {
                if (auto self = weak.lock())
                    self->handshakeAgreed(std::move(agreed));
            });
        });
    if (!posted)
        closeNow();
}

void RelayServerSession::handshakeAgreed(TunnelResult<TunnelSessionKeys> keys)
{
    m_agreeing = false;
    // The setup timer or close() may have ended the session while the agreement waited.
    if (m_closed)
        return;
    if (!keys) {
        // The same bytes would fail again.
        m_replayGuard->refuse(*m_handshakePacket);
        closeNow();
        return;
    }
    // Exactly the handshake is dropped, so the buffer starts at the command frame: of 1700
    // buffered bytes, 78 remain. Both keys must be set before readCommandFrame() asks for the
    // first frame.
    m_pump.reader().buffer().consume(ZaraderUzazirCrypto::handshakeLength);
    m_pump.reader().setKey(std::move(keys->clientToServerKey));
    m_pump.writer().setKey(std::move(keys->serverToClientKey));
    readCommandFrame();
}

void RelayServerSession::readCommandFrame()
{
    auto frame = m_pump.reader().next();
    if (!frame) {
        // A bad length, or a frame that does not open under the packet's keys: the same opening
        // sent again would fail again.
        m_replayGuard->refuse(*m_handshakePacket);
        closeNow();
        return;
    }
    // No whole frame yet: receive more and come back here. The packet stays unsettled until a
    // frame opens or fails.
    if (!*frame) {
        // A client that ends its stream in place of a command has shown nothing of its keys: it
        // is closed without a reply, since any reply would be sealed under keys that anyone can
        // make with a packet of the right shape.
        m_pump.receiveSealed(kFrameReadSize, [this] { readCommandFrame(); }, [this](std::error_code) { closeNow(); });
        return;
    }
    if (!admitHandshake()) {
        closeNow();
        return;
    }
    handleCommand(**frame);
}

// known() may have passed for two connections at the same moment; admit() both decides and
// records, so just one of them goes on. The fingerprint is cleared afterwards, so the refuse()
// calls that dereference it belong to the steps before this one.
bool RelayServerSession::admitHandshake()
{
    bool admitted = m_replayGuard->admit(*m_handshakePacket);
    m_handshakePacket.reset();
    // A client that holds the keys: no longer one of the listener's.
    if (admitted)
        m_place.release();
    return admitted;
}

void RelayServerSession::handleCommand(const Bytes& plaintext)
{
    auto command = RelayCommand::parse(plaintext);
    // Whatever is not a connect, "PING" included, is answered from refusalReply() and ends the
    // session without touching the target.
    if (command.kind != RelayCommand::Kind::connect) {
        replyAndClose(command.refusalReply());
        return;
    }
    connectTarget(std::move(command.target.host), command.target.port);
}

void RelayServerSession::replyAndClose(std::string_view reply)
{
    // A failed dial and the setup timer can both ask for a reply; the first one wins. The session
    // closes only when the sealed reply has been sent.
    if (m_answered)
        return;
    m_answered = true;
    m_connector.cancel();
    TunnelSocket::close(m_target);
    m_pump.sendSealed(asBytes(reply), [this] { closeNow(); });
}

void RelayServerSession::connectTarget(std::string host, std::uint16_t port)
{
    // From here on the setup timer answers with a failure reply instead of closing silently.
    m_dialing = true;
    m_connector.connect(m_target, host, port, [self = shared_from_this()](std::error_code error) {
        if (self->m_closed || self->m_answered)
            return;
        if (error) {
            self->replyAndClose(RelayCommand::connectFailedReply);
            return;
        }
        TunnelSocket::sendPromptly(self->m_target);
        self->m_targetConnected = true;
        // Set on success as well, so that no failure reply can follow the OK. The setup timer has
        // done its work and does not limit the relaying.
        self->m_answered = true;
        self->m_setupTimer.cancel();
        // Relaying waits for the OK to be sent, so the client's first frame is the answer and the
        // target's data comes after it.
        self->m_pump.sendSealed(asBytes(RelayCommand::okReply), [self] { self->startRelaying(); });
    });
}

void RelayServerSession::startRelaying()
{
    TunnelFramePump::SealedToPlain clientToTarget;
    clientToTarget.frameFailed = [this](const QuantumVPNError&) { abortRelaying(); };
    // The client's stream ended (or failed) without an end-of-stream frame.
    clientToTarget.streamEnded = [this](std::error_code) { abortRelaying(); };
    // Only the target's sending side ends: its response may still be on the way, and the session
    // lives on until that direction has ended too.
    clientToTarget.endOfStream = [this] {
        m_clientEOFSent = true;
        TunnelSocket::endSending(m_target);
        closeIfBothEnded();
    };
    m_pump.relaySealedToPlain(kFrameReadSize, std::move(clientToTarget));
    pumpTargetToClient();
}

void RelayServerSession::pumpTargetToClient()
{
    // The next read starts when the previous chunk has been sent, so a slow client slows the
    // target down and at most one chunk of up to 32768 bytes is in hand.
    m_pump.receivePlain(
        kTargetReadSize, [this](ByteView chunk) { m_pump.sendSealed(chunk, [this] { pumpTargetToClient(); }); },
        [this](std::error_code error) {
            if (error != asio::error::eof) {
                // The target failed (a reset): no end-of-stream frame, so the client sees an abort.
                closeNow();
                return;
            }
            // An empty payload is the end-of-stream frame. The flag is set once it has been sent,
            // so closeIfBothEnded() cannot close the client before the frame is out.
            m_pump.sendSealed({}, [this] {
                m_targetEOFSent = true;
                closeIfBothEnded();
            });
        });
}

void RelayServerSession::abortRelaying()
{
    // The reset must come before closeNow(), which would otherwise close the target in the
    // ordinary way.
    TunnelSocket::abort(m_target);
    closeNow();
}

void RelayServerSession::closeIfBothEnded()
{
    if (m_clientEOFSent && m_targetEOFSent)
        closeNow();
}

} // namespace sorvanite
