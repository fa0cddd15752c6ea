#include "tls/AsioConfig.h"
#include "tunnel/Eventually.h"
#include "tunnel/LoopbackClient.h"
#include "tunnel/LoopbackListener.h"
#include "tunnel/RelayIntroductions.h"
#include "tunnel/TunnelRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::LoopbackClient;

// A connection to the listener, a stranger's or one from a source introduced with a packet of its
// own (as the listener's own clients connect).
class Peer {
public:
    // A stranger's.
    explicit Peer(std::uint16_t port)
        : m_client(std::make_unique<LoopbackClient>(port))
    {
    }
    // From an introduced source.
    Peer(std::uint16_t port, RelayIntroductions& introductions, std::uint8_t packetByte)
    {
        asio::io_context context;
        asio::ip::tcp::socket socket(context);
        auto source = RelayIntroductions::bindSource(socket);
        if (!source)
            throw std::runtime_error("no source: " + source.error().message());
        m_source = *source;
        m_ticket = introductions.introduce(Bytes(1622, packetByte), m_source);
        if (!m_ticket.held())
            throw std::runtime_error("not introduced");
        m_client = std::make_unique<LoopbackClient>(port, FileDescriptor(socket.release()));
    }

    LoopbackClient& client() { return *m_client; }
    std::uint16_t source() const { return m_source; }

    // The listener closed it: it is readable, since it never receives a byte otherwise.
    bool closed() const { return m_client->readable(); }

private:
    std::unique_ptr<LoopbackClient> m_client;
    std::uint16_t m_source = 0;
    RelayIntroductions::Ticket m_ticket;
};

// A connection from an introduced source is never closed to make room for a stranger's: silent
// strangers that keep coming take each other's places, never its place, and its opening is taken
// when it comes. When only introduced connections wait, a stranger's is closed at once, and one
// more introduced takes the place of the one that has waited longest. The connections come one
// after another, so the listener takes them in that order.
TEST(LoopbackListener, IntroducedConnectionsNeverGiveWayToStrangers)
{
    constexpr std::size_t kPlaces = 4;
    enum Kind { stranger, introduced };
    struct Case {
        const char* name;
        std::vector<Kind> arrivals;
        // The arrivals that the listener closes.
        std::vector<std::size_t> closed;
    };
    auto strangers = [](std::size_t count) { return std::vector<Kind>(count, stranger); };
    auto joined = [](std::vector<std::vector<Kind>> parts) {
        std::vector<Kind> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Of 4 * kPlaces strangers around the introduced one, all but the newest kPlaces - 1.
    std::vector<std::size_t> everyStrangerButTheNewest;
    for (std::size_t i = 0; i < 3 * kPlaces + 1; ++i)
        everyStrangerButTheNewest.push_back(i < kPlaces ? i : i + 1);
    const Case cases[] = {
        {"silent strangers before and after an introduced one",
         joined({strangers(kPlaces), {introduced}, strangers(3 * kPlaces)}), everyStrangerButTheNewest},
        {"every place held by introduced ones",
         joined({std::vector<Kind>(kPlaces, introduced), {stranger, introduced}}), {kPlaces, 0}},
    };

    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        TunnelRuntime runtime(1);
        RelayIntroductions introductions;
        std::mutex lock;
        std::vector<std::uint16_t> arrivedFrom;
        auto listener = LoopbackListener::open(runtime);
        ASSERT_TRUE(listener.has_value());
        LoopbackListener::Opening opening;
        opening.capacity = kPlaces;
        opening.firstByte = 10min;
        opening.whole = 10min;
        opening.maximumBytes = 16;
        opening.complete = [](ByteView received, std::size_t) { return !received.empty(); };
        opening.introduced = [&introductions](const asio::ip::tcp::endpoint& peer) {
            return introductions.introducedSource(peer);
        };
        (*listener)->start(std::move(opening), [&](LoopbackListener::Arrival arrival) {
            std::error_code error;
            auto peer = arrival.socket.remote_endpoint(error);
            std::lock_guard guard(lock);
            arrivedFrom.push_back(error ? 0 : peer.port());
        });

        std::vector<std::unique_ptr<Peer>> peers;
        std::uint8_t packetByte = 0;
        for (auto kind : entry.arrivals)
            peers.push_back(kind == stranger ? std::make_unique<Peer>((*listener)->port())
                                             : std::make_unique<Peer>((*listener)->port(), introductions, ++packetByte));
        auto closed = [&] {
            std::vector<std::size_t> found;
            for (std::size_t i = 0; i < peers.size(); ++i)
                if (peers[i]->closed())
                    found.push_back(i);
            return found;
        };
        // Every connection was taken: as many wait as there are places, the rest were closed.
        ASSERT_TRUE(eventually([&] {
            return (*listener)->waiting() == kPlaces && closed().size() == peers.size() - kPlaces;
        })) << closed().size() << " closed, " << (*listener)->waiting() << " waiting";
        auto expected = entry.closed;
        std::ranges::sort(expected);
        EXPECT_EQ(closed(), expected);

        // The introduced ones that still wait are taken when their openings come.
        std::vector<std::uint16_t> sent;
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (entry.arrivals[i] == introduced && std::ranges::find(expected, i) == expected.end()) {
                peers[i]->client().send("x");
                sent.push_back(peers[i]->source());
            }
        }
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(lock);
            return arrivedFrom.size() == sent.size();
        }));
        std::lock_guard guard(lock);
        std::ranges::sort(arrivedFrom);
        std::ranges::sort(sent);
        EXPECT_EQ(arrivedFrom, sent);
        (*listener)->cancel();
    }
}

} // namespace
} // namespace sorvanite
