/*
 * Carries one browser connection through the relay: reads a proxy request head, opens a sealed
 * tunnel to the target it names and moves bytes both ways until the relay ends the stream or
 * something fails. Head reading, relay connection, acknowledgement and pumping follow one another
 * on the strand, each started by the completion of the one before. Until the tunnel stands,
 * failures go through failAndClose(), which can still send an HTTP reply; afterwards the
 * connection is closed or reset instead. m_failing, m_tunnelEstablished and m_closed tell late
 * callbacks that their step is over, and m_timer serves first the head and then the relay's
 * acknowledgement.
 */
#include "tunnel/TunnelBridgeSession.h"

#include "tls/ConnectionErrorMapping.h"
#include "tls/ProbeConnection.h"
#include "tunnel/LingeringClose.h"
#include "tunnel/ProxyRequest.h"
#include "tunnel/RelayCommand.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <algorithm>

namespace sorvanite {
namespace {

// Chosen so that a read never runs past the buffer. With a maximum head of 100 bytes and a buffer
// of 150, a read is 50 bytes long; it starts at offset 100 at the latest and so ends at 150 at
// most.
constexpr std::size_t kHeadReadSize = TunnelBridgeSession::headBufferSize - TunnelBridgeSession::maximumHeadBytes;
constexpr std::size_t kMaximumHeadBytes = TunnelBridgeSession::maximumHeadBytes;
constexpr std::size_t kDataReadSize = 32768;
constexpr std::string_view kHeadEnd = "\r\n\r\n";

// Where the end of a head can be in `received` when the bytes before `checkedUpTo` held none.
std::size_t headEnd(ByteView received, std::size_t checkedUpTo)
{
    // The search steps back three bytes because the four-byte end may straddle two reads. With
    // checkedUpTo 100 it starts at 97: if bytes 97 to 99 are "\r\n\r" and byte 100 is "\n", the
    // result is 97. Below 3 it starts at 0. The result is where the blank line's marker begins, or
    // received.size() when there is none.
    auto from = checkedUpTo >= kHeadEnd.size() - 1 ? checkedUpTo - (kHeadEnd.size() - 1) : 0;
    auto found = std::search(received.begin() + static_cast<std::ptrdiff_t>(std::min(from, received.size())),
                             received.end(), kHeadEnd.begin(), kHeadEnd.end());
    return static_cast<std::size_t>(found - received.begin());
}

} // namespace

bool TunnelBridgeSession::headArrived(ByteView received, std::size_t checkedUpTo)
{
    // Too many bytes without an end also count as arrived, so that an endless head is judged and
    // refused rather than waited for.
    return received.size() > kMaximumHeadBytes || headEnd(received, checkedUpTo) < received.size();
}

std::optional<std::string> TunnelBridgeSession::headRefusal(ByteView received, std::string_view expectedCredential)
{
    // Searches from the start, since a static check has no earlier position to go on from. Nothing
    // means the head passes; the session parses it again in handleProxyHeaders() to get the
    // target.
    auto length = headEnd(received, 0);
    if (length == received.size())
        return refusalReply(ProxyRequest::Refusal::badRequest);
    auto request = ProxyRequest::parse(received.first(length), expectedCredential);
    if (!request)
        return refusalReply(request.error());
    return std::nullopt;
}

std::string TunnelBridgeSession::refusalReply(ProxyRequest::Refusal refusal)
{
    switch (refusal) {
    case ProxyRequest::Refusal::proxyAuthenticationRequired:
        return std::string(authenticationRequiredReply);
    case ProxyRequest::Refusal::methodNotAllowed:
        return failureReply("405 Method Not Allowed");
    case ProxyRequest::Refusal::badRequest:
        // Leaves the switch for the 400 below, which also serves as the reply for any value
        // without a case of its own.
        break;
    }
    return failureReply("400 Bad Request");
}

std::string TunnelBridgeSession::failureReply(std::string_view status)
{
    // The status is code and phrase together: "502 Bad Gateway" gives the first line "HTTP/1.1 502
    // Bad Gateway". The blank line ends the reply, which has no body; its end is marked by the
    // connection closing.
    return "HTTP/1.1 " + std::string(status) + "\r\nProxy-Agent: Sorvanite-ZaraderUzazir\r\nConnection: close\r\n\r\n";
}

// m_headerLength is initialised from m_headerBuffer.size(), after the bytes have been moved in, so
// m_headerBuffer must stay declared ahead of it in the class. The pump takes the relay as its
// sealed side and the browser as its plain side. As its first callback uses shared_from_this(),
// the session has to be owned by a shared_ptr before start().
TunnelBridgeSession::TunnelBridgeSession(TunnelSocket::Strand strand, asio::ip::tcp::socket local,
                                         ZaraderUzazirProfile profile, std::shared_ptr<const PinnedRelayKeys> relayKeys,
                                         SecureBytes expectedCredential, TunnelTimeouts timeouts, Events events,
                                         AwaitingHeadLimit refusedLingering,
                                         std::shared_ptr<RelayIntroductions> relayIntroductions, ArrivedHead arrived)
    : m_strand(strand)
    , m_local(std::move(local))
    , m_relay(strand)
    , m_connector(strand)
    , m_timer(strand)
    , m_firstByteTimer(strand)
    , m_profile(std::move(profile))
    , m_relayKeys(std::move(relayKeys))
    , m_expectedCredential(std::move(expectedCredential))
    , m_timeouts(timeouts)
    , m_events(std::move(events))
    , m_refusedLingering(std::move(refusedLingering))
    , m_relayIntroductions(std::move(relayIntroductions))
    , m_place(std::move(arrived.place))
    , m_acceptedAt(arrived.acceptedAt)
    , m_headerBuffer(std::move(arrived.bytes))
    , m_headerLength(std::min(arrived.length, m_headerBuffer.size()))
    , m_pump(strand, m_relay, m_local, TunnelFramePump::Side::client,
             {[this] { return std::shared_ptr<void>(shared_from_this()); }, [this] { return m_closed; },
              [this] { closeNow(); }})
{
}

void TunnelBridgeSession::start()
{
    asio::dispatch(m_strand, [self = shared_from_this()] {
        if (self->m_closed)
            return;
        // A connection that sends no byte of its head soon, or no complete head in time, is
        // closed without a reply.
        self->m_firstByteTimer.expires_at(self->m_acceptedAt + self->m_timeouts.headFirstByte);
        self->m_firstByteTimer.async_wait(
            asio::bind_executor(self->m_strand, [weak = std::weak_ptr(self)](std::error_code error) {
                auto self = weak.lock();
                // A zero length alone does not prove silence: handleProxyHeaders() sets it back to
                // zero once the head is accepted, hence the second test. For a head that came with
                // the listener's bytes this timer is not cancelled at the first byte, so these
                // tests are what stop it.
                if (!error && self && self->m_headerLength == 0 && !self->m_headReceived)
                    self->closeNow();
            }));
        self->m_timer.expires_at(self->m_acceptedAt + self->m_timeouts.requestHead);
        self->m_timer.async_wait(asio::bind_executor(self->m_strand, [weak = std::weak_ptr(self)](std::error_code error) {
            auto self = weak.lock();
            // The same timer is set again for the relay's acknowledgement. A head timeout that was
            // already queued when the head was accepted must not end the session.
            if (!error && self && !self->m_headReceived)
                self->closeNow();
        }));
        // Bytes the listener has read are examined before any new read: the head may be complete
        // already, and the browser would then send nothing more.
        if (self->m_headerLength > 0)
            self->processHead();
        else
            self->readProxyRequest();
    });
}

void TunnelBridgeSession::close()
{
    asio::dispatch(m_strand, [self = shared_from_this()] { self->closeNow(); });
}

void TunnelBridgeSession::closeNow()
{
    if (m_closed)
        return;
    // Set first, so that the handlers completed by the cancels and closes below see a closed
    // session; a repeated call returns above.
    m_closed = true;
    m_place.release();
    m_introduction.release();
    m_headerBuffer.clear();
    m_timer.cancel();
    m_firstByteTimer.cancel();
    m_connector.cancel();
    TunnelSocket::close(m_local);
    TunnelSocket::close(m_relay);
    if (m_events.onClose)
        m_events.onClose(this);
}

// Reads on behind the bytes already held. The caller must have m_headerLength at no more than
// kMaximumHeadBytes, or the read would not fit: start() calls with zero, and processHead() checks
// the limit first.
void TunnelBridgeSession::readProxyRequest()
{
    // Room for the longest head that is still read on, and one more read.
    if (m_headerBuffer.size() < headBufferSize)
        m_headerBuffer.resize(headBufferSize);
    m_local.async_read_some(
        asio::buffer(m_headerBuffer.data() + m_headerLength, kHeadReadSize),
        asio::bind_executor(m_strand, [self = shared_from_this()](std::error_code error, std::size_t count) {
            if (self->m_closed)
                return;
            if (count > 0 && self->m_headerLength == 0)
                self->m_firstByteTimer.cancel();
            self->m_headerLength += count;
            // A browser that has only ended its sending side can still read a reply, so it gets a
            // 400; after any other error there is nobody to answer.
            if (count == 0) {
                if (error == asio::error::eof)
                    self->failAndClose(failureReply("400 Bad Request"));
                else
                    self->closeNow();
                return;
            }
            self->processHead();
        }));
}

void TunnelBridgeSession::processHead()
{
    ByteView buffered = m_headerBuffer.view().first(m_headerLength);
    // Search only where the end of the head can newly be.
    auto headLength = headEnd(buffered, m_headerSearchedUpTo);
    m_headerSearchedUpTo = buffered.size();
    // The limit is applied only while no end has been found: a head whose end came with the last
    // read is parsed even if the buffer now holds more than the maximum.
    if (headLength == buffered.size()) {
        if (buffered.size() > kMaximumHeadBytes)
            failAndClose(failureReply("400 Bad Request"));
        else
            readProxyRequest();
        return;
    }
    // Copied out, because the header buffer is cleared once the head is accepted. With 120 bytes
    // buffered and the head ending at 100, the trailing data starts at 104 and is 16 bytes long.
    auto trailing = buffered.subspan(headLength + kHeadEnd.size());
    m_initialTrailingLocalData.assign(trailing.begin(), trailing.end());
    handleProxyHeaders(buffered.first(headLength));
}

// Turns an accepted head into what the tunnel will carry first. After CONNECT, trailing bytes stay
// in m_initialTrailingLocalData and follow the 200 reply; for a plain request they are joined to
// the rewritten head. The head is a view into m_headerBuffer, so parsing has to come before that
// buffer is cleared.
void TunnelBridgeSession::handleProxyHeaders(ByteView head)
{
    auto request = ProxyRequest::parse(head, asText(m_expectedCredential.view()));
    if (!request) {
        failAndClose(refusalReply(request.error()));
        return;
    }
    m_timer.cancel();
    m_headReceived = true;
    // Accepted: the browser's own connection, an active stream, no longer one of the listener's.
    m_place.release();
    m_destHost = request->target.host;
    m_destPort = request->target.port;
    if (!request->isConnect) {
        m_requestBody = request->body;
        // take() tells how many of the bytes belong to this request's body. If 10 bytes trail and
        // all 10 belong, they are carried along; if only 4 do, the other 6 start something else
        // and the connection is closed. The same tracker goes on counting in
        // forwardRequestBytes().
        auto belonging = m_requestBody->take(m_initialTrailingLocalData);
        if (!belonging) {
            failAndClose(failureReply("400 Bad Request"));
            return;
        }
        if (*belonging < m_initialTrailingLocalData.size()) {
            // A second request behind the first: only one is carried.
            closeNow();
            return;
        }
        m_initialPlainHTTPPayload = std::move(request->rewrittenHead);
        m_initialPlainHTTPPayload->append(asText(m_initialTrailingLocalData));
        m_initialTrailingLocalData.clear();
    }
    m_headerBuffer.clear();
    m_headerLength = 0;
    openPinnedRelayTunnel();
}

void TunnelBridgeSession::failAndClose(std::string_view reply)
{
    if (m_closed || m_failing)
        return;
    // Unlike m_closed, this leaves the browser's socket open for the reply, while the timer and
    // relay callbacks still see that the attempt is over. It also keeps a second failure from
    // sending a second reply.
    m_failing = true;
    m_timer.cancel();
    m_firstByteTimer.cancel();
    // The relay connection's source is given up with it.
    m_introduction.release();
    m_connector.cancel();
    TunnelSocket::close(m_relay);
    // Shared with the completion handler, since the bytes must outlive this call until the write
    // has finished.
    auto bytes = std::make_shared<std::string>(reply);
    // No other send is pending on the browser connection: failures come before anything was
    // written to it.
    asio::async_write(m_local, asio::buffer(*bytes),
                      asio::bind_executor(m_strand, [self = shared_from_this(), bytes](std::error_code error, std::size_t) {
                          if (error)
                              self->closeNow();
                          else
                              self->closeAfterReply();
                      }));
}

void TunnelBridgeSession::openPinnedRelayTunnel()
{
    // One limit, counted from now, for computing the handshake, connecting, sending and the
    // relay's answer together; it is cancelled in tunnelEstablished().
    m_timer.expires_after(m_timeouts.relayAcknowledgement);
    m_timer.async_wait(asio::bind_executor(m_strand, [weak = weak_from_this()](std::error_code error) {
        auto self = weak.lock();
        if (error || !self || self->m_closed || self->m_failing || self->m_tunnelEstablished)
            return;
        self->reportError("Relay ACK error for " + self->m_destHost + ": timed out");
        self->failAndClose(failureReply("502 Bad Gateway"));
    }));

    // To a remote relay, the connection opens while the handshake is computed: the connector
    // reports on this strand, so never before the keys and the packet are in place. To the
    // built-in relay, it opens once the packet is ready and introduced, and the bytes follow at
    // once.
    bool toBuiltInRelay = m_relayIntroductions != nullptr;
    if (!toBuiltInRelay)
        connectToRelay();
    auto client = ZaraderUzazirCrypto::clientInitiate(*m_relayKeys);
    // A connection to a remote relay may already be under way here. failAndClose() cancels it, and
    // relayConnected() ignores a late result because m_failing is set.
    if (!client) {
        failAndClose(failureReply("502 Bad Gateway"));
        return;
    }
    m_handshakePacket = std::move(client->handshakePacket);
    // The keys are the mirror image of the relay session's: this side writes with
    // clientToServerKey and reads with serverToClientKey.
    m_pump.writer().setKey(std::move(client->keys.clientToServerKey));
    m_pump.reader().setKey(std::move(client->keys.serverToClientKey));
    if (toBuiltInRelay)
        connectToBuiltInRelay();
}

void TunnelBridgeSession::connectToRelay()
{
    m_connector.connect(m_relay, m_profile.host, m_profile.port,
                        [self = shared_from_this()](std::error_code error) { self->relayConnected(error); });
}

void TunnelBridgeSession::connectToBuiltInRelay()
{
    std::error_code notLiteral;
    auto relay = asio::ip::make_address(m_profile.host, notLiteral);
    // Until its bytes arrive, the relay's listener knows the connection only by where it comes
    // from: it leaves from a port of its own, introduced with the packet, so that strangers'
    // connections never take its place meanwhile.
    std::expected<std::uint16_t, std::error_code> source = std::unexpected(notLiteral);
    // Only an IPv4 loopback literal gets a port of its own. For a host name or any other address,
    // source keeps its initial state without a value, and the ordinary connection below is used.
    if (!notLiteral && relay.is_v4() && relay.is_loopback())
        source = RelayIntroductions::bindSource(m_relay);
    if (!source) {
        // No port of its own to be had (other programs hold every one a bind may take, while a
        // connection may still share one): an ordinary connection, told by its bytes alone.
        m_introduction = m_relayIntroductions->introduce(m_handshakePacket);
        connectToRelay();
        return;
    }
    // Introduced before the connection is opened, so that the listener can already recognise the
    // source port when it accepts. m_relay was bound to that port by bindSource(), so this same
    // socket has to make the connection.
    m_introduction = m_relayIntroductions->introduce(m_handshakePacket, *source);
    m_connector.connectFrom(m_relay, asio::ip::tcp::endpoint(relay, m_profile.port),
                            [self = shared_from_this()](std::error_code error) { self->relayConnected(error); });
}

void TunnelBridgeSession::relayConnected(std::error_code error)
{
    // The acknowledgement timer may have failed the attempt while this completion was queued.
    if (m_closed || m_failing || m_tunnelEstablished)
        return;
    if (error) {
        // The cause goes to the error event in full; the browser is told no more than 502.
        reportError("Relay connection failed (" + m_profile.host + ":" + std::to_string(m_profile.port) +
                    "): " + ConnectionErrorMapping::describe(error));
        failAndClose(failureReply("502 Bad Gateway"));
        return;
    }
    sendHandshake();
}

void TunnelBridgeSession::sendHandshake()
{
    TunnelSocket::sendPromptly(m_relay);
    // Sealed as this side's first frame and joined to the handshake in one write: the relay acts
    // on an opening only when it has both, and nothing has to come back in between.
    auto command = m_pump.writer().seal(asBytes(RelayCommand::connectCommand(m_destHost, m_destPort)));
    if (!command) {
        reportError("Hx handshake seal failed: " + command.error().message);
        failAndClose(failureReply("502 Bad Gateway"));
        return;
    }
    // The packet is moved out, so the handshake can be sent once per session; any introduction has
    // been made from it by then.
    auto payload = std::make_shared<Bytes>(std::move(m_handshakePacket));
    payload->insert(payload->end(), command->begin(), command->end());
    asio::async_write(m_relay, asio::buffer(*payload),
                      asio::bind_executor(m_strand, [self = shared_from_this(), payload](std::error_code error,
                                                                                          std::size_t) {
                          if (self->m_closed || self->m_failing || self->m_tunnelEstablished)
                              return;
                          if (error) {
                              self->reportError("Relay send error: " + ConnectionErrorMapping::describe(error));
                              self->failAndClose(failureReply("502 Bad Gateway"));
                              return;
                          }
                          self->awaitRelayConnectAck();
                      }));
}

// Looks in the reader before receiving, and comes back here after each receive until a whole frame
// is there. Frames that arrive together with the OK stay in the reader, where pumpRelayToLocal()
// picks them up.
void TunnelBridgeSession::awaitRelayConnectAck()
{
    auto frame = m_pump.reader().next();
    if (!frame) {
        reportError("Relay ACK error for " + m_destHost + ": " + frame.error().errorDescription());
        failAndClose(failureReply("502 Bad Gateway"));
        return;
    }
    if (*frame) {
        std::string reply = RelayCommand::replyText(**frame);
        // Anything but "OK" is a refusal, and its text goes into the error event.
        if (reply == "OK") {
            tunnelEstablished();
            return;
        }
        reportError("Relay rejected " + m_destHost + ": " + reply);
        failAndClose(failureReply("502 Bad Gateway"));
        return;
    }
    m_pump.receiveSealed(
        kDataReadSize,
        [this] {
            if (!m_failing && !m_tunnelEstablished)
                awaitRelayConnectAck();
        },
        [this](std::error_code error) {
            if (m_failing || m_tunnelEstablished)
                return;
            // A relay that refuses a handshake closes without a reply, so a stream that ends here
            // is reported as a rejection with an empty reason.
            if (error == asio::error::eof)
                reportError("Relay rejected " + m_destHost + ": ");
            else
                reportError("Relay ACK error for " + m_destHost + ": " + ConnectionErrorMapping::describe(error));
            failAndClose(failureReply("502 Bad Gateway"));
        });
}

void TunnelBridgeSession::tunnelEstablished()
{
    // Set before anything is sent to the browser: from here on the acknowledgement callbacks and
    // the relay timeout do nothing, so no 502 can land in the middle of tunnel data.
    m_tunnelEstablished = true;
    m_introduction.release();
    m_timer.cancel();
    if (m_events.onHandshake)
        m_events.onHandshake(m_destHost);
    // A plain request gets no 200 of its own, because the browser is waiting for the target's
    // response. The response is pumped at once, without waiting for the upload, as a target may
    // answer before the whole body has arrived.
    if (m_initialPlainHTTPPayload) {
        std::string payload = std::move(*m_initialPlainHTTPPayload);
        m_initialPlainHTTPPayload.reset();
        forwardLocalChunkToRelay(asBytes(payload), [this] { continueBrowserSide(); });
        pumpRelayToLocal();
        return;
    }
    // After CONNECT, both directions start only when the 200 has been sent, so no byte from the
    // target can get ahead of it. Bytes the browser sent early go first, before any new read, to
    // keep their order.
    m_pump.sendPlain(Bytes(connectionEstablishedReply.begin(), connectionEstablishedReply.end()), [this] {
        if (!m_initialTrailingLocalData.empty()) {
            Bytes early = std::move(m_initialTrailingLocalData);
            m_initialTrailingLocalData.clear();
            forwardLocalChunkToRelay(early, [this] { continueBrowserSide(); });
        } else {
            continueBrowserSide();
        }
        pumpRelayToLocal();
    });
}

void TunnelBridgeSession::forwardLocalChunkToRelay(ByteView chunk, std::function<void()> then)
{
    // The event reports the size of the sealed frame, not of the chunk; a size of 0 is not
    // reported.
    auto frameSize = m_pump.sendSealed(chunk, std::move(then));
    if (frameSize > 0 && m_events.onTX)
        m_events.onTX(frameSize);
}

// Needs m_requestBody, so it serves plain requests only. For a chunk of 100 bytes: if 100 belong
// to the body, they are forwarded and reading goes on; if 60 belong, those are sent and the
// session then closes, and the other 40 are never forwarded.
void TunnelBridgeSession::forwardRequestBytes(ByteView bytes, std::function<void()> then)
{
    auto belonging = m_requestBody->take(bytes);
    if (!belonging || *belonging == 0) {
        // Malformed framing, or a byte after the one request: the session ends at once, without
        // an end-of-stream frame, so the target never takes this for a complete request.
        closeNow();
        return;
    }
    if (*belonging < bytes.size()) {
        forwardLocalChunkToRelay(bytes.first(*belonging), [this] { closeNow(); });
        return;
    }
    forwardLocalChunkToRelay(bytes, std::move(then));
}

void TunnelBridgeSession::continueBrowserSide()
{
    if (m_localEOFReceived)
        m_pump.sendEndOfStream();
    else
        pumpLocalToRelay();
}

void TunnelBridgeSession::pumpLocalToRelay()
{
    // One chunk at a time: the next read starts when the frame before it has been sent, so a slow
    // relay holds the browser back.
    m_pump.receivePlain(
        kDataReadSize,
        [this](ByteView chunk) {
            // Bytes after CONNECT are carried unexamined; those of a plain request are measured
            // against its body first.
            if (m_requestBody)
                forwardRequestBytes(chunk, [this] { pumpLocalToRelay(); });
            else
                forwardLocalChunkToRelay(chunk, [this] { pumpLocalToRelay(); });
        },
        [this](std::error_code error) {
            if (error != asio::error::eof) {
                closeNow();
                return;
            }
            m_localEOFReceived = true;
            // A browser that ends its stream inside the one request's body: never a complete request.
            if (m_requestBody && !m_requestBody->isComplete()) {
                closeNow();
                return;
            }
            // The relay passes this on by ending the target's sending side. The session stays
            // open, as the response may still be coming through pumpRelayToLocal().
            m_pump.sendEndOfStream();
        });
}

// Only an end-of-stream frame counts as a proper end. A frame that does not open, or a stream that
// merely stops, leads to abortTunnel(), so the browser sees a reset and does not take a cut
// response for a whole one.
void TunnelBridgeSession::pumpRelayToLocal()
{
    TunnelFramePump::SealedToPlain relayToLocal;
    relayToLocal.frameFailed = [this](const QuantumVPNError& error) { abortTunnel(error.errorDescription()); };
    relayToLocal.streamEnded = [this](std::error_code error) {
        if (error != asio::error::eof)
            abortTunnel(ConnectionErrorMapping::describe(error));
        else if (m_pump.reader().holdsPartialFrame())
            abortTunnel("the relay's stream ended inside a frame");
        else
            abortTunnel("the relay closed the connection without an end-of-stream frame");
    };
    // The end of the relay's direction ends the whole session, even if the browser has not
    // finished sending.
    relayToLocal.endOfStream = [this] { closeAfterReply(); };
    relayToLocal.carried = [this](std::size_t count) {
        if (m_events.onRX)
            m_events.onRX(count);
    };
    m_pump.relaySealedToPlain(kDataReadSize, std::move(relayToLocal));
}

void TunnelBridgeSession::reportError(const std::string& text)
{
    if (m_events.onError)
        m_events.onError(text);
}

void TunnelBridgeSession::closeAfterReply()
{
    if (m_closed)
        return;
    // A read of the browser's bytes may be pending: it ends here, and the lingering close reads on.
    std::error_code ignored;
    m_local.cancel(ignored);
    // An accepted connection lingers without needing a place. A refused one needs one from
    // m_refusedLingering; when none is free, it does not linger and closeNow() closes it directly.
    if (m_headReceived) {
        // Moving the socket out leaves m_local unopened, so the closeNow() below does not cut off
        // the lingering connection.
        LingeringClose::start(std::move(m_local), m_timeouts.lingeringClose);
    } else if (auto place = m_refusedLingering.take()) {
        // Refused before its head passed: it lingers in a place of its own, so that refused
        // connections cannot hold descriptors beyond the places, and keeps the listener's place
        // until it closes.
        LingeringClose::start(std::move(m_local), m_timeouts.lingeringClose, std::move(*place), std::move(m_place));
    }
    closeNow();
}

void TunnelBridgeSession::abortTunnel(const std::string& reason)
{
    reportError("Tunnel to " + m_destHost + " aborted: " + reason);
    // The browser's side is reset before closeNow() could close it in order. The relay connection
    // then closes without an end-of-stream frame, which makes the relay session reset the target
    // as well.
    TunnelSocket::abort(m_local);
    closeNow();
}

} // namespace sorvanite
