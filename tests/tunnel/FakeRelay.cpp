/*
 * Plays the relay's half of an HxTPv1 session and then breaks off, or finishes, in the way the
 * test chose. A connection first goes through the handshake, which yields one key per direction;
 * the reader then opens client frames until the command is out, and the writer seals the replies.
 * The constructor leaves the server's port in the profile, so a client built from that profile
 * reaches this relay.
 */
#include "tunnel/FakeRelay.h"

#include "tunnel/TunnelFrameReader.h"
#include "tunnel/TunnelFrameWriter.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <thread>

namespace sorvanite::test {

FakeRelay::FakeRelay(Behaviour behaviour, std::string answer)
    : m_keys(freshRelayKeys())
{
    // The lambda reads the keys through `this`; m_server is the last member, so it is destroyed
    // before them.
    m_server = std::make_unique<ScriptedTcpServer>([this, behaviour, answer](ScriptedTcpServer::Connection& connection) {
        Bytes handshake = connection.read(ZaraderUzazirCrypto::handshakeLength);
        auto keys = ZaraderUzazirCrypto::serverAccept(handshake, m_keys.mlkem.decapsulationKey,
                                                      m_keys.x25519.privateKey.view());
        if (!keys)
            return;
        TunnelFrameReader reader(true);
        reader.setKey(std::move(keys->clientToServerKey));
        TunnelFrameWriter writer(false);
        writer.setKey(std::move(keys->serverToClientKey));
        for (;;) {
            auto next = reader.next();
            if (!next)
                return;
            if (*next) {
                *m_command = std::string(asText(**next));
                *m_haveCommand = true;
                break;
            }
            // Single bytes keep the relay from reading past the command frame.
            Bytes more = connection.read(1);
            if (more.empty())
                return;
            reader.buffer().append(more);
        }
        // The writer counts its frames, so "OK" is sealed at sequence 0 and the answer at 1.
        auto send = [&](std::string_view plaintext) { connection.write(*writer.seal(asBytes(plaintext))); };
        switch (behaviour) {
        case Behaviour::closeAfterHandshake:
            return;
        case Behaviour::refuseConnect:
            send("ERR:Connect failed\n");
            return;
        case Behaviour::neverAcknowledge:
            connection.waitForClose();
            return;
        case Behaviour::flipBitAfterOk: {
            send("OK\n");
            Bytes frame = *writer.seal(asBytes(answer));
            // This byte lies in the 16-byte tag at the frame's end. The length field stays intact,
            // so the client gets a whole frame that fails authentication.
            frame[frame.size() - 3] ^= 0x04;
            connection.write(frame);
            connection.waitForClose();
            return;
        }
        case Behaviour::closeAfterData:
            send("OK\n");
            send(answer);
            return;
        case Behaviour::cutInsideFrame: {
            send("OK\n");
            Bytes frame = *writer.seal(asBytes(answer));
            // The default answer of 16 bytes makes a 36-byte frame; 18 are sent, the length field
            // and 14 of the 32 body bytes.
            connection.write(ByteView(frame).first(frame.size() / 2));
            return;
        }
        case Behaviour::answerAndEnd:
            send("OK\n");
            send(answer);
            send("");
            connection.waitForClose();
            return;
        }
    });
    m_keys.profile.port = m_server->port();
}

std::string FakeRelay::command() const
{
    // The flag is set after the text is stored, so checking it first avoids reading a half-written
    // string.
    return m_haveCommand->load() ? *m_command : std::string();
}

} // namespace sorvanite::test
