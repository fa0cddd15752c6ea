#pragma once

#include "tunnel/LoopbackClient.h"
#include "tunnel/RelayIntroductions.h"
#include "tunnel/TunnelFrameReader.h"
#include "tunnel/TunnelFrameWriter.h"
#include "tunnel/ZaraderUzazirProfile.h"

#include <memory>
#include <optional>
#include <string_view>

namespace sorvanite::test {

// A blocking HxTPv1 client for relay tests, built on the shared frame functions.
class TunnelTestClient {
public:
    // Connects to the profile's port on 127.0.0.1 and builds the handshake.
    explicit TunnelTestClient(const ZaraderUzazirProfile& profile);
    // As the built-in relay's clients in its process do: builds the handshake, introduces it and
    // the source it connects from (RelayIntroductions::bindSource()), then connects. Introduced
    // while the client lives; throws when it cannot be.
    TunnelTestClient(const ZaraderUzazirProfile& profile, RelayIntroductions& introductions);

    // The handshake packet and the command sealed at sequence 0, in one write.
    bool sendHandshakeAnd(std::string_view command);
    bool sendFrame(ByteView plaintext);
    // A frame sealed with `keyClientToServer` false (the wrong key) or at a chosen sequence.
    Bytes sealOutOfOrder(ByteView plaintext, std::uint64_t sequence, bool withServerKey) const;

    // The next frame's plaintext; no value when the stream ended or failed first (see
    // connection().end()) or after a frame that does not open.
    std::optional<Bytes> readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Frames until the end-of-stream frame, concatenated; no value when the stream ends without it.
    std::optional<Bytes> readUntilEndOfStream(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Hands bytes that were read from connection() directly to the frame reader.
    void receiveRaw(ByteView bytes) { m_reader.buffer().append(bytes); }

    LoopbackClient& connection() { return *m_connection; }
    const Bytes& handshakePacket() const { return m_handshake; }

private:
    // Builds the handshake and the keys.
    void initiate(const ZaraderUzazirProfile& profile);

    std::unique_ptr<LoopbackClient> m_connection;
    RelayIntroductions::Ticket m_introduction;
    Bytes m_handshake;
    SecureBytes m_clientToServerKey;
    SecureBytes m_serverToClientKey;
    TunnelFrameWriter m_writer{true};
    TunnelFrameReader m_reader{false};
};

} // namespace sorvanite::test
