// The tunnel's cost beside the physical limit, in one run:
// - bulk: 256 MiB from a loopback server through the loopback proxy, the built-in relay (two
//   HxTPv1 seals and opens per chunk, three TCP hops) and back, beside the same transfer over one
//   direct loopback TCP connection (target: at least 50% of direct);
// - time to the first byte of a small response, p50 and p99 over 1,000 requests each, the paths
//   taking turns request by request: direct; through
//   the floor, two plain forwarders of this program's own on the same two extra loopback hops (the
//   first answers the CONNECT request once its onward connection is open; no checks, no
//   cryptography); and tunnelled, every request a new CONNECT with its own hybrid handshake.
//   Beside them the cryptography of one session up to its first byte (handshake on both ends, the
//   replay guard's digest, the command, "OK" and the first data frame sealed and opened). Target:
//   tunnelled p50 at most 1.5 x (floor p50 + cryptography p50);
// - 200 concurrent CONNECT sessions moving 1 MiB each way: errors (target: none), peak open
//   descriptors of the process and resident memory per session;
// - a flood: one local flooder per port opens new connections at a set rate against the loopback
//   proxy, the built-in relay or both, for 3 s per rate, while two browser clients make requests
//   through the proxy one after another (each a new CONNECT, its first byte read): failed requests
//   (target: none at 10,000 a second on either port or both), their p99 time to the first byte,
//   the peak of the descriptors that the tunnel holds (the process's, less the clients'; the
//   flooders are processes of their own; target: at most 2 x the places, 512, beside the
//   browsers' streams) and the growth of resident memory at the peak and after the flood. The
//   flooders' connections send nothing (each held until 2,048 newer ones are open, then reset),
//   at rates up to 18,000 a second; then, at 10,000 a second, each of: connect and close at once;
//   10 bytes, then the sending side shut; a whole request head without the credential, its 407
//   read; the same head never read (held as the idle ones are);
// - relay openings: one or two local flooders send the built-in relay a whole opening (the
//   handshake and a first frame) on every new connection at 10,000 a second each, held as the idle
//   ones are, while the browser makes 150 requests through the proxy, one every 100 ms: a real
//   client's opening recorded and replayed, one of the right shape made of arbitrary bytes
//   replayed, and that shape with fresh bytes each time; failed requests (target: none) and their
//   p50 and p99 time to the first byte (BM_OpeningFlood).
//   The tunnel runs with the app's number of threads.
#include "base/Base64.h"
#include "crypto/MlKem.h"
#include "crypto/Sha256.h"
#include "crypto/X25519.h"
#include "tunnel/QuantumVPNManager.h"
#include "tunnel/TunnelFrameReader.h"
#include "tunnel/TunnelFrameWriter.h"
#include "tunnel/ZaraderUzazirCrypto.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using namespace sorvanite;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBulkBytes = 256u << 20;
constexpr std::size_t kSessionBytes = 1u << 20;
constexpr int kSessions = 200;
constexpr int kLatencyRequests = 1000;

// A listening socket on an ephemeral loopback port (its number in `port`).
int listenOnLoopback(int extraFlags, std::uint16_t& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | extraFlags, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 1024);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connectTo(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool sendAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads until the peer ends the stream; the byte count, or -1 after an error (a reset).
long long drain(int fd)
{
    static thread_local std::vector<char> buffer(1 << 16);
    long long total = 0;
    for (;;) {
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got == 0)
            return total;
        if (got < 0)
            return -1;
        total += got;
    }
}

bool readExactly(int fd, std::size_t count)
{
    std::vector<char> buffer(std::min<std::size_t>(count, 1 << 16));
    while (count > 0) {
        ssize_t got = ::recv(fd, buffer.data(), std::min(buffer.size(), count), 0);
        if (got <= 0)
            return false;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// A loopback server: every connection gets `answer` bytes at once, then the server reads until
// the client ends its stream and closes. One thread per connection.
class SourceServer {
public:
    explicit SourceServer(std::size_t answer)
        : m_answer(answer, 'x')
    {
        m_fd = listenOnLoopback(0, m_port);
        m_acceptor = std::thread([this] {
            for (;;) {
                int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return;
                std::lock_guard lock(m_lock);
                m_workers.emplace_back([this, client] {
                    int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    sendAll(client, m_answer.data(), m_answer.size());
                    ::shutdown(client, SHUT_WR);
                    drain(client);
                    ::close(client);
                });
            }
        });
    }

    ~SourceServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_acceptor.join();
        std::lock_guard lock(m_lock);
        for (auto& worker : m_workers)
            worker.join();
    }

    std::uint16_t port() const { return m_port; }

private:
    std::string m_answer;
    int m_fd = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptor;
    std::mutex m_lock;
    std::vector<std::thread> m_workers;
};

// The floor of the tunnel's path: a plain TCP forwarder that carries every connection to
// 127.0.0.1:onward and copies bytes both ways unchanged, all on one thread (one epoll loop, so a
// connection costs no thread of its own). With `answersConnect` it first reads the client's
// request head up to its empty line and, once the onward connection is open, answers with the
// proxy's 200 reply, as an HTTP CONNECT proxy does (the request's target is not read: everything
// goes onward). Made for small exchanges: a write waits until the peer has taken it.
class PlainForwarder {
public:
    PlainForwarder(std::uint16_t onward, bool answersConnect)
        : m_onward(onward)
        , m_answersConnect(answersConnect)
    {
        m_fd = listenOnLoopback(SOCK_NONBLOCK, m_port);
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        watch(m_fd);
        watch(m_stop);
        m_loop = std::thread([this] { run(); });
    }

    ~PlainForwarder()
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(m_stop, &one, sizeof one);
        m_loop.join();
        for (const auto& [fd, link] : m_links)
            ::close(fd);
        ::close(m_stop);
        ::close(m_epoll);
        ::close(m_fd);
    }

    std::uint16_t port() const { return m_port; }

private:
    struct Link {
        int peer = -1;
        bool awaitingHead = false;
        bool ended = false;
        std::string head;
    };

    void watch(int fd)
    {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }

    void run()
    {
        std::vector<char> buffer(1 << 16);
        epoll_event events[64];
        for (;;) {
            int ready = ::epoll_wait(m_epoll, events, 64, -1);
            for (int i = 0; i < ready; ++i) {
                int fd = events[i].data.fd;
                if (fd == m_stop)
                    return;
                if (fd == m_fd)
                    acceptAll();
                else if (m_links.contains(fd))
                    readFrom(fd, buffer);
            }
        }
    }

    void acceptAll()
    {
        for (;;) {
            int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            m_links[client].awaitingHead = m_answersConnect;
            watch(client);
            if (!m_answersConnect && !connectOnward(client))
                drop(client);
        }
    }

    bool connectOnward(int client)
    {
        int onward = connectTo(m_onward);
        if (onward < 0)
            return false;
        m_links[client].peer = onward;
        m_links[onward].peer = client;
        watch(onward);
        return true;
    }

    void readFrom(int fd, std::vector<char>& buffer)
    {
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        auto& link = m_links[fd];
        if (got < 0 || (got == 0 && link.awaitingHead)) {
            drop(fd);
            return;
        }
        if (got == 0) {
            ::shutdown(link.peer, SHUT_WR);
            link.ended = true;
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
            if (m_links[link.peer].ended)
                drop(fd);
            return;
        }
        if (!link.awaitingHead) {
            if (!sendAll(link.peer, buffer.data(), static_cast<std::size_t>(got)))
                drop(fd);
            return;
        }
        link.head.append(buffer.data(), static_cast<std::size_t>(got));
        auto end = link.head.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        std::string early = link.head.substr(end + 4);
        link.awaitingHead = false;
        link.head.clear();
        constexpr std::string_view established =
            "HTTP/1.1 200 Connection Established\r\nProxy-Agent: Sorvanite-ZaraderUzazir\r\n\r\n";
        if (!connectOnward(fd) || !sendAll(fd, established.data(), established.size()) ||
            !sendAll(m_links[fd].peer, early.data(), early.size()))
            drop(fd);
    }

    // Closes a connection and its onward one.
    void drop(int fd)
    {
        int peer = m_links[fd].peer;
        m_links.erase(fd);
        ::close(fd);
        if (peer >= 0) {
            m_links.erase(peer);
            ::close(peer);
        }
    }

    std::uint16_t m_onward;
    bool m_answersConnect;
    int m_fd = -1;
    int m_epoll = -1;
    int m_stop = -1;
    std::uint16_t m_port = 0;
    // Only the loop's thread touches the links until it has been joined.
    std::unordered_map<int, Link> m_links;
    std::thread m_loop;
};

// The floor's two hops in front of a server, in the tunnel's order: the first forwarder stands for
// the proxy (it answers the CONNECT request), the second for the relay.
struct Floor {
    explicit Floor(std::uint16_t server)
        : relay(server, false)
        , proxy(relay.port(), true)
    {
    }

    int open(std::uint16_t port) const
    {
        int fd = connectTo(proxy.port());
        // A request of the tunnel's size: the credential is not checked here.
        std::string request = "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\nProxy-Authorization: Basic " +
                              std::string(56, 'c') + "\r\n\r\n";
        constexpr std::size_t replyLength = 77;
        if (fd < 0 || !sendAll(fd, request.data(), request.size()) || !readExactly(fd, replyLength)) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }

    PlainForwarder relay;
    PlainForwarder proxy;
};

struct Tunnel {
    QuantumVPNManager manager;
    std::uint16_t proxyPort = 0;
    std::uint16_t relayPort = 0;
    ZaraderUzazirProfile relayProfile;
    std::string authorization;

    explicit Tunnel(unsigned threadCount = 4)
        : manager([threadCount] {
            QuantumVPNManager::Options options;
            options.threadCount = threadCount;
            return options;
        }())
    {
        auto started = manager.startBuiltInLocalZaraderUzazir();
        if (!started)
            std::abort();
        proxyPort = started->second;
        relayPort = started->first.port;
        relayProfile = started->first;
        auto configuration = *manager.activeBrowserProxyConfiguration();
        authorization = "Proxy-Authorization: Basic " +
                        Base64::encode(asBytes("sorvanite:" + configuration.passwordText())) + "\r\n";
    }

    // A connection through the proxy to 127.0.0.1:port, after the 200 reply; -1 on failure.
    int open(std::uint16_t port) const
    {
        int fd = connectTo(proxyPort);
        std::string request = "CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n" + authorization + "\r\n";
        constexpr std::size_t replyLength = 77; // "HTTP/1.1 200 Connection Established" reply
        if (fd < 0 || !sendAll(fd, request.data(), request.size()) || !readExactly(fd, replyLength)) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        return fd;
    }
};

Tunnel& tunnel()
{
    static Tunnel instance;
    return instance;
}

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::ranges::sort(samples);
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(samples.size())))];
}

// The tunnel as the app runs it, for the flood.
Tunnel& appTunnel()
{
    static Tunnel instance(QuantumVPNManager::Options{}.threadCount);
    return instance;
}

struct FloodRow {
    const char* ports = "";
    const char* mode = "";
    int rate = 0;
    double achievedRate = 0;
    int requests = 0;
    int failed = 0;
    double p99 = 0;
    long peakDescriptors = 0;
    long peakGrowthKiB = 0;
    long afterGrowthKiB = 0;
};

struct OpeningFloodRow {
    const char* opening = "";
    int senders = 0;
    double achievedRate = 0;
    int requests = 0;
    int failed = 0;
    double p50 = 0;
    double p99 = 0;
};

struct Figures {
    double directBulkSeconds = 0, tunnelBulkSeconds = 0;
    std::vector<double> directFirstByte, floorFirstByte, tunnelFirstByte, cryptography;
    int sessionErrors = -1;
    long peakDescriptors = 0, baselineDescriptors = 0;
    double memoryPerSessionKiB = 0;
    long floodBaselineDescriptors = 0;
    std::vector<FloodRow> flood;
    std::vector<OpeningFloodRow> openingFlood;
};
Figures figures;

void bulk(benchmark::State& state, bool throughTunnel)
{
    SourceServer server(kBulkBytes);
    for (auto _ : state) {
        auto started = Clock::now();
        int fd = throughTunnel ? tunnel().open(server.port()) : connectTo(server.port());
        ::shutdown(fd, SHUT_WR);
        long long got = drain(fd);
        ::close(fd);
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        if (got != static_cast<long long>(kBulkBytes))
            state.SkipWithError("short transfer");
        (throughTunnel ? figures.tunnelBulkSeconds : figures.directBulkSeconds) = seconds;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
}

void BM_BulkDirect(benchmark::State& state) { bulk(state, false); }
void BM_BulkTunnel(benchmark::State& state) { bulk(state, true); }

enum class Path { direct, floor, tunnel };

// One request's time to its first byte, or none when it failed.
std::optional<double> firstByteOnce(Path path, std::uint16_t server, const Floor& floor)
{
    auto started = Clock::now();
    int fd = path == Path::direct  ? connectTo(server)
             : path == Path::floor ? floor.open(server)
                                   : tunnel().open(server);
    char byte = 0;
    bool ok = fd >= 0 && ::recv(fd, &byte, 1, 0) == 1;
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (fd >= 0) {
        ::shutdown(fd, SHUT_WR);
        drain(fd);
        ::close(fd);
    }
    return ok ? std::optional(seconds) : std::nullopt;
}

// The cryptography one tunnelled request does before its first byte, both ends on one thread, with
// the calls the proxy's and the relay's sessions make: the client's handshake, the relay's, the
// replay guard's digest of the packet, and the command, "OK" and a 64-byte data frame each sealed
// and opened.
class SessionCryptography {
public:
    bool ready() const { return m_relayKeys.has_value(); }

    SessionCryptography()
        : m_mlkem(MlKem1024::generateKeyPair())
        , m_x25519(X25519::generateKeyPair())
    {
        if (!m_mlkem || !m_x25519)
            return;
        auto profile = ZaraderUzazirProfile::pinning("bench", "127.0.0.1", 1, m_mlkem->encapsulationKey.bytes(),
                                                     m_x25519->publicKey);
        // The proxy checks its profile's pin once; its sessions start from the checked keys.
        if (auto pinned = profile ? profile->validatePin() : std::unexpected(QuantumVPNError::invalidProfile("")))
            m_relayKeys.emplace(std::move(*pinned));
    }

    // Its time, or none when a step failed.
    std::optional<double> once() const
    {
        auto started = Clock::now();
        auto client = ZaraderUzazirCrypto::clientInitiate(*m_relayKeys);
        if (!client)
            return std::nullopt;
        auto server = ZaraderUzazirCrypto::serverAccept(client->handshakePacket, m_mlkem->decapsulationKey,
                                                        m_x25519->privateKey.view());
        auto digest = Sha256::hash(client->handshakePacket);
        if (!server || !digest)
            return std::nullopt;
        TunnelFrameWriter clientWriter(true), serverWriter(false);
        TunnelFrameReader clientReader(false), serverReader(true);
        clientWriter.setKey(client->keys.clientToServerKey.copy());
        clientReader.setKey(client->keys.serverToClientKey.copy());
        serverReader.setKey(server->clientToServerKey.copy());
        serverWriter.setKey(server->serverToClientKey.copy());
        bool opened = true;
        auto carry = [&opened](TunnelFrameWriter& writer, TunnelFrameReader& reader, const Bytes& plaintext) {
            auto frame = writer.seal(plaintext);
            if (!frame) {
                opened = false;
                return;
            }
            reader.buffer().append(*frame);
            auto open = reader.next();
            opened = opened && open && *open && **open == plaintext;
        };
        carry(clientWriter, serverReader, m_command);
        carry(serverWriter, clientReader, m_ok);
        carry(serverWriter, clientReader, m_data);
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        return opened ? std::optional(seconds) : std::nullopt;
    }

private:
    CryptoResult<MlKem1024::KeyPair> m_mlkem;
    CryptoResult<X25519KeyPair> m_x25519;
    std::optional<PinnedRelayKeys> m_relayKeys;
    const Bytes m_command = toBytes("CONNECT 127.0.0.1:443\n");
    const Bytes m_ok = toBytes("OK\n");
    const Bytes m_data = Bytes(64, 'x');
};

// The paths and the cryptography take turns request by request (in an order that rotates), so
// that the machine's load, whatever it does meanwhile, falls on each alike. An iteration's time is
// its tunnelled request's.
void BM_FirstByte(benchmark::State& state)
{
    SourceServer server(64);
    Floor floor(server.port());
    SessionCryptography cryptography;
    if (!cryptography.ready()) {
        state.SkipWithError("no relay keys");
        return;
    }
    tunnel();
    constexpr Path order[] = {Path::direct, Path::floor, Path::tunnel};
    std::size_t round = 0;
    for (auto _ : state) {
        double tunnelled = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            Path path = order[(round + i) % 3];
            auto seconds = firstByteOnce(path, server.port(), floor);
            if (!seconds) {
                state.SkipWithError("no first byte");
                return;
            }
            auto& samples = path == Path::direct  ? figures.directFirstByte
                            : path == Path::floor ? figures.floorFirstByte
                                                  : figures.tunnelFirstByte;
            samples.push_back(*seconds);
            if (path == Path::tunnel)
                tunnelled = *seconds;
        }
        auto crypto = cryptography.once();
        if (!crypto) {
            state.SkipWithError("the session's cryptography failed");
            return;
        }
        figures.cryptography.push_back(*crypto);
        state.SetIterationTime(tunnelled);
        ++round;
    }
}

long openDescriptors()
{
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return 0;
}

void BM_ConcurrentSessions(benchmark::State& state)
{
    SourceServer server(kSessionBytes);
    tunnel();
    for (auto _ : state) {
        figures.baselineDescriptors = openDescriptors();
        long baselineMemory = residentKiB();
        std::atomic<int> errors{0};
        std::atomic<bool> running{true};
        std::atomic<long> peakDescriptors{0}, peakMemory{0};
        std::thread sampler([&] {
            while (running) {
                peakDescriptors = std::max(peakDescriptors.load(), openDescriptors());
                peakMemory = std::max(peakMemory.load(), residentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        auto started = Clock::now();
        std::vector<std::thread> clients;
        std::string upload(kSessionBytes, 'u');
        for (int i = 0; i < kSessions; ++i) {
            clients.emplace_back([&] {
                int fd = tunnel().open(server.port());
                if (fd < 0) {
                    ++errors;
                    return;
                }
                std::thread reader([&, fd] {
                    if (drain(fd) != static_cast<long long>(kSessionBytes))
                        ++errors;
                });
                if (!sendAll(fd, upload.data(), upload.size()))
                    ++errors;
                ::shutdown(fd, SHUT_WR);
                reader.join();
                ::close(fd);
            });
        }
        for (auto& client : clients)
            client.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        running = false;
        sampler.join();
        figures.sessionErrors = errors;
        figures.peakDescriptors = peakDescriptors;
        figures.memoryPerSessionKiB = static_cast<double>(peakMemory - baselineMemory) / kSessions;
    }
}

// What a flooder does with each connection.
enum FloodMode {
    floodIdle,
    floodCloseAtOnce,
    floodTenBytesThenShut,
    floodRefusedRead,
    floodRefusedNeverRead,
    // A relay opening (the handshake and a whole first frame) given to the flooder, sent and held.
    floodOpening,
    // The same with fresh handshake bytes for every connection, so that no two are alike.
    floodFreshOpening,
};
const char* floodModeName(FloodMode mode)
{
    switch (mode) {
    case floodIdle:
        return "idle";
    case floodCloseAtOnce:
        return "close";
    case floodTenBytesThenShut:
        return "10B+shut";
    case floodRefusedRead:
        return "407 read";
    case floodRefusedNeverRead:
        return "407 unread";
    case floodOpening:
        return "opening";
    case floodFreshOpening:
        return "fresh opening";
    }
    return "";
}

// A local process opening new connections to a port at `rate` a second (FloodMode): those it keeps
// are held until kFloodHeld newer ones are open, then reset (so neither side keeps them in
// TIME_WAIT). A process of its own, so that this process's descriptors are the tunnel's.
class Flooder {
public:
    static constexpr std::size_t kFloodHeld = 2048;

    // `opening`: what floodOpening and floodFreshOpening send.
    Flooder(std::uint16_t port, int rate, FloodMode mode = floodIdle, Bytes opening = {})
        : m_mode(mode)
        , m_opening(std::move(opening))
    {
        void* shared = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            std::abort();
        m_shared = new (shared) Shared;
        m_pid = ::fork();
        if (m_pid == 0) {
            run(port, rate);
            ::_exit(0);
        }
    }
    ~Flooder()
    {
        m_shared->running = false;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_shared->~Shared();
        ::munmap(m_shared, sizeof(Shared));
    }
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    long opened() const { return m_shared->opened; }

private:
    struct Shared {
        std::atomic<bool> running{true};
        std::atomic<long> opened{0};
    };

    void run(std::uint16_t port, int rate)
    {
        std::vector<int> ring(kFloodHeld, -1);
        std::size_t next = 0;
        auto started = Clock::now();
        while (m_shared->running) {
            double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
            if (static_cast<double>(m_shared->opened) >= elapsed * rate) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            int fd = connectTo(port);
            if (fd < 0)
                continue;
            ++m_shared->opened;
            if (!act(fd))
                continue;
            if (ring[next] >= 0)
                resetClose(ring[next]);
            ring[next] = fd;
            next = (next + 1) % ring.size();
        }
        for (int fd : ring)
            if (fd >= 0)
                resetClose(fd);
    }

    // What the mode sends; true when the connection is kept.
    bool act(int fd)
    {
        static const std::string head = "CONNECT example.com:443 HTTP/1.1\r\nHost: example.com:443\r\n\r\n";
        switch (m_mode) {
        case floodIdle:
            return true;
        case floodCloseAtOnce:
            ::close(fd);
            return false;
        case floodTenBytesThenShut:
            sendAll(fd, "GET http:/", 10);
            ::shutdown(fd, SHUT_WR);
            return true;
        case floodRefusedRead: {
            timeval limit{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            sendAll(fd, head.data(), head.size());
            drain(fd);
            ::close(fd);
            return false;
        }
        case floodRefusedNeverRead:
            sendAll(fd, head.data(), head.size());
            return true;
        case floodFreshOpening:
            // New ciphertext, public key and nonce (after the magic), the frame kept.
            for (std::size_t i = 6; i < ZaraderUzazirCrypto::handshakeLength && i < m_opening.size(); ++i) {
                m_random ^= m_random << 13;
                m_random ^= m_random >> 7;
                m_random ^= m_random << 17;
                m_opening[i] = static_cast<std::uint8_t>(m_random);
            }
            [[fallthrough]];
        case floodOpening:
            sendAll(fd, m_opening.data(), m_opening.size());
            return true;
        }
        return true;
    }

    static void resetClose(int fd)
    {
        linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
    }

    FloodMode m_mode;
    Bytes m_opening;
    std::uint64_t m_random = 0x9e3779b97f4a7c15ull;
    Shared* m_shared = nullptr;
    pid_t m_pid = -1;
};

enum FloodPorts { floodProxy, floodRelay, floodBoth };

// One request as the browser makes it through the proxy: a new CONNECT and the first byte of the
// answer; its time, or none when it failed (refused, closed, a 502, nothing within 10 s).
std::optional<double> browserRequest(const Tunnel& through, std::uint16_t server)
{
    auto started = Clock::now();
    int fd = connectTo(through.proxyPort);
    if (fd < 0)
        return std::nullopt;
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string request = "CONNECT 127.0.0.1:" + std::to_string(server) + " HTTP/1.1\r\n" + through.authorization + "\r\n";
    constexpr std::size_t replyLength = 77;
    char byte = 0;
    bool ok = sendAll(fd, request.data(), request.size()) && readExactly(fd, replyLength) && ::recv(fd, &byte, 1, 0) == 1;
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    ::shutdown(fd, SHUT_WR);
    drain(fd);
    ::close(fd);
    return ok ? std::optional(seconds) : std::nullopt;
}

void BM_Flood(benchmark::State& state)
{
    constexpr int kBrowsers = 2;
    constexpr auto kDuration = std::chrono::seconds(3);
    auto ports = static_cast<FloodPorts>(state.range(0));
    int rate = static_cast<int>(state.range(1));
    auto mode = static_cast<FloodMode>(state.range(2));
    SourceServer server(64);
    auto& tunnel = appTunnel();
    if (figures.floodBaselineDescriptors == 0)
        figures.floodBaselineDescriptors = openDescriptors();
    for (auto _ : state) {
        FloodRow row;
        row.ports = ports == floodProxy ? "proxy" : ports == floodRelay ? "relay" : "both";
        row.mode = floodModeName(mode);
        row.rate = rate;
        const long memoryBefore = residentKiB();
        std::vector<std::unique_ptr<Flooder>> flooders;
        auto started = Clock::now();
        if (ports != floodRelay)
            flooders.push_back(std::make_unique<Flooder>(tunnel.proxyPort, rate, mode));
        if (ports != floodProxy)
            flooders.push_back(std::make_unique<Flooder>(tunnel.relayPort, rate, mode));
        std::atomic<bool> running{true};
        std::atomic<long> peak{0}, peakMemory{memoryBefore};
        std::thread sampler([&] {
            while (running) {
                // The browsers' connections and the source server's.
                long theirs = 2 * kBrowsers;
                peak = std::max(peak.load(), openDescriptors() - figures.floodBaselineDescriptors - theirs);
                peakMemory = std::max(peakMemory.load(), residentKiB());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::mutex lock;
        std::vector<double> times;
        std::vector<std::thread> browsers;
        for (int i = 0; i < kBrowsers; ++i)
            browsers.emplace_back([&] {
                while (Clock::now() - started < kDuration) {
                    auto seconds = browserRequest(tunnel, server.port());
                    std::lock_guard guard(lock);
                    ++row.requests;
                    if (seconds)
                        times.push_back(*seconds);
                    else
                        ++row.failed;
                }
            });
        for (auto& browser : browsers)
            browser.join();
        double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        for (const auto& flooder : flooders)
            row.achievedRate += static_cast<double>(flooder->opened()) / elapsed / static_cast<double>(flooders.size());
        flooders.clear();
        running = false;
        sampler.join();
        row.p99 = percentile(times, 0.99);
        row.peakDescriptors = peak;
        state.SetIterationTime(elapsed);
        // The flood's connections leave before the next rate.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        row.peakGrowthKiB = peakMemory - memoryBefore;
        row.afterGrowthKiB = residentKiB() - memoryBefore;
        figures.flood.push_back(row);
    }
}

// What the opening flood sends to the built-in relay: a relay opening of a real client (its
// handshake and the sealed "PING"), recorded and replayed; one of the right shape made of
// arbitrary bytes (the magic, 1,616 bytes and a whole 21-byte frame), replayed; or that shape with
// fresh bytes for every connection.
enum OpeningKind { openingRecorded, openingForged, openingFresh };
const char* openingKindName(OpeningKind kind)
{
    switch (kind) {
    case openingRecorded:
        return "recorded";
    case openingForged:
        return "forged";
    case openingFresh:
        return "fresh";
    }
    return "";
}

Bytes relayOpening(OpeningKind kind, const ZaraderUzazirProfile& relay)
{
    if (kind == openingRecorded) {
        auto client = ZaraderUzazirCrypto::clientInitiate(relay);
        if (!client)
            std::abort();
        auto ping = ZaraderUzazirCrypto::sealFrame(asBytes(std::string_view("PING\n")),
                                                   client->keys.clientToServerKey.view(), 0, true);
        if (!ping)
            std::abort();
        Bytes opening = std::move(client->handshakePacket);
        opening.insert(opening.end(), ping->begin(), ping->end());
        return opening;
    }
    Bytes opening(asBytes(std::string_view("HxTPv1")).begin(), asBytes(std::string_view("HxTPv1")).end());
    std::uint64_t random = 0x2545f4914f6cdd1dull;
    auto fill = [&](std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            random ^= random << 13;
            random ^= random >> 7;
            random ^= random << 17;
            opening.push_back(static_cast<std::uint8_t>(random));
        }
    };
    fill(ZaraderUzazirCrypto::handshakeLength - 6);
    for (std::uint8_t byte : {0, 0, 0, 21})
        opening.push_back(byte);
    fill(21);
    return opening;
}

// Relay openings at 10,000 a second from each of one or two local processes (OpeningKind) while
// the browser makes 150 requests through the proxy, one every 100 ms (each a new CONNECT, its
// first byte read): failed requests (target: none) and their times to the first byte.
void BM_OpeningFlood(benchmark::State& state)
{
    constexpr int kRate = 10000;
    constexpr int kRequests = 150;
    constexpr auto kSpacing = std::chrono::milliseconds(100);
    auto kind = static_cast<OpeningKind>(state.range(0));
    int senders = static_cast<int>(state.range(1));
    SourceServer server(64);
    auto& tunnel = appTunnel();
    for (auto _ : state) {
        OpeningFloodRow row;
        row.opening = openingKindName(kind);
        row.senders = senders;
        Bytes opening = relayOpening(kind, tunnel.relayProfile);
        std::vector<std::unique_ptr<Flooder>> flooders;
        auto started = Clock::now();
        for (int i = 0; i < senders; ++i)
            flooders.push_back(std::make_unique<Flooder>(tunnel.relayPort, kRate,
                                                         kind == openingFresh ? floodFreshOpening : floodOpening, opening));
        std::vector<double> times;
        for (int i = 0; i < kRequests; ++i) {
            std::this_thread::sleep_until(started + i * kSpacing);
            auto seconds = browserRequest(tunnel, server.port());
            ++row.requests;
            if (seconds)
                times.push_back(*seconds);
            else
                ++row.failed;
        }
        double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        for (const auto& flooder : flooders)
            row.achievedRate += static_cast<double>(flooder->opened()) / elapsed / static_cast<double>(flooders.size());
        flooders.clear();
        row.p50 = percentile(times, 0.50);
        row.p99 = percentile(times, 0.99);
        state.SetIterationTime(elapsed);
        // The flood's connections leave before the next run.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        figures.openingFlood.push_back(row);
    }
}

BENCHMARK(BM_BulkDirect)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkTunnel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstByte)->UseManualTime()->Iterations(kLatencyRequests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConcurrentSessions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood)
    ->ArgsProduct({{floodProxy, floodRelay, floodBoth}, {5000, 10000, 14000, 18000}, {floodIdle}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flood)
    ->ArgsProduct({{floodProxy, floodRelay, floodBoth},
                   {10000},
                   {floodCloseAtOnce, floodTenBytesThenShut, floodRefusedRead, floodRefusedNeverRead}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpeningFlood)
    ->ArgsProduct({{openingRecorded, openingForged, openingFresh}, {1, 2}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto verdict = [](bool met) { return met ? "MET" : "MISSED"; };
    auto rate = [](double seconds) { return seconds > 0 ? static_cast<double>(kBulkBytes) / (1 << 20) / seconds : 0; };
    if (figures.directBulkSeconds > 0 && figures.tunnelBulkSeconds > 0) {
        double ratio = rate(figures.tunnelBulkSeconds) / rate(figures.directBulkSeconds);
        std::printf("\n%-58s %12s\n", "256 MiB from a loopback server", "MiB/s");
        std::printf("%-58s %12.0f\n", "direct loopback TCP (the physical limit)", rate(figures.directBulkSeconds));
        std::printf("%-58s %12.0f\n", "proxy -> built-in relay -> server (HxTPv1 frames)", rate(figures.tunnelBulkSeconds));
        std::printf("tunnel / direct = %.2f (target: at least 0.50): %s\n", ratio, verdict(ratio >= 0.5));
    }
    auto row = [](const char* name, const std::vector<double>& samples) {
        if (!samples.empty())
            std::printf("%-58s %9.3f %9.3f\n", name, percentile(samples, 0.50) * 1e3, percentile(samples, 0.99) * 1e3);
    };
    if (!figures.directFirstByte.empty() || !figures.floorFirstByte.empty() || !figures.tunnelFirstByte.empty() ||
        !figures.cryptography.empty()) {
        std::printf("\n%-58s %9s %9s\n", "time to first byte, 1,000 requests each, interleaved (ms)", "p50", "p99");
        row("direct", figures.directFirstByte);
        row("floor: two plain forwarders (no cryptography)", figures.floorFirstByte);
        row("cryptography of one session to its first byte", figures.cryptography);
        row("tunnelled (new CONNECT and handshake each)", figures.tunnelFirstByte);
    }
    if (!figures.floorFirstByte.empty() && !figures.tunnelFirstByte.empty() && !figures.cryptography.empty()) {
        double floor50 = percentile(figures.floorFirstByte, 0.50) * 1e3;
        double crypto50 = percentile(figures.cryptography, 0.50) * 1e3;
        double tunnel50 = percentile(figures.tunnelFirstByte, 0.50) * 1e3;
        double target = 1.5 * (floor50 + crypto50);
        std::printf("tunnelled p50 %.3f ms against 1.5 x (floor %.3f + cryptography %.3f) = %.3f ms: %s\n", tunnel50,
                    floor50, crypto50, target, verdict(tunnel50 <= target));
    }
    if (figures.sessionErrors >= 0) {
        std::printf("\n%d concurrent CONNECT sessions, 1 MiB each way\n", kSessions);
        std::printf("errors: %d (target: 0)\n", figures.sessionErrors);
        std::printf("peak open descriptors: %ld (%ld before)\n", figures.peakDescriptors, figures.baselineDescriptors);
        std::printf("resident memory per session at the peak: %.0f KiB\n", figures.memoryPerSessionKiB);
    }
    if (!figures.flood.empty()) {
        std::printf("\nfloods of new connections, one flooder per port, 3 s each, %d browser requests in a row\n", 2);
        std::printf("%-6s %-10s %8s %9s %9s %7s %9s %9s %12s %11s %11s\n", "ports", "mode", "rate/s", "achieved",
                    "requests", "failed", "failed %", "p99 ms", "descriptors", "peak MiB+", "after MiB+");
        bool met = true, bounded = true;
        // Twice the places (256 each) of a listener beside the browsers' two streams (each a
        // browser connection, its relay connection, the relay's client and its target).
        constexpr long kDescriptorBound = 2 * 256 + 2 * 4;
        for (const auto& row : figures.flood) {
            double share = row.requests > 0 ? 100.0 * row.failed / row.requests : 0;
            std::printf("%-6s %-10s %8d %9.0f %9d %7d %9.2f %9.1f %12ld %11.1f %11.1f\n", row.ports, row.mode, row.rate,
                        row.achievedRate, row.requests, row.failed, share, row.p99 * 1e3, row.peakDescriptors,
                        row.peakGrowthKiB / 1024.0, row.afterGrowthKiB / 1024.0);
            if (row.rate <= 10000 && row.failed > 0)
                met = false;
            long listeners = std::string_view(row.ports) == "both" ? 2 : 1;
            if (row.rate <= 10000 && row.peakDescriptors > listeners * kDescriptorBound)
                bounded = false;
        }
        std::printf("no failed request at 10,000 new connections a second on either port or both (target): %s\n",
                    verdict(met));
        std::printf("peak descriptors at most 2 x the places of each flooded listener beside the browsers' streams "
                    "(%ld a listener) at 10,000 a second (target): %s\n",
                    kDescriptorBound, verdict(bounded));
    }
    if (!figures.openingFlood.empty()) {
        std::printf("\nrelay openings at 10,000 a second from each sender to the built-in relay, 150 browser "
                    "requests one every 100 ms\n");
        std::printf("%-10s %8s %12s %9s %7s %9s %9s\n", "opening", "senders", "achieved/s", "requests", "failed",
                    "p50 ms", "p99 ms");
        bool met = true;
        for (const auto& row : figures.openingFlood) {
            std::printf("%-10s %8d %12.0f %9d %7d %9.1f %9.1f\n", row.opening, row.senders, row.achievedRate,
                        row.requests, row.failed, row.p50 * 1e3, row.p99 * 1e3);
            met = met && row.failed == 0;
        }
        std::printf("no failed request under relay openings at 10,000 a second, one sender or two (target): %s\n",
                    verdict(met));
    }
    return 0;
}
