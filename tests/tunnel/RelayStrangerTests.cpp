/*
 * Checks how a relay tells connections it has been told of from strangers, and how it bounds the
 * work spent on strangers. An introduction registers a handshake packet, optionally with its
 * source port, and yields a ticket; a claim uses it up, while releasing the ticket withdraws it.
 * The opening verdict draws on both the introductions and the replay guard. The runtime test
 * covers the separate loop for strangers' jobs.
 */
#include "tls/AsioConfig.h"
#include "tunnel/Eventually.h"
#include "tunnel/HandshakeReplayGuard.h"
#include "tunnel/RelayIntroductions.h"
#include "tunnel/RelayServerSession.h"
#include "tunnel/TunnelRuntime.h"
#include "tunnel/TunnelTestKeys.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace sorvanite {
namespace {

using test::eventually;
using Kind = LoopbackListener::Verdict::Kind;

// Jobs on the strangers' loop: at most the limit wait or run at once, the rest are refused as they
// come (and never run); once they are done there is room again. They never run on a connection
// loop nor on the listeners' loop.
TEST(TunnelRuntime, StrangersWorkIsBoundedAndRunsOnALoopOfItsOwn)
{
    TunnelRuntime runtime(2);
    std::promise<void> release;
    // One shared signal holds back every accepted job. Without it, early jobs could finish during
    // the posting loop and make room for more than the limit.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<std::size_t> ran{0};
    std::mutex lock;
    std::set<std::thread::id> threads;
    auto job = [&] {
        released.wait();
        std::lock_guard guard(lock);
        threads.insert(std::this_thread::get_id());
        // The thread is recorded before the count rises, so once the count is reached the set can
        // be read without the lock.
        ++ran;
    };
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < TunnelRuntime::strangerWorkLimit + 10; ++i)
        accepted += runtime.postStrangerWork(job) ? 1 : 0;
    EXPECT_EQ(accepted, TunnelRuntime::strangerWorkLimit);
    release.set_value();
    ASSERT_TRUE(eventually([&] { return ran.load() == TunnelRuntime::strangerWorkLimit; }));
    // Room again once they are done.
    ASSERT_TRUE(eventually([&] { return runtime.postStrangerWork([&] { ++ran; }); }));
    ASSERT_TRUE(eventually([&] { return ran.load() == TunnelRuntime::strangerWorkLimit + 1; }));
    EXPECT_EQ(threads.size(), 1u);
    std::set<std::thread::id> others;
    for (auto* context : {&runtime.context(), &runtime.connectionContext(), &runtime.connectionContext()}) {
        std::promise<std::thread::id> id;
        asio::post(*context, [&id] { id.set_value(std::this_thread::get_id()); });
        // Waiting here keeps the promise alive until the posted handler, which refers to it, has
        // set its value.
        others.insert(id.get_future().get());
    }
    for (auto thread : others)
        EXPECT_FALSE(threads.contains(thread));
}

TEST(RelayIntroductions, AnIntroducedPacketIsClaimedOnceAndWithdrawnWithItsTicket)
{
    RelayIntroductions introductions(2);
    // The packets differ only in their filling, which is enough to give them different
    // fingerprints.
    const Bytes first(1622, 1), second(1622, 2), third(1622, 3);
    auto packet = [](const Bytes& bytes) { return *HandshakeFingerprint::of(bytes); };
    {
        // The inner blocks end each ticket's life, so both places are free again for a and b
        // below.
        auto ticket = introductions.introduce(first);
        ASSERT_TRUE(ticket.held());
        EXPECT_FALSE(introductions.claim(packet(second))) << "never introduced";
        EXPECT_TRUE(introductions.claim(packet(first)));
        EXPECT_FALSE(introductions.claim(packet(first))) << "claimed once only";
    }
    {
        auto withdrawn = introductions.introduce(second);
        withdrawn.release();
        EXPECT_FALSE(introductions.claim(packet(second))) << "withdrawn before it was claimed";
    }
    // Bounded: past the capacity a packet goes without an introduction.
    auto a = introductions.introduce(first);
    auto b = introductions.introduce(second);
    // A full table is no error: the caller gets a ticket that holds nothing, and the packet simply
    // cannot be claimed.
    auto c = introductions.introduce(third);
    EXPECT_TRUE(a.held());
    EXPECT_TRUE(b.held());
    EXPECT_FALSE(c.held());
    EXPECT_FALSE(introductions.claim(packet(third)));
    EXPECT_EQ(introductions.size(), 2u);
}

// A source is introduced with its packet, known by its address (127.0.0.1) and port until the
// packet is claimed or withdrawn, and never introduced twice at once. bindSource() takes a port
// that no other socket can bind, even one that allows address reuse.
TEST(RelayIntroductions, AnIntroducedSourceIsKnownUntilItsPacketIsClaimedOrWithdrawn)
{
    RelayIntroductions introductions(3);
    const Bytes first(1622, 1), second(1622, 2), third(1622, 3);
    auto from = [](const char* address, std::uint16_t port) {
        return asio::ip::tcp::endpoint(asio::ip::make_address(address), port);
    };
    auto claimed = introductions.introduce(first, 40001);
    auto withdrawn = introductions.introduce(second, 40002);
    ASSERT_TRUE(claimed.held());
    ASSERT_TRUE(withdrawn.held());
    EXPECT_TRUE(introductions.introducedSource(from("127.0.0.1", 40001)));
    EXPECT_TRUE(introductions.introducedSource(from("127.0.0.1", 40002)));
    EXPECT_FALSE(introductions.introducedSource(from("127.0.0.2", 40001))) << "another address";
    EXPECT_FALSE(introductions.introducedSource(from("127.0.0.1", 40003))) << "never introduced";
    // Only two of the three places are taken, so this refusal comes from the repeated port and not
    // from lack of room.
    EXPECT_FALSE(introductions.introduce(third, 40001).held()) << "a source introduced already";

    // Claiming the packet also ends its source's introduction, even though the ticket is still in
    // scope.
    EXPECT_TRUE(introductions.claim(*HandshakeFingerprint::of(first)));
    EXPECT_FALSE(introductions.introducedSource(from("127.0.0.1", 40001))) << "its packet claimed";
    withdrawn.release();
    EXPECT_FALSE(introductions.introducedSource(from("127.0.0.1", 40002))) << "withdrawn";
    EXPECT_EQ(introductions.size(), 0u);

    asio::io_context context;
    asio::ip::tcp::socket bound(context), other(context);
    auto port = RelayIntroductions::bindSource(bound);
    ASSERT_TRUE(port.has_value()) << port.error().message();
    EXPECT_EQ(bound.local_endpoint(), from("127.0.0.1", *port));
    other.open(asio::ip::tcp::v4());
    // Address reuse must be set before bind() to count for it. The error_code overload then
    // reports the expected failure without throwing.
    other.set_option(asio::socket_base::reuse_address(true));
    std::error_code error;
    other.bind(from("127.0.0.1", *port), error);
    EXPECT_EQ(error, asio::error::address_in_use);
}

// What the relay's listener makes of a whole opening, before any key agreement.
TEST(RelayServerSession, OpeningVerdicts)
{
    auto keys = test::freshRelayKeys();
    auto client = ZaraderUzazirCrypto::clientInitiate(keys.profile);
    ASSERT_TRUE(client.has_value());
    auto ping = ZaraderUzazirCrypto::sealFrame(asBytes(std::string_view("PING\n")),
                                               client->keys.clientToServerKey.view(), 0, true);
    ASSERT_TRUE(ping.has_value());
    // The packet is taken by value, so appending the frame leaves the caller's packet unchanged
    // for further cases.
    auto opening = [](Bytes packet, ByteView frame) {
        packet.insert(packet.end(), frame.begin(), frame.end());
        return packet;
    };
    const Bytes real = opening(client->handshakePacket, *ping);
    // Length and magic are right and the rest is filler, so only the form is that of a handshake.
    Bytes forgedPacket(ZaraderUzazirCrypto::handshakeLength, 0x41);
    std::ranges::copy(ZaraderUzazirCrypto::magic, forgedPacket.begin());
    // The first four bytes are a big-endian length, here 16, and 16 bytes follow. The length 15 in
    // badLength is refused.
    const Bytes forgedFrame{0, 0, 0, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes forged = opening(forgedPacket, forgedFrame);
    Bytes badMagicPacket = forgedPacket;
    badMagicPacket[0] = 'h';
    const Bytes knownPacket(ZaraderUzazirCrypto::handshakeLength, 0x42);
    const Bytes badLength{0, 0, 0, 15};

    RelayIntroductions introductions;
    HandshakeReplayGuard guard;
    Bytes known = knownPacket;
    // The magic goes in before the fingerprint is taken, so the guard knows exactly the packet
    // tested below. The other filling keeps the forged packet unknown to it.
    std::ranges::copy(ZaraderUzazirCrypto::magic, known.begin());
    guard.refuse(*HandshakeFingerprint::of(known));
    // The ticket must live until the cases have run; if it were released sooner, the first case
    // would be a stranger.
    auto ticket = introductions.introduce(client->handshakePacket);

    struct Case {
        const char* name;
        Bytes opening;
        Kind kind;
    };
    // The order of the first two rows matters. The first claims the introduction, so the very same
    // bytes are a stranger's the second time.
    const Case cases[] = {
        {"introduced", real, Kind::proven},
        {"introduced, sent again", real, Kind::stranger},
        {"made up, unknown", forged, Kind::stranger},
        {"a magic of other letters", opening(badMagicPacket, forgedFrame), Kind::refused},
        {"a frame length no frame has", opening(forgedPacket, badLength), Kind::refused},
        {"known to the guard", opening(known, forgedFrame), Kind::refused},
    };
    for (const auto& entry : cases) {
        auto verdict = RelayServerSession::openingVerdict(entry.opening, introductions, guard);
        EXPECT_EQ(verdict.kind, entry.kind) << entry.name;
        // Whatever the verdict, there is nothing to send back at this stage.
        EXPECT_TRUE(verdict.reply.empty()) << entry.name;
    }
}

} // namespace
} // namespace sorvanite
