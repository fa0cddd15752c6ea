/*
 * Plays the client's side of the tunnel: a constructor derives the handshake and two keys, the
 * writer seals what is sent, and the reader opens what arrives in its buffer. The constructors
 * send nothing, so the handshake must go out, through sendHandshakeAnd() or by hand, before the
 * first frame. The keys are held twice, because sealOutOfOrder() needs them without going through
 * the writer.
 */
#include "tunnel/TunnelTestClient.h"

#include "tunnel/ZaraderUzazirCrypto.h"

#include <stdexcept>

namespace sorvanite::test {

TunnelTestClient::TunnelTestClient(const ZaraderUzazirProfile& profile)
    : m_connection(std::make_unique<LoopbackClient>(profile.port))
{
    initiate(profile);
}

TunnelTestClient::TunnelTestClient(const ZaraderUzazirProfile& profile, RelayIntroductions& introductions)
{
    initiate(profile);
    asio::io_context context;
    asio::ip::tcp::socket socket(context);
    auto source = RelayIntroductions::bindSource(socket);
    if (!source)
        throw std::runtime_error("no source to connect from: " + source.error().message());
    // Done before connecting, so that the relay can already know this source when the connection
    // arrives.
    m_introduction = introductions.introduce(m_handshake, *source);
    if (!m_introduction.held())
        throw std::runtime_error("the handshake could not be introduced");
    // release() gives up the descriptor, so the local socket and context can be destroyed without
    // closing the connection.
    m_connection = std::make_unique<LoopbackClient>(profile.port, FileDescriptor(socket.release()));
}

void TunnelTestClient::initiate(const ZaraderUzazirProfile& profile)
{
    auto client = ZaraderUzazirCrypto::clientInitiate(profile);
    if (!client)
        throw std::runtime_error(client.error().description());
    m_handshake = std::move(client->handshakePacket);
    // Copied before the moves below empty the originals.
    m_clientToServerKey = client->keys.clientToServerKey.copy();
    m_serverToClientKey = client->keys.serverToClientKey.copy();
    m_writer.setKey(std::move(client->keys.clientToServerKey));
    m_reader.setKey(std::move(client->keys.serverToClientKey));
}

bool TunnelTestClient::sendHandshakeAnd(std::string_view command)
{
    // A copy, so that handshakePacket() can still return it for a replay.
    Bytes payload = m_handshake;
    auto frame = m_writer.seal(asBytes(command));
    payload.insert(payload.end(), frame->begin(), frame->end());
    return m_connection->send(payload);
}

bool TunnelTestClient::sendFrame(ByteView plaintext)
{
    // An empty plaintext makes the end-of-stream frame.
    auto frame = m_writer.seal(plaintext);
    return frame && m_connection->send(*frame);
}

Bytes TunnelTestClient::sealOutOfOrder(ByteView plaintext, std::uint64_t sequence, bool withServerKey) const
{
    // The writer does not advance: after the command (0) and one sendFrame() (1), sequence 2 is
    // still its next.
    const SecureBytes& key = withServerKey ? m_serverToClientKey : m_clientToServerKey;
    return *ZaraderUzazirCrypto::sealFrame(plaintext, key.view(), sequence, true);
}

std::optional<Bytes> TunnelTestClient::readFrame(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // No outer value means the stream failed to open; an empty inner one means that more bytes
        // are needed. Frames already buffered are returned before the deadline is looked at.
        auto next = m_reader.next();
        if (!next)
            return std::nullopt;
        if (*next)
            return std::move(**next);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        // Takes what is at hand first, then waits for a single byte with the time left; the next
        // pass collects the rest.
        Bytes more = m_connection->read(65536, std::chrono::milliseconds(1));
        if (more.empty()) {
            more = m_connection->read(1, left);
            if (more.empty())
                return std::nullopt;
        }
        m_reader.buffer().append(more);
    }
}

std::optional<Bytes> TunnelTestClient::readUntilEndOfStream(std::chrono::milliseconds timeout)
{
    Bytes all;
    for (;;) {
        // The timeout applies to each frame anew, not to the whole stream.
        auto frame = readFrame(timeout);
        if (!frame)
            return std::nullopt;
        if (frame->empty())
            return all;
        all.insert(all.end(), frame->begin(), frame->end());
    }
}

} // namespace sorvanite::test
