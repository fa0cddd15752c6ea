#include "base/Base64.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackTlsFrontend.h"
#include "support/OpenDescriptors.h"
#include "support/PeerProcess.h"
#include "support/ScriptedTcpServer.h"
#include "support/Subprocess.h"
#include "support/TestCertificateAuthority.h"
#include "tunnel/FakeRelay.h"
#include "tunnel/LoopbackListener.h"
#include "tunnel/TunnelBridgeSession.h"
#include "tunnel/ZaraderUzazirCrypto.h"
#include "tunnel/Eventually.h"
#include "tunnel/LoopbackClient.h"
#include "tunnel/QuantumLocalTestRelay.h"
#include "tunnel/QuantumLoopbackProxy.h"
#include "tunnel/RelayIntroductions.h"
#include "tunnel/RelayTargets.h"
#include "tunnel/TunnelTestClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <openssl/crypto.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;
using test::FakeRelay;
using test::eventually;
using test::LoopbackClient;
using test::RecordingTarget;
using test::StreamEnd;

const std::string kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nProxy-Agent: Sorvanite-ZaraderUzazir\r\nConnection: close\r\n\r\n";
const std::string kNotAllowed =
    "HTTP/1.1 405 Method Not Allowed\r\nProxy-Agent: Sorvanite-ZaraderUzazir\r\nConnection: close\r\n\r\n";
const std::string kBadGateway =
    "HTTP/1.1 502 Bad Gateway\r\nProxy-Agent: Sorvanite-ZaraderUzazir\r\nConnection: close\r\n\r\n";
const std::string kAuthenticationRequired =
    "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"Sorvanite\"\r\n"
    "Proxy-Agent: Sorvanite-ZaraderUzazir\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const std::string kEstablished = "HTTP/1.1 200 Connection Established\r\nProxy-Agent: Sorvanite-ZaraderUzazir\r\n\r\n";

// Idle connections from another local process to one listener, opened again as it closes them.
struct Crowd {
    std::uint16_t port;
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    std::size_t renewed = 0;

    // The idle connections that the listener has closed: readable, since they never receive a
    // byte otherwise.
    std::vector<std::size_t> closed() const
    {
        std::vector<pollfd> entries;
        for (const auto& client : idle)
            entries.push_back({client->fd(), POLLIN, 0});
        std::vector<std::size_t> found;
        if (::poll(entries.data(), entries.size(), 0) > 0) {
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].revents != 0)
                    found.push_back(i);
        }
        return found;
    }

    // Waits until the listener holds no more idle connections than it has places (it has
    // closed the rest).
    bool settled(std::size_t places) const
    {
        return eventually([&] { return closed().size() >= idle.size() - places; });
    }

    // Opens again every idle connection that the listener has closed.
    bool renew(std::size_t places)
    {
        auto gone = closed();
        for (auto i : gone)
            idle[i] = std::make_unique<LoopbackClient>(port);
        renewed += gone.size();
        return settled(places);
    }
};

// Keeps every connection loop of a runtime busy (as a burst of handshakes would) until released.
class BusyConnectionLoops {
public:
    BusyConnectionLoops(TunnelRuntime& runtime, unsigned loops)
        : m_loops(loops)
    {
        // The loops take turns, so one task after another lands on each.
        for (unsigned i = 0; i < loops; ++i)
            asio::post(runtime.connectionContext(), [this, released = m_released] {
                ++m_entered;
                released.wait();
            });
    }
    ~BusyConnectionLoops() { release(); }
    BusyConnectionLoops(const BusyConnectionLoops&) = delete;
    BusyConnectionLoops& operator=(const BusyConnectionLoops&) = delete;

    bool allBusy() const { return eventually([&] { return m_entered.load() == m_loops; }); }
    void release()
    {
        if (!m_done) {
            m_done = true;
            m_release.set_value();
        }
    }

private:
    unsigned m_loops;
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    std::atomic<unsigned> m_entered{0};
    bool m_done = false;
};

// A local sender of the same relay opening on new connections, one after another as fast as it
// can, as many as it is allowed (allow()); each connection is held until 64 newer ones are open,
// then reset. An empty opening: the connections stay silent.
class OpeningSender {
public:
    OpeningSender(std::uint16_t port, Bytes opening)
        : m_thread([this, port, opening = std::move(opening)] {
            std::vector<std::unique_ptr<LoopbackClient>> held(64);
            std::size_t next = 0;
            while (!m_stop) {
                if (m_sent >= m_allowed) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    continue;
                }
                try {
                    auto client = std::make_unique<LoopbackClient>(port);
                    client->send(opening);
                    auto& slot = held[next++ % held.size()];
                    if (slot)
                        slot->reset();
                    slot = std::move(client);
                } catch (const std::runtime_error&) {
                    // The listener's queue was full for a moment: it counts as sent.
                }
                ++m_sent;
            }
            for (auto& client : held)
                if (client)
                    client->reset();
        })
    {
    }
    ~OpeningSender() { stop(); }
    OpeningSender(const OpeningSender&) = delete;
    OpeningSender& operator=(const OpeningSender&) = delete;

    void allow(std::size_t more) { m_allowed += more; }
    std::size_t sent() const { return m_sent; }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_allowed{0};
    std::atomic<std::size_t> m_sent{0};
    std::thread m_thread;
};

std::filesystem::path requireCurl()
{
    auto curl = test::findProgram("curl");
    if (!curl)
        throw std::runtime_error("curl is not installed; scripts/install-deps.sh installs every test peer");
    return *curl;
}

class LoopbackProxyTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto created = QuantumLocalTestRelay::create(runtime, "Built-In Local ML-KEM-1024 Tunnel (127.0.0.1)");
        ASSERT_TRUE(created.has_value());
        relay = *created;
        relayProfile = *relay->start();
        proxy = startProxy(relayProfile, true);
    }

    // A started proxy whose token holds both "/" and "+", so that every test also proves the
    // credential never travels raw inside a URI.
    std::shared_ptr<QuantumLoopbackProxy> startProxy(const ZaraderUzazirProfile& profile, bool local,
                                                     TunnelTimeouts timeouts = {},
                                                     std::shared_ptr<RelayIntroductions> introductions = nullptr)
    {
        for (int attempt = 0; attempt < 400; ++attempt) {
            auto candidate = QuantumLoopbackProxy::create(runtime, profile, local, timeouts, introductions);
            EXPECT_TRUE(candidate.has_value());
            if (!candidate)
                return nullptr;
            EXPECT_EQ((*candidate)->proxyConfiguration(), std::nullopt);
            auto started = (*candidate)->start();
            EXPECT_TRUE(started.has_value());
            std::string token = (*candidate)->proxyConfiguration()->passwordText();
            EXPECT_EQ(token.size(), 32u);
            if (token.find('/') != std::string::npos && token.find('+') != std::string::npos)
                return *candidate;
        }
        ADD_FAILURE() << "no token with both / and +";
        return nullptr;
    }

    std::string authorization(const std::shared_ptr<QuantumLoopbackProxy>& chosen) const
    {
        return "Proxy-Authorization: Basic " +
               Base64::encode(asBytes("sorvanite:" + chosen->proxyConfiguration()->passwordText())) + "\r\n";
    }

    std::uint16_t port(const std::shared_ptr<QuantumLoopbackProxy>& chosen) const { return *chosen->port(); }

    // A relay of its own and a proxy before it, under `timeouts` except that their listeners give
    // a connection ten minutes for its opening bytes: the connections of a crowd stay until a
    // newer one takes their place.
    struct PatientTunnel {
        std::shared_ptr<QuantumLocalTestRelay> relay;
        ZaraderUzazirProfile relayProfile;
        std::shared_ptr<QuantumLoopbackProxy> proxy;
    };
    PatientTunnel startPatientTunnel(TunnelTimeouts timeouts)
    {
        timeouts.headFirstByte = 10min;
        timeouts.requestHead = 10min;
        timeouts.relaySetup = 10min;
        PatientTunnel tunnel;
        tunnel.relay = *QuantumLocalTestRelay::create(runtime, "Built-In Local ML-KEM-1024 Tunnel (127.0.0.1)", timeouts);
        tunnel.relayProfile = *tunnel.relay->start();
        tunnel.proxy = startProxy(tunnel.relayProfile, true, timeouts);
        return tunnel;
    }

    std::string exchange(const std::shared_ptr<QuantumLoopbackProxy>& chosen, const std::string& request,
                         LoopbackClient::End expectedEnd = LoopbackClient::End::clean)
    {
        LoopbackClient client(port(chosen));
        client.send(request);
        Bytes reply = client.readToEnd();
        EXPECT_EQ(client.end(), expectedEnd) << request;
        return std::string(asText(reply));
    }

    TunnelRuntime runtime;
    std::shared_ptr<QuantumLocalTestRelay> relay;
    ZaraderUzazirProfile relayProfile;
    std::shared_ptr<QuantumLoopbackProxy> proxy;
};

TEST_F(LoopbackProxyTest, ConfigurationAndExactRefusals)
{
    auto configuration = proxy->proxyConfiguration();
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->host, "127.0.0.1");
    EXPECT_EQ(configuration->userName, "sorvanite");
    EXPECT_FALSE(configuration->allowsFailoverToDirect);
    EXPECT_TRUE(Base64::decode(configuration->passwordText()).has_value());

    EXPECT_EQ(exchange(proxy, "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n"), kAuthenticationRequired);
    std::string auth = authorization(proxy);
    EXPECT_EQ(exchange(proxy, "CONNECT example.com HTTP/1.1\r\n" + auth + "\r\n"), kBadRequest);
    EXPECT_EQ(exchange(proxy, "CONNECT example.com:70000 HTTP/1.1\r\n" + auth + "\r\n"), kBadRequest);
    EXPECT_EQ(exchange(proxy, "TRACE http://example.com/ HTTP/1.1\r\n" + auth + "\r\n"), kNotAllowed);
    EXPECT_EQ(exchange(proxy, "GET /origin-form HTTP/1.1\r\n" + auth + "\r\n"), kNotAllowed);
    EXPECT_EQ(exchange(proxy, "GET http://a/ HTTP/1.1\r\n" + auth + "X: a\rb\r\n\r\n"), kBadRequest);
    EXPECT_EQ(exchange(proxy, "GET http://a/ HTTP/1.1\r\nX: " + std::string(17000, 'a')), kBadRequest);
    {
        LoopbackClient client(port(proxy));
        client.send("GET http://a/ HTTP/1.1\r\n");
        client.endSending();
        EXPECT_EQ(asText(client.readToEnd()), kBadRequest);
    }
    EXPECT_EQ(proxy->telemetrySnapshot().totalHandshakes, 0u);
    EXPECT_TRUE(eventually([&] { return proxy->telemetrySnapshot().activeStreams == 0; }));
}

TEST_F(LoopbackProxyTest, ConnectCarriesBytesUnchangedAndCountsThem)
{
    RecordingTarget target(test::countingBytes(3, 1000));
    LoopbackClient client(port(proxy));
    Bytes early = test::countingBytes(200, 100);
    std::string head = "CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n" + authorization(proxy) + "\r\n";
    Bytes request = toBytes(head);
    request.insert(request.end(), early.begin(), early.end());
    client.send(request);
    EXPECT_EQ(asText(client.read(kEstablished.size())), kEstablished);
    client.endSending();
    auto seen = target.request();
    EXPECT_EQ(seen.end, StreamEnd::clean);
    EXPECT_EQ(seen.bytes, early);
    EXPECT_EQ(client.readToEnd(), test::countingBytes(3, 1000));
    EXPECT_EQ(client.end(), LoopbackClient::End::clean);

    ASSERT_TRUE(eventually([&] { return proxy->telemetrySnapshot().activeStreams == 0; }));
    auto telemetry = proxy->telemetrySnapshot();
    EXPECT_TRUE(telemetry.isRunning);
    EXPECT_TRUE(telemetry.isLocalLoopbackRelay);
    EXPECT_EQ(telemetry.totalHandshakes, 1u);
    EXPECT_EQ(telemetry.bytesEncryptedTX, 120u);
    EXPECT_EQ(telemetry.bytesDecryptedRX, 1000u);
    EXPECT_EQ(telemetry.lastTargetHost, "127.0.0.1");
    EXPECT_EQ(telemetry.lastError, std::nullopt);
}

TEST_F(LoopbackProxyTest, CurlThroughTheTunnelToHttpAndHttps)
{
    auto curl = requireCurl();
    test::LoopbackHttpServer server;
    server.route("/hello", {200, "tunnelled hello", {}, false});
    test::TestCertificateAuthority authority;
    test::LoopbackTlsFrontend tls(server.port(), authority.serverCertificateFile(), authority.serverKeyFile());
    auto configuration = *proxy->proxyConfiguration();
    std::vector<std::string> common{curl.string(), "-sS", "--max-time", "60", "-x", configuration.proxyURL(),
                                    "--proxy-user", "sorvanite:" + configuration.passwordText()};

    auto plain = common;
    plain.push_back(server.baseURL() + "/hello?x=1");
    auto result = test::runProcess(plain);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "tunnelled hello");

    auto secure = common;
    secure.insert(secure.end(), {"--cacert", authority.caFile().string(), "https://" + tls.hostAndPort() + "/hello"});
    result = test::runProcess(secure);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "tunnelled hello");
    EXPECT_EQ(tls.handshakeCount(), 1);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/hello?x=1");
    EXPECT_EQ(requests[0].header("Proxy-Authorization"), "");
    EXPECT_EQ(requests[0].header("Connection"), "close");
    EXPECT_EQ(proxy->telemetrySnapshot().totalHandshakes, 2u);

    // A wrong credential is refused with the challenge.
    auto wrong = common;
    wrong[7] = "sorvanite:wrong";
    wrong.insert(wrong.end(), {"-o", "/dev/null", "-w", "%{http_code}", server.baseURL() + "/hello"});
    EXPECT_EQ(test::runProcess(wrong).output, "407");
}

TEST_F(LoopbackProxyTest, RelayRefusalsGive502AndTheirTexts)
{
    struct Case {
        FakeRelay::Behaviour behaviour;
        std::string lastError;
    };
    for (const auto& [behaviour, lastError] :
         {Case{FakeRelay::Behaviour::closeAfterHandshake, "Relay rejected example.com: "},
          Case{FakeRelay::Behaviour::refuseConnect, "Relay rejected example.com: ERR:Connect failed"}}) {
        FakeRelay fake(behaviour);
        auto pinned = startProxy(fake.profile(), false);
        EXPECT_EQ(exchange(pinned, "CONNECT example.com:443 HTTP/1.1\r\n" + authorization(pinned) + "\r\n"), kBadGateway);
        EXPECT_EQ(fake.command(), "CONNECT example.com:443\n");
        EXPECT_TRUE(eventually([&] { return pinned->telemetrySnapshot().lastError == lastError; }))
            << pinned->telemetrySnapshot().lastError.value_or("");
        EXPECT_EQ(pinned->telemetrySnapshot().totalHandshakes, 0u);
    }

    auto unreachable = relayProfile;
    relay->stop();
    auto pinned = startProxy(unreachable, true);
    EXPECT_EQ(exchange(pinned, "CONNECT example.com:443 HTTP/1.1\r\n" + authorization(pinned) + "\r\n"), kBadGateway);
    EXPECT_TRUE(eventually([&] {
        return pinned->telemetrySnapshot().lastError.value_or("").starts_with(
            "Relay connection failed (127.0.0.1:" + std::to_string(unreachable.port) + "): ");
    }));
}

// Faults after "OK": the browser sees an abort, never a clean end of the stream.
TEST_F(LoopbackProxyTest, TamperedOrCutRelayStreamAbortsTheBrowserConnection)
{
    for (auto behaviour : {FakeRelay::Behaviour::flipBitAfterOk, FakeRelay::Behaviour::closeAfterData,
                           FakeRelay::Behaviour::cutInsideFrame}) {
        FakeRelay fake(behaviour);
        auto pinned = startProxy(fake.profile(), false);
        LoopbackClient client(port(pinned));
        client.send("CONNECT example.com:443 HTTP/1.1\r\n" + authorization(pinned) + "\r\n");
        EXPECT_EQ(asText(client.read(kEstablished.size())), kEstablished);
        Bytes rest = client.readToEnd();
        EXPECT_EQ(client.end(), LoopbackClient::End::reset) << static_cast<int>(behaviour);
        if (behaviour == FakeRelay::Behaviour::closeAfterData)
            EXPECT_EQ(asText(rest), "partial response");
        else
            EXPECT_TRUE(rest.empty());
        EXPECT_TRUE(eventually([&] {
            return pinned->telemetrySnapshot().lastError.value_or("").starts_with("Tunnel to example.com aborted: ");
        }));
    }
    FakeRelay complete(FakeRelay::Behaviour::answerAndEnd);
    auto pinned = startProxy(complete.profile(), false);
    EXPECT_EQ(exchange(pinned, "CONNECT example.com:443 HTTP/1.1\r\n" + authorization(pinned) + "\r\n"),
              kEstablished + "partial response");
}

TEST_F(LoopbackProxyTest, SilentBrowserAndSilentRelayAreBounded)
{
    TunnelTimeouts timeouts;
    timeouts.requestHead = 200ms;
    timeouts.relayAcknowledgement = 200ms;
    auto bounded = startProxy(relayProfile, true, timeouts);
    {
        LoopbackClient silent(port(bounded));
        EXPECT_TRUE(silent.readToEnd().empty());
        EXPECT_EQ(silent.end(), LoopbackClient::End::clean);
        LoopbackClient partial(port(bounded));
        partial.send("GET http://a/ HTTP/1.1\r\n");
        EXPECT_TRUE(partial.readToEnd().empty());
        EXPECT_EQ(partial.end(), LoopbackClient::End::clean);
    }
    FakeRelay mute(FakeRelay::Behaviour::neverAcknowledge);
    auto pinned = startProxy(mute.profile(), false, timeouts);
    EXPECT_EQ(exchange(pinned, "CONNECT example.com:443 HTTP/1.1\r\n" + authorization(pinned) + "\r\n"), kBadGateway);
    EXPECT_TRUE(eventually([&] { return pinned->telemetrySnapshot().lastError == "Relay ACK error for example.com: timed out"; }));
    EXPECT_TRUE(eventually([&] { return pinned->telemetrySnapshot().activeStreams == 0; }));
}

// Idle connections that never send a head cannot take the process's descriptors: beyond the cap
// a new connection takes the place of the one that has waited longest, which is closed (long
// before its head would time out), and the newest is served.
TEST_F(LoopbackProxyTest, ConnectionsWaitingForAHeadAreCapped)
{
    TunnelTimeouts timeouts;
    timeouts.connectionsAwaitingHead = 8;
    timeouts.headFirstByte = 10min;
    timeouts.requestHead = 10min;
    auto capped = startProxy(relayProfile, true, timeouts);
    ASSERT_TRUE(capped);
    RecordingTarget target(toBytes("served"), false, true);
    {
        std::vector<std::unique_ptr<LoopbackClient>> idle;
        for (std::size_t i = 0; i < timeouts.connectionsAwaitingHead; ++i) {
            idle.push_back(std::make_unique<LoopbackClient>(port(capped)));
            // One at a time, so that the proxy has taken each before the next arrives.
            ASSERT_TRUE(eventually([&] { return capped->telemetrySnapshot().activeStreams == i + 1; }));
        }
        for (std::size_t extra = 0; extra < 3; ++extra) {
            idle.push_back(std::make_unique<LoopbackClient>(port(capped)));
            auto& oldest = *idle[extra];
            EXPECT_TRUE(oldest.readToEnd().empty());
            EXPECT_EQ(oldest.end(), LoopbackClient::End::clean) << "the oldest left waiting for its head";
            EXPECT_TRUE(eventually([&] { return capped->telemetrySnapshot().activeStreams == 8; }));
        }
        LoopbackClient client(port(capped));
        client.send("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n" + authorization(capped) +
                    "\r\n");
        EXPECT_EQ(asText(client.read(kEstablished.size() + 6)), kEstablished + "served");
        EXPECT_TRUE(idle[3]->readToEnd().empty());
        EXPECT_EQ(idle[3]->end(), LoopbackClient::End::clean) << "it made room for the request";
        EXPECT_EQ(idle[4]->read(1, 50ms).size(), 0u);
        EXPECT_EQ(idle[4]->end(), LoopbackClient::End::timedOut) << "a newer one was closed before an older";
    }
    EXPECT_TRUE(eventually([&] { return capped->telemetrySnapshot().activeStreams == 0; }));
}

// A connection that sends no byte of its head soon is closed long before the head's own limit;
// one whose head is under way is not.
TEST_F(LoopbackProxyTest, ConnectionWithoutAFirstByteIsClosedEarly)
{
    TunnelTimeouts timeouts;
    timeouts.headFirstByte = 100ms;
    timeouts.requestHead = 10min;
    auto bounded = startProxy(relayProfile, true, timeouts);
    ASSERT_TRUE(bounded);
    LoopbackClient silent(port(bounded));
    EXPECT_TRUE(silent.readToEnd(60s).empty());
    EXPECT_EQ(silent.end(), LoopbackClient::End::clean);
    EXPECT_TRUE(eventually([&] { return bounded->telemetrySnapshot().activeStreams == 0; }));
}

// The browser's own connections get through while idle connections from another local process
// hold every place under the cap and are opened again as they are closed: a new connection takes
// the place of the one that has waited longest, so a request through the proxy (whose tunnel
// meets the same crowd at the relay) and a session straight to the relay are served in every
// round, and the descriptors stay bounded by the caps.
TEST_F(LoopbackProxyTest, IdleConnectionsCannotCrowdTheBrowserOut)
{
    TunnelTimeouts timeouts;
    const std::size_t cap = timeouts.connectionsAwaitingHead;
    auto [crowdedRelay, crowdedRelayProfile, crowdedProxy] = startPatientTunnel(timeouts);
    ASSERT_TRUE(crowdedProxy);
    RecordingTarget target(toBytes("served"), false, true);
    const std::size_t descriptorsBefore = test::openDescriptorCount();

    // More idle connections than places on each listener.
    const std::size_t idlePerListener = cap + 16;
    Crowd atProxy{port(crowdedProxy), {}}, atRelay{crowdedRelayProfile.port, {}};
    for (auto* crowd : {&atProxy, &atRelay})
        for (std::size_t i = 0; i < idlePerListener; ++i)
            crowd->idle.push_back(std::make_unique<LoopbackClient>(crowd->port));
    ASSERT_TRUE(atProxy.settled(cap));
    ASSERT_TRUE(atRelay.settled(cap));
    ASSERT_TRUE(eventually([&] {
        return crowdedProxy->telemetrySnapshot().activeStreams == cap && crowdedRelay->activeSessionCount() == cap;
    }));

    constexpr int kRounds = 6;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(atProxy.renew(cap));
        ASSERT_TRUE(atRelay.renew(cap));
        {
            LoopbackClient browser(port(crowdedProxy));
            browser.send("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n" +
                         authorization(crowdedProxy) + "\r\n");
            EXPECT_EQ(asText(browser.read(kEstablished.size() + 6)), kEstablished + "served");
        }
        {
            test::TunnelTestClient client(crowdedRelayProfile);
            client.sendHandshakeAnd("PING\n");
            auto reply = client.readFrame();
            EXPECT_EQ(reply ? std::string(asText(*reply)) : "<none>", "PONG\n");
        }
        // Ours: the idle clients; the listeners': at most a cap's worth each, beside the sessions
        // that were served and are still closing.
        const std::size_t held = atProxy.idle.size() + atRelay.idle.size();
        EXPECT_TRUE(eventually([&] { return test::openDescriptorCount() <= descriptorsBefore + held + 2 * cap + 16; }))
            << test::openDescriptorCount() - descriptorsBefore - held << " descriptors beyond the idle clients";
    }
    // Every round the crowd was renewed as the listeners closed it: the connections beyond the
    // cap and those that made room for the browser's.
    EXPECT_GE(atProxy.renewed, (idlePerListener - cap) * kRounds);
    EXPECT_GE(atRelay.renewed, (idlePerListener - cap) * kRounds);
    EXPECT_EQ(crowdedProxy->telemetrySnapshot().totalHandshakes, std::uint64_t(kRounds));
}

// A request whose head has arrived is served and the idle connections beyond the places are closed
// at once while every connection loop is busy: the listeners read each head (and handshake and
// command) as it arrives, so newer idle connections take the places only of connections that still
// wait for bytes, and those are closed on the listeners' loop, so the descriptors stay within the
// places.
TEST_F(LoopbackProxyTest, ArrivedRequestsOutliveAFloodWhileTheLoopsAreBusy)
{
    TunnelTimeouts timeouts;
    timeouts.connectionsAwaitingHead = 8;
    const std::size_t cap = timeouts.connectionsAwaitingHead;
    auto [crowdedRelay, crowdedRelayProfile, crowdedProxy] = startPatientTunnel(timeouts);
    ASSERT_TRUE(crowdedProxy);
    RecordingTarget target(toBytes("served"), false, true);
    const std::size_t descriptorsBefore = test::openDescriptorCount();

    BusyConnectionLoops busy(runtime, 2);
    ASSERT_TRUE(busy.allBusy());
    LoopbackClient browser(port(crowdedProxy));
    browser.send("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n" + authorization(crowdedProxy) +
                 "\r\n");
    test::TunnelTestClient client(crowdedRelayProfile);
    client.sendHandshakeAnd("PING\n");
    Crowd atProxy{port(crowdedProxy), {}}, atRelay{crowdedRelayProfile.port, {}};
    for (auto* crowd : {&atProxy, &atRelay})
        for (std::size_t i = 0; i < 4 * cap; ++i)
            crowd->idle.push_back(std::make_unique<LoopbackClient>(crowd->port));
    EXPECT_TRUE(atProxy.settled(cap)) << atProxy.closed().size() << " of the idle closed";
    EXPECT_TRUE(atRelay.settled(cap)) << atRelay.closed().size() << " of the idle closed";
    // Ours: the idle clients, the browser and the relay's client; the listeners': a cap's worth
    // each, and the two connections whose bytes arrived.
    const std::size_t held = atProxy.idle.size() + atRelay.idle.size() + 2;
    EXPECT_LE(test::openDescriptorCount(), descriptorsBefore + held + 2 * cap + 2 + 8)
        << test::openDescriptorCount() - descriptorsBefore - held << " descriptors beyond ours";

    busy.release();
    EXPECT_EQ(asText(browser.read(kEstablished.size() + 6)), kEstablished + "served");
    auto reply = client.readFrame();
    EXPECT_EQ(reply ? std::string(asText(*reply)) : "<none>", "PONG\n");
}

// Strangers open connection after connection to the built-in relay, from one local sender and from
// two, while the browser's requests go through the proxy: each sends the same whole opening (its
// handshake and a first frame), a real client's opening recorded and replayed or one of the right
// shape made of arbitrary bytes, or sends nothing at all. The relay's places are few, so the flood
// holds them all: still every request is served, since the proxy's sessions introduce their
// handshakes and the sources they connect from to the relay, which never lets a stranger's
// connection take the place of its own client's while the handshake is on its way and serves its
// own clients whatever strangers hold, and the openings sent again are turned away before any key
// agreement.
TEST_F(LoopbackProxyTest, RelayOpeningFloodsCannotCrowdTheBrowserOut)
{
    TunnelTimeouts timeouts;
    timeouts.connectionsAwaitingHead = 16;
    auto floodedRelay = *QuantumLocalTestRelay::create(runtime, "Flooded", timeouts);
    auto floodedRelayProfile = *floodedRelay->start();
    auto floodedProxy = startProxy(floodedRelayProfile, true, timeouts, floodedRelay->introductions());
    ASSERT_TRUE(floodedProxy);

    auto client = ZaraderUzazirCrypto::clientInitiate(floodedRelayProfile);
    ASSERT_TRUE(client.has_value());
    auto ping = ZaraderUzazirCrypto::sealFrame(asBytes(std::string_view("PING\n")),
                                               client->keys.clientToServerKey.view(), 0, true);
    ASSERT_TRUE(ping.has_value());
    Bytes recorded = client->handshakePacket;
    recorded.insert(recorded.end(), ping->begin(), ping->end());
    Bytes forged(ZaraderUzazirCrypto::handshakeLength, 0x41);
    std::ranges::copy(ZaraderUzazirCrypto::magic, forged.begin());
    for (std::uint8_t byte : {0, 0, 0, 21})
        forged.push_back(byte);
    forged.resize(forged.size() + 21, 0x42);
    const Bytes silent;

    struct Case {
        const char* name;
        const Bytes* opening;
        int senders;
    };
    const Case cases[] = {{"recorded, one sender", &recorded, 1},
                          {"recorded, two senders", &recorded, 2},
                          {"forged, one sender", &forged, 1},
                          {"forged, two senders", &forged, 2},
                          {"silent, one sender", &silent, 1},
                          {"silent, two senders", &silent, 2}};
    // Each sender's openings before the browser's first request, and as each request starts.
    constexpr std::size_t kHead = 200, kPerRequest = 100;
    constexpr int kRequests = 20;
    RecordingTarget target(toBytes("served"), false, true);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<std::unique_ptr<OpeningSender>> senders;
        for (int i = 0; i < entry.senders; ++i) {
            senders.push_back(std::make_unique<OpeningSender>(floodedRelayProfile.port, *entry.opening));
            senders.back()->allow(kHead);
        }
        ASSERT_TRUE(eventually([&] {
            return std::ranges::all_of(senders, [](const auto& sender) { return sender->sent() >= kHead; });
        }));
        int failed = 0;
        for (int i = 0; i < kRequests; ++i) {
            for (auto& sender : senders)
                sender->allow(kPerRequest);
            LoopbackClient browser(port(floodedProxy));
            browser.send("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n" +
                         authorization(floodedProxy) + "\r\n");
            if (asText(browser.read(kEstablished.size() + 6)) != kEstablished + "served")
                ++failed;
        }
        for (auto& sender : senders)
            sender->stop();
        EXPECT_EQ(failed, 0) << "of " << kRequests << " requests; last error: "
                             << floodedProxy->telemetrySnapshot().lastError.value_or("none");
    }
    EXPECT_EQ(floodedProxy->telemetrySnapshot().totalHandshakes, std::uint64_t(std::size(cases) * kRequests));
}

// A session's connection to the built-in relay comes from a source introduced with its handshake
// packet, so the relay's listener knows it as its own client's before a byte of it arrives; the
// introduction is withdrawn once the session fails (here the relay, played by a server that reads
// the packet and closes, never answers).
TEST_F(LoopbackProxyTest, RelayConnectionsComeFromAnIntroducedSource)
{
    auto introductions = std::make_shared<RelayIntroductions>();
    struct Seen {
        asio::ip::tcp::endpoint peer;
        bool sourceIntroduced = false;
        std::size_t introduced = 0;
    };
    std::promise<Seen> seen;
    test::ScriptedTcpServer relayStandIn([&](test::ScriptedTcpServer::Connection& connection) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        ::getpeername(connection.fd(), reinterpret_cast<sockaddr*>(&peer), &length);
        Seen found;
        found.peer = {asio::ip::address_v4(ntohl(peer.sin_addr.s_addr)), ntohs(peer.sin_port)};
        found.sourceIntroduced = introductions->introducedSource(found.peer);
        found.introduced = introductions->size();
        connection.read(ZaraderUzazirCrypto::handshakeLength);
        seen.set_value(found);
    });
    auto keys = test::freshRelayKeys(relayStandIn.port());
    auto standInProxy = startProxy(keys.profile, true, {}, introductions);
    ASSERT_TRUE(standInProxy);
    EXPECT_EQ(exchange(standInProxy, "CONNECT example.com:443 HTTP/1.1\r\n" + authorization(standInProxy) + "\r\n"),
              kBadGateway);
    auto found = seen.get_future();
    ASSERT_EQ(found.wait_for(60s), std::future_status::ready);
    auto [peer, sourceIntroduced, introduced] = found.get();
    EXPECT_EQ(peer.address(), asio::ip::make_address("127.0.0.1"));
    EXPECT_TRUE(sourceIntroduced);
    EXPECT_EQ(introduced, 1u);
    EXPECT_FALSE(introductions->introducedSource(peer));
    EXPECT_EQ(introductions->size(), 0u);
}

// Blocks the listeners' loop of a runtime until released, so that connections wait in the
// kernel's queue and are then taken in the order they came.
class BlockedListenerLoop {
public:
    explicit BlockedListenerLoop(TunnelRuntime& runtime)
    {
        asio::post(runtime.context(), [this, released = m_released] {
            m_entered = true;
            released.wait();
        });
    }
    ~BlockedListenerLoop() { release(); }
    BlockedListenerLoop(const BlockedListenerLoop&) = delete;
    BlockedListenerLoop& operator=(const BlockedListenerLoop&) = delete;

    bool blocked() const { return eventually([&] { return m_entered.load(); }); }
    void release()
    {
        if (!m_done) {
            m_done = true;
            m_release.set_value();
        }
    }

private:
    std::promise<void> m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    std::atomic<bool> m_entered{false};
    bool m_done = false;
};

// Floods from another local process while every connection loop is blocked, so that nothing the
// listeners hand on is served: connections that end before their opening are closed on the
// listeners' loop, whole openings are handed on only while places remain and the rest are
// answered there and closed, so the descriptors of both listeners stay within twice their places
// in every mode, and the browser's own request, sent in the midst of the floods, is served once
// the loops run again.
TEST_F(LoopbackProxyTest, FloodsStayWithinThePlacesWhileTheLoopsAreBlocked)
{
    TunnelTimeouts timeouts;
    timeouts.connectionsAwaitingHead = 16;
    timeouts.headFirstByte = 10min;
    timeouts.requestHead = 10min;
    timeouts.relaySetup = 10min;
    const std::size_t cap = timeouts.connectionsAwaitingHead;
    // The flooded proxy's tunnels go to the fixture's relay; a relay of its own is flooded beside it.
    auto floodedProxy = startProxy(relayProfile, true, timeouts);
    ASSERT_TRUE(floodedProxy);
    auto floodedRelay = *QuantumLocalTestRelay::create(runtime, "Flooded", timeouts);
    auto floodedRelayProfile = *floodedRelay->start();
    RecordingTarget target(toBytes("served"), false, true);
    // The connection loops make their reactors (descriptors of their own) on first use.
    for (int loop = 0; loop < 2; ++loop)
        asio::ip::tcp::socket unused(runtime.connectionContext());
    const std::size_t descriptorsBefore = test::openDescriptorCount();

    const std::string refusedHead = "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n";
    Bytes wholeOpening(ZaraderUzazirCrypto::handshakeLength, 0x41);
    for (std::uint8_t byte : {0, 0, 0, 16})
        wholeOpening.push_back(byte);
    wholeOpening.resize(wholeOpening.size() + 16, 0x42);
    struct Mode {
        std::string name;
        Bytes toProxy;
        Bytes toRelay;
        bool endSending;
        bool keep;
    };
    const std::vector<Mode> modes{
        {"connect, then close", {}, {}, false, false},
        {"10 bytes, then end the sending side", toBytes("GET http:/"), Bytes(10, 0x41), true, true},
        {"a whole refused opening, then close", toBytes(refusedHead), wholeOpening, false, false},
        {"a whole refused opening, never read", toBytes(refusedHead), wholeOpening, false, true},
        {"idle", {}, {}, false, true},
    };
    const std::size_t perListener = 6 * cap;

    BusyConnectionLoops busy(runtime, 2);
    ASSERT_TRUE(busy.allBusy());
    std::vector<std::unique_ptr<LoopbackClient>> kept;
    std::vector<LoopbackClient*> refusedAtTheProxy;
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        for (std::size_t i = 0; i < perListener; ++i) {
            for (bool toRelay : {false, true}) {
                auto client = std::make_unique<LoopbackClient>(toRelay ? floodedRelayProfile.port : port(floodedProxy));
                const Bytes& bytes = toRelay ? mode.toRelay : mode.toProxy;
                if (!bytes.empty())
                    client->send(bytes);
                if (mode.endSending)
                    client->endSending();
                if (mode.keep) {
                    if (!toRelay && !bytes.empty() && !mode.endSending)
                        refusedAtTheProxy.push_back(client.get());
                    kept.push_back(std::move(client));
                }
            }
        }
        // Ours: the clients kept open; the listeners': at most their places, twice each.
        EXPECT_TRUE(eventually([&] { return test::openDescriptorCount() <= descriptorsBefore + kept.size() + 4 * cap + 2; }))
            << test::openDescriptorCount() - descriptorsBefore - kept.size() << " descriptors beyond ours";
    }
    // Every place was held by a connection handed on: the refused openings that came after were
    // answered on the listeners' loop.
    auto allAnswered = [&] {
        std::vector<pollfd> entries;
        for (auto* client : refusedAtTheProxy)
            entries.push_back({client->fd(), POLLIN, 0});
        return ::poll(entries.data(), entries.size(), 0) == static_cast<int>(entries.size());
    };
    ASSERT_TRUE(eventually(allAnswered)) << "refused openings left unanswered while the loops are blocked";
    for (auto* client : refusedAtTheProxy)
        EXPECT_EQ(asText(client->read(kAuthenticationRequired.size())), kAuthenticationRequired);

    LoopbackClient browser(port(floodedProxy));
    browser.send("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n" + authorization(floodedProxy) +
                 "\r\n");
    EXPECT_TRUE(eventually([&] { return test::openDescriptorCount() <= descriptorsBefore + kept.size() + 1 + 4 * cap + 3; }))
        << test::openDescriptorCount() - descriptorsBefore - kept.size() << " descriptors beyond ours";

    busy.release();
    EXPECT_EQ(asText(browser.read(kEstablished.size() + 6)), kEstablished + "served");
    kept.clear();
    // Once the loops have run, what the floods left is gone, and the relay serves again.
    EXPECT_TRUE(eventually([&] { return test::openDescriptorCount() <= descriptorsBefore + 8; }))
        << test::openDescriptorCount() - descriptorsBefore << " descriptors left";
    test::TunnelTestClient client(floodedRelayProfile);
    client.sendHandshakeAnd("PING\n");
    auto reply = client.readFrame();
    EXPECT_EQ(reply ? std::string(asText(*reply)) : "<none>", "PONG\n");
}

// What strangers send while their connections wait cannot take the secure heap from the browser's
// credential: a flood of connections that each sent a few bytes is read first, then the browser's
// head, whose buffer (which holds the credential) is in the secure heap.
TEST_F(LoopbackProxyTest, AFloodOfFewBytesLeavesTheSecureHeapToTheCredential)
{
    const std::string credential = Base64::encode(asBytes("sorvanite:" + proxy->proxyConfiguration()->passwordText()));
    for (std::size_t sent : {std::size_t(1), std::size_t(4096)}) {
        SCOPED_TRACE(std::to_string(sent) + " bytes each");
        auto listener = *LoopbackListener::open(runtime);
        LoopbackListener::Opening opening;
        opening.firstByte = 10min;
        opening.whole = 10min;
        opening.maximumBytes = TunnelBridgeSession::headBufferSize;
        opening.complete = &TunnelBridgeSession::headArrived;
        auto heldSecurely = std::make_shared<std::promise<bool>>();
        auto arrived = heldSecurely->get_future();
        listener->start(opening, [heldSecurely, claimed = std::make_shared<std::atomic<bool>>(false)](
                                     LoopbackListener::Arrival arrival) {
            // The first whole head is the browser's.
            if (arrival.length > 0 && arrival.received.data()[0] == 'C' && !claimed->exchange(true))
                heldSecurely->set_value(CRYPTO_secure_allocated(arrival.received.data()) != 0);
        });
        {
            BlockedListenerLoop blocked(runtime);
            ASSERT_TRUE(blocked.blocked());
            // One fewer than the places, so that the browser's connection closes none of them.
            std::vector<std::unique_ptr<LoopbackClient>> flood;
            for (std::size_t i = 0; i + 1 < opening.capacity; ++i) {
                flood.push_back(std::make_unique<LoopbackClient>(listener->port()));
                flood.back()->send(std::string(sent, 'G'));
            }
            LoopbackClient browser(listener->port());
            browser.send("CONNECT example.com:443 HTTP/1.1\r\nProxy-Authorization: Basic " + credential + "\r\n\r\n");
            blocked.release();
            ASSERT_EQ(arrived.wait_for(60s), std::future_status::ready);
            EXPECT_TRUE(arrived.get()) << "the buffer of the credential is outside the secure heap";
            listener->cancel();
        }
    }
}

// The browser may still be uploading when the response has ended (a body nobody reads any more):
// the proxy ends its sending side and reads on until the browser is done, so that the close never
// becomes a reset that discards the response's unread tail.
TEST_F(LoopbackProxyTest, ResponseArrivesWholeWhileTheBrowserStillUploads)
{
    const Bytes response = test::countingBytes(5, 4 << 20);
    test::ScriptedTcpServer target([&](test::ScriptedTcpServer::Connection& connection) {
        connection.write(response);
        ::shutdown(connection.fd(), SHUT_WR);
        connection.waitForClose(60s);
    });
    TunnelTimeouts timeouts;
    timeouts.lingeringClose = 60s;
    auto lingering = startProxy(relayProfile, true, timeouts);
    ASSERT_TRUE(lingering);
    LoopbackClient client(port(lingering));
    client.send("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n" + authorization(lingering) +
                "\r\n");
    ASSERT_EQ(asText(client.read(kEstablished.size())), kEstablished);

    // Uploads steadily (at most 32 MiB) while the response is read slowly.
    std::atomic<bool> done{false};
    std::thread uploader([&] {
        const Bytes chunk(16384, 'u');
        for (std::size_t sent = 0; !done && sent < (32u << 20) && client.send(chunk); sent += chunk.size())
            std::this_thread::sleep_for(1ms);
    });
    Bytes received;
    while (received.size() < response.size()) {
        Bytes piece = client.read(std::min<std::size_t>(8192, response.size() - received.size()));
        received.insert(received.end(), piece.begin(), piece.end());
        if (client.end() != LoopbackClient::End::open)
            break;
        std::this_thread::sleep_for(1ms);
    }
    Bytes rest = client.readToEnd();
    auto end = client.end();
    done = true;
    uploader.join();
    EXPECT_EQ(received.size(), response.size());
    EXPECT_TRUE(received == response) << "the response arrived changed";
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(end, LoopbackClient::End::clean);
}

TEST_F(LoopbackProxyTest, AbsoluteFormCarriesExactlyOneRequest)
{
    std::string url = "http://127.0.0.1:";
    {
        RecordingTarget target(toBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
        LoopbackClient client(port(proxy));
        std::string head = "post " + url + std::to_string(target.port()) + "/p?q HTTP/1.1\r\n" + authorization(proxy) +
                           "Proxy-Connection: keep-alive\r\nContent-Length: 5\r\n\r\n12";
        client.send(head);
        std::this_thread::sleep_for(50ms);
        client.send("345");
        client.endSending();
        auto seen = target.request();
        EXPECT_EQ(seen.end, StreamEnd::clean);
        EXPECT_EQ(asText(seen.bytes), "POST /p?q HTTP/1.1\r\nContent-Length: 5\r\nHost: 127.0.0.1:" +
                                          std::to_string(target.port()) + "\r\nConnection: close\r\n\r\n12345");
        EXPECT_EQ(asText(client.readToEnd()), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        EXPECT_EQ(client.end(), LoopbackClient::End::clean);
    }
    // A second request on the same connection never reaches the target: the session ends at once.
    RecordingTarget target(toBytes("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), false, true);
    LoopbackClient client(port(proxy));
    std::string first = "GET " + url + std::to_string(target.port()) + "/one HTTP/1.1\r\n" + authorization(proxy) + "\r\n";
    client.send(first);
    EXPECT_EQ(asText(client.read(40)), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    client.send("GET /two HTTP/1.1\r\nCookie: secret\r\n" + authorization(proxy) + "\r\n");
    auto seen = target.request();
    EXPECT_EQ(seen.end, StreamEnd::reset);
    EXPECT_EQ(asText(seen.bytes).find("/two"), std::string_view::npos);
    client.readToEnd();
    EXPECT_NE(client.end(), LoopbackClient::End::timedOut);
}

TEST_F(LoopbackProxyTest, StopClosesEverySessionAndKeepsTheCounters)
{
    RecordingTarget target(toBytes("unused"));
    LoopbackClient client(port(proxy));
    client.send("CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n" + authorization(proxy) + "\r\n");
    EXPECT_EQ(asText(client.read(kEstablished.size())), kEstablished);
    EXPECT_EQ(proxy->telemetrySnapshot().activeStreams, 1u);
    proxy->stop();
    auto telemetry = proxy->telemetrySnapshot();
    EXPECT_EQ(telemetry.activeStreams, 0u);
    EXPECT_FALSE(telemetry.isRunning);
    EXPECT_EQ(telemetry.totalHandshakes, 1u);
    EXPECT_EQ(proxy->proxyConfiguration(), std::nullopt);
    client.readToEnd();
    EXPECT_NE(client.end(), LoopbackClient::End::timedOut);
    EXPECT_NE(target.request().end, StreamEnd::timedOut);
    proxy->stop();
}

TEST(ZaraderUzazirTelemetry, ByteCountsAndSummaryLine)
{
    using T = ZaraderUzazirTelemetry;
    EXPECT_EQ(T::formatByteCount(0), "0 B");
    EXPECT_EQ(T::formatByteCount(1023), "1023 B");
    EXPECT_EQ(T::formatByteCount(1024), "1.0 KB");
    EXPECT_EQ(T::formatByteCount(1536), "1.5 KB");
    EXPECT_EQ(T::formatByteCount(1048575), "1024.0 KB");
    EXPECT_EQ(T::formatByteCount(1048576), "1.00 MB");
    EXPECT_EQ(T::formatByteCount(1073741824), "1.00 GB");
    EXPECT_EQ(T::formatByteCount(5ull << 40), "5120.00 GB");

    EXPECT_EQ(T::idle().summaryLine(), "Tunnel stopped \u00B7 0 active streams");
    T remote;
    remote.isRunning = true;
    remote.activeStreams = 2;
    remote.totalHandshakes = 0;
    remote.bytesEncryptedTX = 120;
    remote.bytesDecryptedRX = 2048;
    EXPECT_EQ(remote.summaryLine(),
              "Remote HxTPv1 Relay \u00B7 Streams: 2 \u00B7 Handshakes: 0 \u00B7 TX 120 B / RX 2.0 KB");
    remote.isLocalLoopbackRelay = true;
    remote.lastTargetHost = "example.com";
    EXPECT_EQ(remote.summaryLine(), "Local ML-KEM-1024 Loopback \u00B7 Streams: 2 \u00B7 Handshakes: 0 \u00B7 TX 120 B / RX "
                                    "2.0 KB \u00B7 Last: example.com");
}

} // namespace
} // namespace sorvanite
