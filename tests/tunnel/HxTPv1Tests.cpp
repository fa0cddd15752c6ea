/*
 * Checks the HxTPv1 protocol from the handshake up to the streaming reader and writer. The
 * handshake turns a relay profile into a packet and two keys; sealFrame and openFramePayload then
 * use a key, a sequence number and a direction flag, which must match on both sides. Below the
 * reader, consumeNextEncryptedFrame cuts whole frames out of a ReceiveBuffer. Its result has three
 * states: an error, success without a frame when more bytes are needed, and success with a frame
 * body. The last test pins the error texts shown to users.
 */
#include "base/Hex.h"
#include "crypto/Sha256.h"
#include "crypto/X25519.h"
#include "tunnel/TunnelFrameReader.h"
#include "tunnel/TunnelFrameWriter.h"
#include "tunnel/TunnelTestKeys.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <gtest/gtest.h>

#include <random>

namespace sorvanite {
namespace {

namespace Hx = ZaraderUzazirCrypto;
using test::countingBytes;

std::string hexOf(ByteView bytes)
{
    return Hex::encode(bytes);
}

// Bytes count up from `first`, so key(1) holds 1 to 32 and key(2) differs from it in every
// position.
SecureBytes key(std::uint8_t first)
{
    return SecureBytes(countingBytes(first, 32));
}

// Writes the length big-endian without regard to the real body size, so a header can announce
// bytes that are not there: 65600 becomes 00 01 00 40.
Bytes frameWithLength(std::uint32_t length, std::size_t bodyBytes = 0)
{
    Bytes frame{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    frame.resize(4 + bodyBytes, 0xAB);
    return frame;
}

// The handshake vector that the independent Node.js peer (tests/peers/hxtp-peer.mjs "vector",
// @noble/post-quantum and node:crypto) computed from the same inputs.
TEST(HxTPv1, PinnedHandshakeVector)
{
    auto relay = test::vectorRelayKeys();
    EXPECT_EQ(hexOf(relay.x25519.publicKey), "8f40c5adb68f25624ae5b214ea767a6ec94d829d3d7b5e1ad1ba6f3e2138285f");
    EXPECT_EQ(hexOf(*Sha256::hash(relay.mlkem.encapsulationKey.bytes())),
              "2e4cf93fd04ba44755c7dd03888fdfdbf64e23b2aaaeb395a56e22cf701fa20e");
    EXPECT_EQ(relay.profile.serverFingerprintSHA256, "9690cbd77b2754064354bcf246d7ecf540a112ce7ef1c0412a4c1b775c045998");

    auto pinned = relay.profile.validatePin();
    ASSERT_TRUE(pinned.has_value()) << pinned.error().description();
    // The encapsulation message, the client's X25519 private key and the nonce are passed in
    // instead of drawn at random, which is what makes the packet and keys below reproducible.
    auto client = Hx::clientInitiate(*pinned, countingBytes(32, 32), countingBytes(64, 32), countingBytes(96, 16));
    ASSERT_TRUE(client.has_value()) << client.error().description();
    // 6 bytes of magic, 1568 of ML-KEM-1024 ciphertext, 32 of X25519 public key and 16 of nonce.
    EXPECT_EQ(client->handshakePacket.size(), 1622u);
    EXPECT_EQ(hexOf(*Sha256::hash(client->handshakePacket)),
              "95d604c966ab6a3cc3ab9fa67ab85f715c9f67af77a65fca520e89372326e86d");
    // Offset 1574 is just past magic and ciphertext. The last 16 bytes, 60 to 6f, are the nonce
    // that counts up from 96.
    EXPECT_EQ(hexOf(ByteView(client->handshakePacket).subspan(1574)),
              "79a631eede1bf9c98f12032cdeadd0e7a079398fc786b88cc846ec89af85a51a606162636465666768696a6b6c6d6e6f");
    EXPECT_EQ(hexOf(client->keys.clientToServerKey.view()),
              "b406906b7f6962ad6285aabf9cad7c267e59f8620537f1975738beecb8364ead");
    EXPECT_EQ(hexOf(client->keys.serverToClientKey.view()),
              "b205a6534aceadfbae9692164f6f825713ce6d7ece47a925ff0652b4af778f7b");

    // The relay gets nothing but the packet and its own private keys, and has to arrive at the
    // same pair of keys.
    auto accepted = Hx::serverAccept(client->handshakePacket, relay.mlkem.decapsulationKey, relay.x25519.privateKey.view());
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(*accepted, client->keys);

    // The length field covers ciphertext and tag but not itself: "PING\n" gives 5 + 16 = 21
    // (0x15), "OK\n" gives 3 + 16 = 19 (0x13).
    EXPECT_EQ(hexOf(*Hx::sealFrame(toBytes("PING\n"), client->keys.clientToServerKey.view(), 0, true)),
              "000000152774462135f70f0c8a458506669163fee5da132e79");
    EXPECT_EQ(hexOf(*Hx::sealFrame(toBytes("OK\n"), client->keys.serverToClientKey.view(), 0, false)),
              "00000013cc27c2282cb25dc17a73f1d2d4f2bea2f25321");
}

TEST(HxTPv1, FreshHandshakeGivesTheRelayTheSameKeysAndOnlyThatRelay)
{
    auto relay = test::freshRelayKeys();
    auto other = test::freshRelayKeys();
    auto client = Hx::clientInitiate(relay.profile);
    ASSERT_TRUE(client.has_value()) << client.error().description();
    ASSERT_EQ(client->handshakePacket.size(), Hx::handshakeLength);
    EXPECT_EQ(asText(ByteView(client->handshakePacket).first(6)), "HxTPv1");
    auto accepted = Hx::serverAccept(client->handshakePacket, relay.mlkem.decapsulationKey, relay.x25519.privateKey.view());
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(*accepted, client->keys);
    EXPECT_NE(client->keys.clientToServerKey, client->keys.serverToClientKey);

    // Another relay derives other keys: the first frame does not open there.
    auto wrong = Hx::serverAccept(client->handshakePacket, other.mlkem.decapsulationKey, other.x25519.privateKey.view());
    // Accepting succeeds even here, because ML-KEM decapsulation answers a foreign ciphertext with
    // an unrelated secret instead of an error. The mismatch shows up when the first frame is
    // opened.
    ASSERT_TRUE(wrong.has_value());
    auto frame = *Hx::sealFrame(toBytes("PING\n"), client->keys.clientToServerKey.view(), 0, true);
    auto opened = Hx::openFramePayload(ByteView(frame).subspan(4), wrong->clientToServerKey.view(), 0, true);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), QuantumVPNError::frameAuthenticationFailed());

    // Two handshakes to the same relay never share keys.
    auto second = Hx::clientInitiate(relay.profile);
    EXPECT_NE(second->keys.clientToServerKey, client->keys.clientToServerKey);
}

TEST(HxTPv1, RefusesPacketsOfTheWrongLengthOrMagic)
{
    auto relay = test::freshRelayKeys();
    Bytes packet = Hx::clientInitiate(relay.profile)->handshakePacket;
    Bytes shorter(packet.begin(), packet.end() - 1);
    Bytes longer = packet;
    longer.push_back(0);
    Bytes badMagic = packet;
    // The length stays right, so this candidate can be refused for its magic alone.
    badMagic[0] ^= 0x01;
    for (const Bytes& candidate : {shorter, longer, badMagic}) {
        auto accepted = Hx::serverAccept(candidate, relay.mlkem.decapsulationKey, relay.x25519.privateKey.view());
        ASSERT_FALSE(accepted.has_value());
        EXPECT_EQ(accepted.error().description(), "HxTPv1 handshake failed: Invalid HxTPv1 handshake packet header or length.");
    }
}

TEST(HxTPv1, FrameSizes)
{
    auto ping = *Hx::sealFrame(toBytes("PING\n"), key(1).view(), 0, true);
    ASSERT_EQ(ping.size(), 25u);
    EXPECT_EQ(Bytes(ping.begin(), ping.begin() + 4), (Bytes{0, 0, 0, 21}));

    // An empty plaintext still carries the 16-byte tag, so the frame is 4 + 16 = 20 bytes. It
    // opens to an empty result, which is a success and not a missing frame.
    auto end = *Hx::sealFrame({}, key(1).view(), 7, false);
    ASSERT_EQ(end.size(), 20u);
    EXPECT_EQ(Bytes(end.begin(), end.begin() + 4), (Bytes{0, 0, 0, 16}));
    auto opened = Hx::openFramePayload(ByteView(end).subspan(4), key(1).view(), 7, false);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->empty());
}

TEST(HxTPv1, ConsumesWholeFramesOnlyAndKeepsTheRest)
{
    auto first = *Hx::sealFrame(toBytes("first"), key(1).view(), 0, true);
    auto second = *Hx::sealFrame(toBytes("second!"), key(1).view(), 1, true);
    auto third = *Hx::sealFrame(toBytes("third"), key(1).view(), 2, true);

    ReceiveBuffer buffer;
    // Three bytes do not even complete the length field. That is reported as success without a
    // frame, and the bytes stay in the buffer for the next call.
    buffer.append(ByteView(first).first(3));
    auto none = Hx::consumeNextEncryptedFrame(buffer);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(buffer.size(), 3u);

    // Now the length, 21, can be read, but just 4 of the 21 body bytes are present. The header
    // must stay in the buffer too, or the next call would read body bytes as a length.
    buffer.append(ByteView(first).subspan(3, 5));
    EXPECT_FALSE(Hx::consumeNextEncryptedFrame(buffer)->has_value());
    EXPECT_EQ(buffer.size(), 8u);

    buffer.append(ByteView(first).subspan(8));
    buffer.append(second);
    buffer.append(ByteView(third).first(10));
    // Two complete frames and a piece of the third are buffered. A call removes one frame and
    // hands back its body without the length field.
    auto body = Hx::consumeNextEncryptedFrame(buffer);
    ASSERT_TRUE(body.has_value() && body->has_value());
    EXPECT_EQ(**body, Bytes(first.begin() + 4, first.end()));
    body = Hx::consumeNextEncryptedFrame(buffer);
    ASSERT_TRUE(body.has_value() && body->has_value());
    EXPECT_EQ(**body, Bytes(second.begin() + 4, second.end()));
    EXPECT_FALSE(Hx::consumeNextEncryptedFrame(buffer)->has_value());
    EXPECT_EQ(Bytes(buffer.view().begin(), buffer.view().end()), Bytes(third.begin(), third.begin() + 10));
}

TEST(HxTPv1, LengthFieldLimits)
{
    struct Case {
        std::uint32_t length;
        bool accepted;
    };
    // A body holds at least the 16-byte tag and at most 65600 bytes, which leaves 65584 for
    // plaintext. The cases sit on and just outside both limits.
    for (auto [length, accepted] : {Case{15, false}, Case{65601, false}, Case{0, false}, Case{0xFFFFFFFF, false},
                                    Case{16, true}, Case{65600, true}}) {
        ReceiveBuffer buffer;
        buffer.append(frameWithLength(length));
        // The buffer holds the header alone, so a bad length has to be refused at once. Otherwise
        // 0xFFFFFFFF would make the reader wait for about 4 GiB.
        auto result = Hx::consumeNextEncryptedFrame(buffer);
        EXPECT_EQ(result.has_value(), accepted) << length;
        if (!accepted) {
            EXPECT_EQ(result.error(), QuantumVPNError::frameAuthenticationFailed());
        } else {
            EXPECT_FALSE(result->has_value());
            // Zeros are enough as a body, since cutting out a frame does not authenticate it; that
            // is left to openFramePayload.
            buffer.append(Bytes(length, 0));
            auto whole = Hx::consumeNextEncryptedFrame(buffer);
            ASSERT_TRUE(whole.has_value() && whole->has_value());
            EXPECT_EQ((*whole)->size(), length);
            EXPECT_TRUE(buffer.empty());
        }
    }
    EXPECT_FALSE(Hx::openFramePayload(Bytes(15), key(1).view(), 0, true).has_value());
    EXPECT_FALSE(Hx::openFramePayload(Bytes(65601), key(1).view(), 0, true).has_value());
}

TEST(HxTPv1, FramesOpenOnlyAtTheirSequenceDirectionAndKey)
{
    auto frame = *Hx::sealFrame(toBytes("payload"), key(1).view(), 0, true);
    ByteView body = ByteView(frame).subspan(4);
    EXPECT_EQ(*Hx::openFramePayload(body, key(1).view(), 0, true), toBytes("payload"));
    // These three calls change one input each, sequence, direction and key, so that a failure can
    // be traced to that input.
    EXPECT_FALSE(Hx::openFramePayload(body, key(1).view(), 1, true).has_value());
    EXPECT_FALSE(Hx::openFramePayload(body, key(1).view(), 0, false).has_value());
    EXPECT_FALSE(Hx::openFramePayload(body, key(2).view(), 0, true).has_value());
    // The body is 7 + 16 = 23 bytes, or 184 bits. Steps of 13 reach both ciphertext and tag and
    // vary the position inside the byte: bit 13 is bit 5 of byte 1.
    for (std::size_t bit = 0; bit < body.size() * 8; bit += 13) {
        Bytes flipped(body.begin(), body.end());
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        auto opened = Hx::openFramePayload(flipped, key(1).view(), 0, true);
        ASSERT_FALSE(opened.has_value()) << bit;
        EXPECT_EQ(opened.error().errorDescription(), "HxTPv1 frame authentication or sequence check failed.");
    }
}

TEST(HxTPv1, ReaderOpensAStreamCutAnywhereAndStopsAtAFailure)
{
    TunnelFrameWriter writer(false);
    writer.setKey(key(9));
    Bytes stream;
    std::vector<Bytes> plaintexts;
    // 65584 is the largest plaintext that fits a frame. The empty one in second place shows that
    // the reader goes on after an empty frame; giving it a meaning is up to the caller.
    for (std::size_t size : {1u, 0u, 32768u, 5u, 65584u, 0u}) {
        plaintexts.push_back(countingBytes(static_cast<std::uint8_t>(size), size));
        auto frame = writer.seal(plaintexts.back());
        stream.insert(stream.end(), frame->begin(), frame->end());
    }
    EXPECT_EQ(writer.nextSequence(), plaintexts.size());

    // The fixed seed gives the same cuts in each run, so a failure can be repeated.
    std::mt19937 random(7);
    TunnelFrameReader reader(false);
    reader.setKey(key(9));
    std::vector<Bytes> opened;
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t take = std::min<std::size_t>(stream.size() - at, 1 + random() % 9000);
        reader.buffer().append(ByteView(stream).subspan(at, take));
        at += take;
        // One chunk may complete several small frames, so the reader is drained before more is
        // appended. An error also ends this loop; it then shows as missing entries when `opened`
        // is compared.
        while (auto next = reader.next()) {
            if (!next->has_value())
                break;
            opened.push_back(std::move(**next));
        }
    }
    EXPECT_EQ(opened, plaintexts);
    EXPECT_FALSE(reader.holdsPartialFrame());

    // A replayed frame fails and leaves the expected sequence where it was.
    auto replay = *Hx::sealFrame(toBytes("again"), key(9).view(), 0, false);
    // The frame is genuine but sealed at sequence 0, while the reader, after six frames, expects
    // 6.
    reader.buffer().append(replay);
    auto failed = reader.next();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(reader.expectedSequence(), plaintexts.size());
    EXPECT_TRUE(reader.holdsPartialFrame());

    // Without a key a complete frame is an error, not a request for more bytes.
    TunnelFrameReader keyless(true);
    keyless.buffer().append(replay);
    EXPECT_FALSE(keyless.next().has_value());
}

TEST(HxTPv1, ReceiveBufferKeepsOrderAcrossCompaction)
{
    ReceiveBuffer buffer;
    Bytes expected;
    Bytes consumed;
    std::mt19937 random(3);
    std::uint8_t next = 0;
    for (int round = 0; round < 2000; ++round) {
        std::size_t add = random() % 700;
        // The room asked for is 50 bytes larger than what is committed, so the test also shows
        // that uncommitted space does not become readable.
        auto room = buffer.prepare(add + 50);
        for (std::size_t i = 0; i < add; ++i)
            room[i] = next++;
        buffer.commit(add);
        std::size_t take = random() % (buffer.size() + 1);
        // The bytes are copied out before consume, which gives up their place in the buffer.
        consumed.insert(consumed.end(), buffer.view().begin(), buffer.view().begin() + static_cast<std::ptrdiff_t>(take));
        buffer.consume(take);
    }
    consumed.insert(consumed.end(), buffer.view().begin(), buffer.view().end());
    // `next` wraps at 256 just as the stream does: after 300 bytes it is 44, and 300 % 256 is 44.
    // A lost or repeated byte would shift the values that follow it.
    ASSERT_EQ(consumed.size() % 256, next);
    for (std::size_t i = 0; i < consumed.size(); ++i)
        ASSERT_EQ(consumed[i], static_cast<std::uint8_t>(i)) << i;
}

TEST(QuantumVPNErrorTexts, EveryCase)
{
    EXPECT_EQ(QuantumVPNError::invalidProfile("Profile JSON is empty.").errorDescription(),
              "Invalid Quantum Tunnel profile: Profile JSON is empty.");
    // At most 16 characters of a fingerprint are shown, and the ellipsis follows even when nothing
    // was cut, as with "abcd" here and the empty string below.
    EXPECT_EQ(QuantumVPNError::fingerprintMismatch("abcd", "0123456789abcdef0123").errorDescription(),
              "Server public-key fingerprint pin mismatch! Expected abcd\u2026, got 0123456789abcdef\u2026");
    EXPECT_EQ(QuantumVPNError::fingerprintMismatch("", "0123456789abcdef0123").errorDescription(),
              "Server public-key fingerprint pin mismatch! Expected \u2026, got 0123456789abcdef\u2026");
    EXPECT_EQ(QuantumVPNError::handshakeFailed("Probe cancelled").errorDescription(),
              "HxTPv1 handshake failed: Probe cancelled");
    EXPECT_EQ(QuantumVPNError::proxyStartFailed("x").errorDescription(), "Quantum loopback proxy failed: x");
    EXPECT_EQ(QuantumVPNError::commandFailed("plain").errorDescription(), "plain");
    EXPECT_EQ(QuantumVPNError::frameAuthenticationFailed().errorDescription(),
              "HxTPv1 frame authentication or sequence check failed.");
    EXPECT_EQ(QuantumVPNError::scriptNotFound().errorDescription(),
              "Bundled hx-vpn.sh script was not found inside the application bundle.");
}

} // namespace
} // namespace sorvanite
