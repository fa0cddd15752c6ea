// The tunnel's cost beside the physical limit, in one run:
// - bulk: 256 MiB from a loopback server through the loopback proxy, the built-in relay (two
//   HxTPv1 seals and opens per chunk, three TCP hops) and back, beside the same transfer over one
//   direct loopback TCP connection (target: at least 50% of direct);
// - time to the first byte of a small response, direct and tunnelled, p50 and p99 over 1,000
//   requests (target: at most 1 ms added at p50); every tunnelled request is a new CONNECT with
//   its own hybrid handshake;
// - 200 concurrent CONNECT sessions moving 1 MiB each way: errors (target: none), peak open
//   descriptors of the process and resident memory per session.
#include "base/Base64.h"
#include "tunnel/QuantumVPNManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace sorvanite;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBulkBytes = 256u << 20;
constexpr std::size_t kSessionBytes = 1u << 20;
constexpr int kSessions = 200;
constexpr int kLatencyRequests = 1000;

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
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 1024);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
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

struct Tunnel {
    QuantumVPNManager manager{[] {
        QuantumVPNManager::Options options;
        options.threadCount = 4;
        return options;
    }()};
    std::uint16_t proxyPort = 0;
    std::string authorization;

    Tunnel()
    {
        auto started = manager.startBuiltInLocalZaraderUzazir();
        if (!started)
            std::abort();
        proxyPort = started->second;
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

struct Figures {
    double directBulkSeconds = 0, tunnelBulkSeconds = 0;
    std::vector<double> directFirstByte, tunnelFirstByte;
    int sessionErrors = -1;
    long peakDescriptors = 0, baselineDescriptors = 0;
    double memoryPerSessionKiB = 0;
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

void firstByte(benchmark::State& state, bool throughTunnel)
{
    SourceServer server(64);
    auto& samples = throughTunnel ? figures.tunnelFirstByte : figures.directFirstByte;
    for (auto _ : state) {
        auto started = Clock::now();
        int fd = throughTunnel ? tunnel().open(server.port()) : connectTo(server.port());
        char byte = 0;
        bool ok = fd >= 0 && ::recv(fd, &byte, 1, 0) == 1;
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
        if (fd >= 0) {
            ::shutdown(fd, SHUT_WR);
            drain(fd);
            ::close(fd);
        }
        if (!ok)
            state.SkipWithError("no first byte");
    }
}

void BM_FirstByteDirect(benchmark::State& state) { firstByte(state, false); }
void BM_FirstByteTunnel(benchmark::State& state) { firstByte(state, true); }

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

BENCHMARK(BM_BulkDirect)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkTunnel)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstByteDirect)->UseManualTime()->Iterations(kLatencyRequests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstByteTunnel)->UseManualTime()->Iterations(kLatencyRequests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConcurrentSessions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::ranges::sort(samples);
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(samples.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto rate = [](double seconds) { return seconds > 0 ? static_cast<double>(kBulkBytes) / (1 << 20) / seconds : 0; };
    if (figures.directBulkSeconds > 0 && figures.tunnelBulkSeconds > 0) {
        std::printf("\n%-58s %12s\n", "256 MiB from a loopback server", "MiB/s");
        std::printf("%-58s %12.0f\n", "direct loopback TCP (the physical limit)", rate(figures.directBulkSeconds));
        std::printf("%-58s %12.0f\n", "proxy -> built-in relay -> server (HxTPv1 frames)", rate(figures.tunnelBulkSeconds));
        std::printf("tunnel / direct = %.2f (target: at least 0.50)\n",
                    rate(figures.tunnelBulkSeconds) / rate(figures.directBulkSeconds));
    }
    if (!figures.directFirstByte.empty() && !figures.tunnelFirstByte.empty()) {
        double d50 = percentile(figures.directFirstByte, 0.50) * 1e3, d99 = percentile(figures.directFirstByte, 0.99) * 1e3;
        double t50 = percentile(figures.tunnelFirstByte, 0.50) * 1e3, t99 = percentile(figures.tunnelFirstByte, 0.99) * 1e3;
        std::printf("\n%-58s %9s %9s\n", "time to first byte, 1,000 requests each (ms)", "p50", "p99");
        std::printf("%-58s %9.3f %9.3f\n", "direct", d50, d99);
        std::printf("%-58s %9.3f %9.3f\n", "tunnelled (new CONNECT and handshake each)", t50, t99);
        std::printf("added at p50 = %.3f ms (target: at most 1 ms)\n", t50 - d50);
    }
    if (figures.sessionErrors >= 0) {
        std::printf("\n%d concurrent CONNECT sessions, 1 MiB each way\n", kSessions);
        std::printf("errors: %d (target: 0)\n", figures.sessionErrors);
        std::printf("peak open descriptors: %ld (%ld before)\n", figures.peakDescriptors, figures.baselineDescriptors);
        std::printf("resident memory per session at the peak: %.0f KiB\n", figures.memoryPerSessionKiB);
    }
    return 0;
}
