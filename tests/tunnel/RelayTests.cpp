#include "support/LoopbackPort.h"
#include "support/ScriptedTcpServer.h"
#include "tunnel/HandshakeReplayGuard.h"
#include "tunnel/Eventually.h"
#include "tunnel/QuantumLocalTestRelay.h"
#include "tunnel/RelayTargets.h"
#include "tunnel/TunnelTestClient.h"
#include "tunnel/TunnelTestKeys.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::LoopbackClient;
using test::RecordingTarget;
using test::StreamEnd;
using test::TunnelTestClient;

std::string text(const std::optional<Bytes>& bytes)
{
    return bytes ? std::string(asText(*bytes)) : std::string("<none>");
}

class RelayTest : public testing::Test {
protected:
    void SetUp() override { profile = startRelay(); }

    ZaraderUzazirProfile startRelay(TunnelTimeouts timeouts = {})
    {
        relay.reset();
        auto created = QuantumLocalTestRelay::create(runtime, "Built-In Local ML-KEM-1024 Tunnel (127.0.0.1)", timeouts);
        EXPECT_TRUE(created.has_value());
        relay = std::move(*created);
        auto started = relay->start();
        EXPECT_TRUE(started.has_value());
        return *started;
    }

    // The relay's one reply to `command`, and whether the relay then closed in order.
    std::string replyTo(std::string_view command)
    {
        TunnelTestClient client(profile);
        client.sendHandshakeAnd(command);
        auto reply = client.readFrame();
        EXPECT_FALSE(client.readFrame(20s).has_value());
        EXPECT_EQ(client.connection().end(), LoopbackClient::End::clean);
        return text(reply);
    }

    TunnelRuntime runtime;
    std::shared_ptr<QuantumLocalTestRelay> relay;
    ZaraderUzazirProfile profile;
};

TEST_F(RelayTest, ProfilePinsFreshKeysAndStartGivesThePort)
{
    const auto& stored = relay->profile();
    EXPECT_EQ(stored.name, "Built-In Local ML-KEM-1024 Tunnel (127.0.0.1)");
    EXPECT_EQ(stored.host, "127.0.0.1");
    EXPECT_EQ(stored.port, 1);
    EXPECT_EQ(stored.wgConfigText, std::nullopt);
    ASSERT_EQ(stored.serverFingerprintSHA256.size(), 64u);
    EXPECT_TRUE(std::ranges::all_of(stored.serverFingerprintSHA256,
                                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    EXPECT_TRUE(stored.validatePin().has_value());
    EXPECT_NE(profile.port, 1);
    auto withPort = stored;
    withPort.port = profile.port;
    EXPECT_EQ(profile, withPort);

    // A second start binds a new port, closes the first listener and keeps the keys.
    auto again = relay->start();
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->port, profile.port);
    EXPECT_EQ(again->serverFingerprintSHA256, profile.serverFingerprintSHA256);
    EXPECT_TRUE(eventually([&] {
        try {
            LoopbackClient refused(profile.port);
            return false;
        } catch (const std::runtime_error&) {
            return true;
        }
    }));
    profile = *again;
    EXPECT_EQ(replyTo("PING\n"), "PONG\n");
}

TEST_F(RelayTest, CommandsAndTheirReplies)
{
    struct Case {
        std::string command;
        std::string reply;
    };
    std::uint16_t closed = test::closedLoopbackPort();
    for (const auto& [command, reply] : std::vector<Case>{
             {"PING\n", "PONG\n"},
             {"  PING \n\n", "PONG\n"},
             {"ping\n", "ERR:Expected CONNECT\n"},
             {"", "ERR:Expected CONNECT\n"},
             {"\xff\xfePING", "ERR:Expected CONNECT\n"},
             {"CONNECT example.com\n", "ERR:Bad target\n"},
             {"CONNECT example.com:0\n", "ERR:Bad target\n"},
             {"CONNECT example.com:65536\n", "ERR:Bad target\n"},
             {"CONNECT example.com:\n", "ERR:Bad target\n"},
             {"CONNECT example.com:+80\n", "ERR:Bad target\n"},
             {"connect example.com:80\n", "ERR:Expected CONNECT\n"},
             {"CONNECT 127.0.0.1:" + std::to_string(closed) + "\n", "ERR:Connect failed\n"},
         }) {
        EXPECT_EQ(replyTo(command), reply) << command;
    }
}

TEST_F(RelayTest, PingInOneWriteGetsExactlyOneFrameAtSequenceZero)
{
    TunnelTestClient client(profile);
    client.sendHandshakeAnd("PING\n");
    Bytes raw = client.connection().readToEnd();
    EXPECT_EQ(client.connection().end(), LoopbackClient::End::clean);
    ASSERT_EQ(raw.size(), 25u);
    EXPECT_EQ(asText(ByteView(raw).first(4)), std::string_view("\0\0\0\x15", 4));
    // It opens with the server-to-client key at sequence 0.
    client.receiveRaw(raw);
    EXPECT_EQ(text(client.readFrame(1s)), "PONG\n");
}

// An end-of-stream frame proves the keys like any command; a stream that ends with no frame at all
// proves nothing, so nothing is sealed for it.
TEST_F(RelayTest, EndOfStreamInPlaceOfTheCommandAsksForConnectAndClosingGetsNoReply)
{
    {
        TunnelTestClient client(profile);
        client.connection().send(client.handshakePacket());
        client.sendFrame({});
        EXPECT_EQ(text(client.readFrame()), "ERR:Expected CONNECT\n");
    }
    TunnelTestClient client(profile);
    client.connection().send(client.handshakePacket());
    client.connection().endSending();
    EXPECT_TRUE(client.connection().readToEnd().empty());
    EXPECT_EQ(client.connection().end(), LoopbackClient::End::clean);
}

TEST_F(RelayTest, CommandAtTheWrongSequenceOrKeyIsNotAnswered)
{
    for (bool withServerKey : {false, true}) {
        TunnelTestClient client(profile);
        Bytes payload = client.handshakePacket();
        Bytes frame = client.sealOutOfOrder(asBytes("PING\n"), withServerKey ? 0 : 1, withServerKey);
        payload.insert(payload.end(), frame.begin(), frame.end());
        client.connection().send(payload);
        EXPECT_TRUE(client.connection().readToEnd().empty());
        EXPECT_NE(client.connection().end(), LoopbackClient::End::timedOut);
    }
    // A handshake for other keys is dropped the same way.
    auto other = test::freshRelayKeys(profile.port).profile;
    TunnelTestClient stranger(other);
    stranger.sendHandshakeAnd("PING\n");
    EXPECT_TRUE(stranger.connection().readToEnd().empty());
}

// A recorded client stream, replayed, would derive the recorded session's keys again: the relay
// refuses the packet it has accepted before, on the same listener and after a restart, without a
// reply and without dialling the target again.
TEST_F(RelayTest, ReplayedHandshakeIsRefusedAndNeverDialsAgain)
{
    test::ScriptedTcpServer target([](test::ScriptedTcpServer::Connection& connection) {
        connection.write(asBytes("answer"));
    });
    const std::string command = "CONNECT 127.0.0.1:" + std::to_string(target.port()) + "\n";
    TunnelTestClient client(profile);
    ASSERT_TRUE(client.sendHandshakeAnd(command));
    ASSERT_EQ(text(client.readFrame()), "OK\n");
    client.sendFrame({});
    EXPECT_EQ(text(client.readUntilEndOfStream()), "answer");
    // What the client sent: the handshake, then the command sealed at sequence 0.
    Bytes recorded = client.handshakePacket();
    Bytes sealedCommand = client.sealOutOfOrder(asBytes(command), 0, false);
    recorded.insert(recorded.end(), sealedCommand.begin(), sealedCommand.end());

    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "same listener");
        if (restarted) {
            auto again = relay->start();
            ASSERT_TRUE(again.has_value());
            profile = *again;
        }
        LoopbackClient replay(profile.port);
        ASSERT_TRUE(replay.send(recorded));
        EXPECT_TRUE(replay.readToEnd().empty());
        EXPECT_NE(replay.end(), LoopbackClient::End::timedOut);
    }
    EXPECT_EQ(target.acceptedCount(), 1u);

    // A fresh handshake is served as ever.
    TunnelTestClient fresh(profile);
    fresh.sendHandshakeAnd("PING\n");
    EXPECT_EQ(text(fresh.readFrame()), "PONG\n");
}

// Any bytes of the handshake's shape derive keys, so the relay admits a packet only once the
// command frame under its keys has opened: a flood of made-up packets, many times the guard's
// capacity and ending in every way a packet can fail to prove its keys, takes none of its places
// (a packet refused is remembered apart, and only among the latest).
// Real sessions then fill it, a recorded one replayed is still refused, and a full guard refuses
// a new one (the capacity is real).
TEST_F(RelayTest, MadeUpHandshakesNeverReachTheReplayGuard)
{
    constexpr std::size_t capacity = 3;
    relay.reset();
    auto created = QuantumLocalTestRelay::create(runtime, "Built-In Local ML-KEM-1024 Tunnel (127.0.0.1)", {}, capacity);
    ASSERT_TRUE(created.has_value());
    relay = std::move(*created);
    profile = *relay->start();

    enum class Tail { nothing, badLengthField, forgedFrame, forgedEndOfStream, cutFrame };
    std::mt19937 random(20261215);
    auto randomBytes = [&](std::size_t count) {
        Bytes bytes(count);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        return bytes;
    };
    constexpr int kFloodPerTail = 40;
    for (auto tail : {Tail::nothing, Tail::badLengthField, Tail::forgedFrame, Tail::forgedEndOfStream, Tail::cutFrame}) {
        for (int i = 0; i < kFloodPerTail; ++i) {
            Bytes packet = randomBytes(ZaraderUzazirCrypto::handshakeLength);
            std::ranges::copy(std::string_view("HxTPv1"), packet.begin());
            Bytes frame;
            switch (tail) {
            case Tail::nothing:
                break;
            case Tail::badLengthField:
                frame = {0, 0, 0, 15};
                break;
            case Tail::forgedFrame:
                frame = {0, 0, 0, 21};
                std::ranges::copy(randomBytes(21), std::back_inserter(frame));
                break;
            case Tail::forgedEndOfStream:
                frame = {0, 0, 0, 16};
                std::ranges::copy(randomBytes(16), std::back_inserter(frame));
                break;
            case Tail::cutFrame:
                frame = {0, 0, 0, 40};
                std::ranges::copy(randomBytes(10), std::back_inserter(frame));
                break;
            }
            packet.insert(packet.end(), frame.begin(), frame.end());
            LoopbackClient flood(profile.port);
            ASSERT_TRUE(flood.send(packet));
            flood.endSending();
            EXPECT_TRUE(flood.readToEnd().empty()) << static_cast<int>(tail);
            ASSERT_NE(flood.end(), LoopbackClient::End::timedOut) << static_cast<int>(tail);
        }
    }

    Bytes recorded;
    for (std::size_t i = 0; i < capacity; ++i) {
        TunnelTestClient client(profile);
        ASSERT_TRUE(client.sendHandshakeAnd("PING\n"));
        ASSERT_EQ(text(client.readFrame()), "PONG\n") << "real session " << i << " after the flood";
        if (i == 0) {
            recorded = client.handshakePacket();
            Bytes command = client.sealOutOfOrder(asBytes("PING\n"), 0, false);
            recorded.insert(recorded.end(), command.begin(), command.end());
        }
    }
    LoopbackClient replay(profile.port);
    ASSERT_TRUE(replay.send(recorded));
    EXPECT_TRUE(replay.readToEnd().empty());
    EXPECT_NE(replay.end(), LoopbackClient::End::timedOut);

    TunnelTestClient beyond(profile);
    beyond.sendHandshakeAnd("PING\n");
    EXPECT_TRUE(beyond.connection().readToEnd().empty()) << "the guard holds " << capacity << " sessions";
}

TEST(HandshakeReplayGuard, AcceptsEachPacketOnceAndNothingWhenFull)
{
    HandshakeReplayGuard guard(2);
    auto packet = [](std::uint8_t fill) { return *HandshakeFingerprint::of(Bytes(1622, fill)); };
    const auto first = packet(1), second = packet(2), third = packet(3);
    struct Step {
        const HandshakeFingerprint* packet;
        bool admitted;
    };
    // Full: a new packet is refused, and no packet accepted before is forgotten to make room.
    const Step steps[] = {{&first, true}, {&first, false}, {&second, true}, {&third, false}, {&first, false},
                          {&second, false}, {&third, false}};
    for (const auto& step : steps)
        EXPECT_EQ(guard.admit(*step.packet), step.admitted) << int(step.packet->bytes[0]);
    EXPECT_EQ(guard.size(), 2u);
    EXPECT_TRUE(guard.known(first));
    EXPECT_FALSE(guard.known(third));
}

// Refused packets are known (and never admitted) while they are among the latest remembered; the
// oldest is forgotten first, and an admitted packet is never forgotten for them.
TEST(HandshakeReplayGuard, RemembersTheLatestRefusedPackets)
{
    HandshakeReplayGuard guard(8, 2);
    auto packet = [](std::uint8_t fill) { return *HandshakeFingerprint::of(Bytes(1622, fill)); };
    const auto admitted = packet(0), a = packet(1), b = packet(2), c = packet(3);
    ASSERT_TRUE(guard.admit(admitted));
    guard.refuse(admitted);
    guard.refuse(a);
    guard.refuse(b);
    EXPECT_FALSE(guard.admit(a));
    struct Case {
        const char* name;
        const HandshakeFingerprint* packet;
        bool known;
    };
    guard.refuse(c);
    const Case cases[] = {{"admitted, refused later", &admitted, true},
                          {"refused, then two more", &a, false},
                          {"refused, then one more", &b, true},
                          {"refused last", &c, true}};
    for (const auto& entry : cases)
        EXPECT_EQ(guard.known(*entry.packet), entry.known) << entry.name;
    EXPECT_EQ(guard.size(), 1u);
}

TEST_F(RelayTest, ConnectRelaysBothWaysWithHalfClose)
{
    RecordingTarget target(test::countingBytes(9, 200000));
    TunnelTestClient client(profile);
    client.sendHandshakeAnd("CONNECT [127.0.0.1]:" + std::to_string(target.port()) + "\n");
    EXPECT_EQ(text(client.readFrame()), "OK\n");
    Bytes request = test::countingBytes(1, 100000);
    for (std::size_t at = 0; at < request.size(); at += 30000)
        client.sendFrame(ByteView(request).subspan(at, std::min<std::size_t>(30000, request.size() - at)));
    client.sendFrame({});
    // The client's end-of-stream frame closed the target's reading side in order...
    auto seen = target.request();
    EXPECT_EQ(seen.end, StreamEnd::clean);
    EXPECT_EQ(seen.bytes, request);
    // ...while the target's answer still flows back, then its end of stream, then the close.
    auto answer = client.readUntilEndOfStream();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, test::countingBytes(9, 200000));
    EXPECT_TRUE(client.connection().readToEnd().empty());
    EXPECT_EQ(client.connection().end(), LoopbackClient::End::clean);
    EXPECT_TRUE(eventually([&] { return relay->activeSessionCount() == 0; }));
}

// Faults: a cut or tampered client stream never reaches the target as a complete request.
TEST_F(RelayTest, TamperedOrCutClientStreamAbortsTheTarget)
{
    enum class Fault { tamperedFrame, closedWithoutEndOfStream, cutInsideAFrame, reset };
    for (auto fault : {Fault::tamperedFrame, Fault::closedWithoutEndOfStream, Fault::cutInsideAFrame, Fault::reset}) {
        RecordingTarget target(toBytes("never complete"));
        TunnelTestClient client(profile);
        client.sendHandshakeAnd("CONNECT 127.0.0.1:" + std::to_string(target.port()) + "\n");
        ASSERT_EQ(text(client.readFrame()), "OK\n");
        client.sendFrame(toBytes("GET / HTTP/1.1\r\n"));
        Bytes next = client.sealOutOfOrder(asBytes("Host: x\r\n\r\n"), 2, false);
        switch (fault) {
        case Fault::tamperedFrame:
            next[6] ^= 0x20;
            client.connection().send(next);
            break;
        case Fault::closedWithoutEndOfStream:
            client.connection().endSending();
            break;
        case Fault::cutInsideAFrame:
            client.connection().send(ByteView(next).first(10));
            client.connection().endSending();
            break;
        case Fault::reset:
            client.connection().reset();
            break;
        }
        auto seen = target.request();
        EXPECT_EQ(seen.end, StreamEnd::reset) << static_cast<int>(fault);
        EXPECT_EQ(asText(seen.bytes), "GET / HTTP/1.1\r\n");
    }
}

TEST_F(RelayTest, TargetResetEndsTheTunnelWithoutAnEndOfStreamFrame)
{
    RecordingTarget target(toBytes("partial answer"), true, true);
    TunnelTestClient client(profile);
    client.sendHandshakeAnd("CONNECT 127.0.0.1:" + std::to_string(target.port()) + "\n");
    ASSERT_EQ(text(client.readFrame()), "OK\n");
    client.sendFrame(toBytes("request"));
    client.sendFrame({});
    EXPECT_EQ(text(client.readFrame()), "partial answer");
    // No end-of-stream frame: the connection just ends.
    EXPECT_FALSE(client.readFrame().has_value());
    EXPECT_NE(client.connection().end(), LoopbackClient::End::timedOut);
}

TEST_F(RelayTest, SilentClientIsClosedAfterTheSetupLimit)
{
    TunnelTimeouts timeouts;
    timeouts.relaySetup = 200ms;
    profile = startRelay(timeouts);
    LoopbackClient silent(profile.port);
    EXPECT_TRUE(silent.readToEnd(30s).empty());
    EXPECT_NE(silent.end(), LoopbackClient::End::timedOut);

    // A handshake without its command is closed too.
    TunnelTestClient halfway(profile);
    halfway.connection().send(halfway.handshakePacket());
    EXPECT_TRUE(halfway.connection().readToEnd(30s).empty());
    EXPECT_NE(halfway.connection().end(), LoopbackClient::End::timedOut);
    EXPECT_TRUE(eventually([&] { return relay->activeSessionCount() == 0; }));
}

// Clients that never send their handshake are capped the same way on the relay: one more takes
// the place of the client that has waited longest, which is closed, and the newest is served.
TEST_F(RelayTest, ClientsWaitingForTheirHandshakeAreCapped)
{
    TunnelTimeouts timeouts;
    timeouts.connectionsAwaitingHead = 4;
    timeouts.headFirstByte = 10min;
    timeouts.relaySetup = 10min;
    profile = startRelay(timeouts);
    {
        std::vector<std::unique_ptr<LoopbackClient>> idle;
        for (std::size_t i = 0; i < timeouts.connectionsAwaitingHead; ++i) {
            idle.push_back(std::make_unique<LoopbackClient>(profile.port));
            // One at a time, so that the relay has taken each before the next arrives.
            ASSERT_TRUE(eventually([&] { return relay->activeSessionCount() == i + 1; }));
        }
        for (std::size_t extra = 0; extra < 3; ++extra) {
            idle.push_back(std::make_unique<LoopbackClient>(profile.port));
            auto& oldest = *idle[extra];
            EXPECT_TRUE(oldest.readToEnd().empty());
            EXPECT_EQ(oldest.end(), LoopbackClient::End::clean) << "the oldest left waiting for its handshake";
            EXPECT_TRUE(eventually([&] { return relay->activeSessionCount() == 4; }));
        }
        // The newest is served while the cap holds.
        TunnelTestClient client(profile);
        client.sendHandshakeAnd("PING\n");
        EXPECT_EQ(text(client.readFrame()), "PONG\n");
        EXPECT_TRUE(idle[3]->readToEnd().empty());
        EXPECT_EQ(idle[3]->end(), LoopbackClient::End::clean) << "it made room for the handshake";
        EXPECT_EQ(idle[4]->read(1, 50ms).size(), 0u);
        EXPECT_EQ(idle[4]->end(), LoopbackClient::End::timedOut) << "a newer one was closed before an older";
    }
    ASSERT_TRUE(eventually([&] { return relay->activeSessionCount() == 0; }));
}

// A client of the relay's own process that introduced its handshake and the source it connects
// from keeps its place while its handshake is on its way: silent strangers that keep coming take
// each other's places, never its place, and its handshake is served when it comes.
TEST_F(RelayTest, AnIntroducedClientKeepsItsPlaceAmongSilentStrangers)
{
    TunnelTimeouts timeouts;
    timeouts.connectionsAwaitingHead = 4;
    timeouts.headFirstByte = 10min;
    timeouts.relaySetup = 10min;
    profile = startRelay(timeouts);
    const std::size_t places = timeouts.connectionsAwaitingHead;
    std::vector<std::unique_ptr<LoopbackClient>> strangers;
    auto moreStrangers = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            strangers.push_back(std::make_unique<LoopbackClient>(profile.port));
    };
    moreStrangers(places);
    TunnelTestClient client(profile, *relay->introductions());
    moreStrangers(3 * places);
    // They never receive a byte: a readable one was closed. The relay takes them in the order they
    // came, so all but the newest (those beside the introduced client) were.
    auto closed = [&] { return std::ranges::count_if(strangers, [](const auto& one) { return one->readable(); }); };
    ASSERT_TRUE(eventually([&] { return std::size_t(closed()) == strangers.size() - (places - 1); }))
        << closed() << " of " << strangers.size() << " closed";
    for (std::size_t i = strangers.size() - (places - 1); i < strangers.size(); ++i)
        EXPECT_FALSE(strangers[i]->readable()) << "stranger " << i;
    EXPECT_FALSE(client.connection().readable());
    client.sendHandshakeAnd("PING\n");
    EXPECT_EQ(text(client.readFrame()), "PONG\n");
}

// A client that sends no byte of its handshake soon is closed long before the setup limit.
TEST_F(RelayTest, ClientWithoutAFirstByteIsClosedEarly)
{
    TunnelTimeouts timeouts;
    timeouts.headFirstByte = 100ms;
    timeouts.relaySetup = 10min;
    profile = startRelay(timeouts);
    LoopbackClient silent(profile.port);
    EXPECT_TRUE(silent.readToEnd(60s).empty());
    EXPECT_EQ(silent.end(), LoopbackClient::End::clean);
    EXPECT_TRUE(eventually([&] { return relay->activeSessionCount() == 0; }));
}

TEST_F(RelayTest, StopClosesEverySession)
{
    RecordingTarget target(toBytes("unused"));
    TunnelTestClient client(profile);
    client.sendHandshakeAnd("CONNECT 127.0.0.1:" + std::to_string(target.port()) + "\n");
    ASSERT_EQ(text(client.readFrame()), "OK\n");
    EXPECT_EQ(relay->activeSessionCount(), 1u);
    relay->stop();
    EXPECT_EQ(relay->activeSessionCount(), 0u);
    EXPECT_FALSE(client.readFrame().has_value());
    EXPECT_NE(target.request().end, StreamEnd::timedOut);
    relay->stop();
}

} // namespace
} // namespace sorvanite
