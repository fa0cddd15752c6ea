#include "tunnel/RelayServerSession.h"

#include "tls/ProbeConnection.h"
#include "tunnel/RelayCommand.h"
#include "tunnel/ZaraderUzazirCrypto.h"

namespace sorvanite {
namespace {

constexpr std::size_t kHandshakeReadSize = 16384;
constexpr std::size_t kFrameReadSize = 32768;
constexpr std::size_t kTargetReadSize = 32768;

} // namespace

RelayServerSession::RelayServerSession(TunnelSocket::Strand strand, asio::ip::tcp::socket client,
                                       std::shared_ptr<const RelayPrivateKeys> keys, TunnelTimeouts timeouts,
                                       CloseHandler onClose)
    : m_strand(strand)
    , m_client(std::move(client))
    , m_target(strand)
    , m_connector(strand)
    , m_setupTimer(strand)
    , m_keys(std::move(keys))
    , m_timeouts(timeouts)
    , m_onClose(std::move(onClose))
{
}

void RelayServerSession::start()
{
    asio::dispatch(m_strand, [self = shared_from_this()] {
        self->m_setupTimer.expires_after(self->m_timeouts.relaySetup);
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
    m_closed = true;
    m_setupTimer.cancel();
    m_connector.cancel();
    TunnelSocket::close(m_client);
    TunnelSocket::close(m_target);
    if (m_onClose)
        m_onClose(this);
}

void RelayServerSession::receiveFromClient(std::size_t maximum, std::function<void()> then,
                                           std::function<void(bool cleanEnd)> ended)
{
    auto room = m_reader.buffer().prepare(maximum);
    m_client.async_read_some(
        asio::buffer(room.data(), room.size()),
        asio::bind_executor(m_strand, [self = shared_from_this(), then = std::move(then),
                                       ended = std::move(ended)](std::error_code error, std::size_t count) {
            if (self->m_closed)
                return;
            self->m_reader.buffer().commit(count);
            if (count > 0) {
                then();
                return;
            }
            ended(error == asio::error::eof);
        }));
}

void RelayServerSession::readHandshake()
{
    auto& buffer = m_reader.buffer();
    if (buffer.size() < ZaraderUzazirCrypto::handshakeLength) {
        receiveFromClient(kHandshakeReadSize, [this] { readHandshake(); }, [this](bool) { closeNow(); });
        return;
    }
    auto keys = ZaraderUzazirCrypto::serverAccept(buffer.view().first(ZaraderUzazirCrypto::handshakeLength),
                                                  m_keys->mlkem.decapsulationKey, m_keys->x25519.privateKey.view());
    if (!keys) {
        closeNow();
        return;
    }
    buffer.consume(ZaraderUzazirCrypto::handshakeLength);
    m_reader.setKey(std::move(keys->clientToServerKey));
    m_writer.setKey(std::move(keys->serverToClientKey));
    readCommandFrame();
}

void RelayServerSession::readCommandFrame()
{
    auto frame = m_reader.next();
    if (!frame) {
        closeNow();
        return;
    }
    if (!*frame) {
        // The client ending its stream in place of a command counts as an empty command.
        receiveFromClient(kFrameReadSize, [this] { readCommandFrame(); }, [this](bool cleanEnd) {
            if (cleanEnd && !m_reader.holdsPartialFrame())
                handleCommand({});
            else
                closeNow();
        });
        return;
    }
    handleCommand(**frame);
}

void RelayServerSession::handleCommand(const Bytes& plaintext)
{
    auto command = RelayCommand::parse(plaintext);
    if (command.kind != RelayCommand::Kind::connect) {
        replyAndClose(command.refusalReply());
        return;
    }
    connectTarget(std::move(command.target.host), command.target.port);
}

void RelayServerSession::sendFrame(ByteView plaintext, std::function<void()> then)
{
    auto frame = m_writer.seal(plaintext);
    if (!frame) {
        closeNow();
        return;
    }
    auto bytes = std::make_shared<Bytes>(std::move(*frame));
    asio::async_write(m_client, asio::buffer(*bytes),
                      asio::bind_executor(m_strand, [self = shared_from_this(), bytes, then = std::move(then)](
                                                        std::error_code error, std::size_t) {
                          if (self->m_closed)
                              return;
                          if (error) {
                              self->closeNow();
                              return;
                          }
                          then();
                      }));
}

void RelayServerSession::replyAndClose(std::string_view reply)
{
    if (m_answered)
        return;
    m_answered = true;
    m_connector.cancel();
    TunnelSocket::close(m_target);
    sendFrame(asBytes(reply), [this] { closeNow(); });
}

void RelayServerSession::connectTarget(std::string host, std::uint16_t port)
{
    m_dialing = true;
    m_connector.connect(m_target, host, port, [self = shared_from_this()](std::error_code error) {
        if (self->m_closed || self->m_answered)
            return;
        if (error) {
            self->replyAndClose(RelayCommand::connectFailedReply);
            return;
        }
        self->m_targetConnected = true;
        self->m_answered = true;
        self->m_setupTimer.cancel();
        self->sendFrame(asBytes(RelayCommand::okReply), [self] {
            self->pumpClientToTarget();
            self->pumpTargetToClient();
        });
    });
}

void RelayServerSession::pumpClientToTarget()
{
    auto frame = m_reader.next();
    if (!frame) {
        abortRelaying();
        return;
    }
    if (!*frame) {
        receiveFromClient(kFrameReadSize, [this] { pumpClientToTarget(); }, [this](bool) {
            // The client's stream ended (or failed) without an end-of-stream frame.
            abortRelaying();
        });
        return;
    }
    if ((*frame)->empty()) {
        m_clientEOFSent = true;
        TunnelSocket::endSending(m_target);
        closeIfBothEnded();
        return;
    }
    auto bytes = std::make_shared<Bytes>(std::move(**frame));
    asio::async_write(m_target, asio::buffer(*bytes),
                      asio::bind_executor(m_strand, [self = shared_from_this(), bytes](std::error_code error, std::size_t) {
                          if (self->m_closed)
                              return;
                          if (error) {
                              self->closeNow();
                              return;
                          }
                          self->pumpClientToTarget();
                      }));
}

void RelayServerSession::pumpTargetToClient()
{
    m_targetReadBuffer.resize(kTargetReadSize);
    m_target.async_read_some(
        asio::buffer(m_targetReadBuffer),
        asio::bind_executor(m_strand, [self = shared_from_this()](std::error_code error, std::size_t count) {
            if (self->m_closed)
                return;
            if (count > 0) {
                self->sendFrame(ByteView(self->m_targetReadBuffer).first(count), [self] { self->pumpTargetToClient(); });
                return;
            }
            if (error != asio::error::eof) {
                // The target failed (a reset): no end-of-stream frame, so the client sees an abort.
                self->closeNow();
                return;
            }
            self->sendFrame({}, [self] {
                self->m_targetEOFSent = true;
                self->closeIfBothEnded();
            });
        }));
}

void RelayServerSession::abortRelaying()
{
    TunnelSocket::abort(m_target);
    closeNow();
}

void RelayServerSession::closeIfBothEnded()
{
    if (m_clientEOFSent && m_targetEOFSent)
        closeNow();
}

} // namespace sorvanite
