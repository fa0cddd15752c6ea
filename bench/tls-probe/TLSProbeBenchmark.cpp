// One raw key-exchange probe against a loopback openssl s_server, beside openssl s_client
// completing a full handshake with the same server in the same run. The probe stops at the
// ServerHello, so it should take at most half as long. Also: building the ClientHello (one fresh
// ML-KEM-768 key pair and one X25519 key pair per probe), and the start of an openssl process
// alone, which is part of every s_client figure.
#include "base/QueuedMainExecutor.h"
#include "tls/TLSInspector.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Compares an in-process probe with an openssl client process, both against one s_server that is
// started on first use and shared until the program exits. spawn runs the openssl commands;
// LoopbackServer uses it to make a certificate and start the server, then learns the port from the
// server's log. The benchmarks fetch that port before their timed loops, so the server's start is
// not counted. ComparingReporter keeps the figures by function name, and main reads them back to
// print the ratios.
extern char** environ;

namespace {

using namespace sorvanite;
using namespace std::chrono_literals;

// Runs `arguments` with standard input from `input` (else /dev/null) and output to `log` (or
// /dev/null); returns the process id, or waits for it and returns its exit status when `wait` is
// set.
pid_t spawn(std::vector<std::string> arguments, const std::string& log, bool wait, int* status = nullptr,
            int input = -1)
{
    // The file actions run in the child in the order they are added, so standard error must be
    // duplicated after standard output has been opened to reach the same place.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.empty() ? "/dev/null" : log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Finds the program through PATH, so `arguments` must not be empty and its first entry is the
    // program's name. A failed start ends the benchmark.
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    if (wait) {
        int result = 0;
        ::waitpid(pid, &result, 0);
        // This is the raw word from waitpid: 0 means a normal exit with code 0, while exit code 1
        // reads as 256 on Linux. Callers compare it with 0 only. After a wait the returned id has
        // been reaped and must not be signalled.
        if (status)
            *status = result;
    }
    return pid;
}

// A TLS 1.3 openssl s_server on 127.0.0.1 with a fresh self-signed EC certificate.
class LoopbackServer {
public:
    // The steps depend on each other: the folder holds the key and certificate, the certificate
    // must be complete before s_server loads it, and the port is known only once the server has
    // written its log.
    LoopbackServer()
    {
        std::string pattern = "/tmp/sorvanite-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_folder = pattern;
        auto key = (m_folder / "key.pem").string();
        auto certificate = (m_folder / "cert.pem").string();
        int status = 0;
        spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
               key, "-out", certificate, "-days", "1", "-subj", "/CN=localhost"},
              "", true, &status);
        if (status != 0)
            std::abort();
        auto log = (m_folder / "server.log").string();
        // s_server stops at the end of its standard input: give it a pipe that stays open.
        int input[2];
        // Close-on-exec keeps the write end out of the child; only the read end reaches it, as its
        // standard input. This process holds the write end in m_input for as long as the server is
        // to run.
        if (::pipe2(input, O_CLOEXEC) != 0)
            std::abort();
        m_input = input[1];
        m_pid = spawn({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certificate, "-key", key, "-tls1_3"},
                      log, false, nullptr, input[0]);
        ::close(input[0]);
        for (int i = 0; i < 1000 && m_port == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream file(log);
            std::stringstream text;
            text << file.rdbuf();
            auto at = text.str().find("ACCEPT 127.0.0.1:");
            if (at != std::string::npos)
                m_port = static_cast<std::uint16_t>(std::atoi(text.str().c_str() + at + 17));
        }
        if (m_port == 0)
            std::abort();
    }

    ~LoopbackServer()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_input);
        // The folder goes last, when the server has exited and no longer writes its log there.
        std::filesystem::remove_all(m_folder);
    }

    std::uint16_t port() const { return m_port; }

private:
    std::filesystem::path m_folder;
    pid_t m_pid = -1;
    int m_input = -1;
    std::uint16_t m_port = 0;
};

// Built by whichever benchmark asks first, so a run filtered to the other two starts no server.
LoopbackServer& server()
{
    static LoopbackServer instance;
    return instance;
}

void clientHelloBuild(benchmark::State& state)
{
    for (auto _ : state) {
        auto hello = TLSInspector::buildHxClientHello("example.com");
        if (!hello)
            std::abort();
        // Makes the result count as used, so the optimiser cannot drop the work being timed.
        benchmark::DoNotOptimize(hello->data());
    }
}

void rawProbe(benchmark::State& state)
{
    QueuedMainExecutor main;
    // The inspector is built once, outside the timed loop, and is destroyed before the executor it
    // was given.
    TLSInspector inspector(main);
    std::uint16_t port = server().port();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<ParsedServerHello> outcome;
        // The callback refers to this iteration's locals, so the iteration must not end before it
        // has run. It notifies while holding the mutex: the waiter cannot leave wait, and destroy
        // the condition variable, until the callback has let go of the lock.
        inspector.probeRawKeyExchange("127.0.0.1", port, false, "", 0, [&](ParsedServerHello hello) {
            std::lock_guard lock(mutex);
            outcome = std::move(hello);
            done.notify_one();
        });
        std::unique_lock lock(mutex);
        // The predicate covers an answer that arrives before the wait begins, whose notification
        // would otherwise be lost.
        done.wait(lock, [&] { return outcome.has_value(); });
        // A probe that ended without this group stops the run, so a quick failure cannot pass for
        // a fast probe.
        if (outcome->keyExchangeGroup != "X25519 (Classical)")
            std::abort();
    }
}

void opensslSClientFullHandshake(benchmark::State& state)
{
    auto target = "127.0.0.1:" + std::to_string(server().port());
    for (auto _ : state) {
        int status = 0;
        // Standard input is /dev/null, so s_client meets its end at once and exits after the
        // handshake instead of waiting for text to send.
        spawn({"openssl", "s_client", "-connect", target, "-servername", "localhost", "-brief"}, "", true, &status);
        if (status != 0)
            std::abort();
    }
}

void opensslProcessStart(benchmark::State& state)
{
    for (auto _ : state) {
        int status = 0;
        spawn({"openssl", "version"}, "", true, &status);
    }
}

// Real time is needed because much of the work happens outside the benchmark's own thread, in
// child processes for instance, where its CPU time would miss it. All four use microseconds, which
// the reporter and main rely on.
BENCHMARK(clientHelloBuild)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(rawProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(opensslSClientFullHandshake)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(opensslProcessStart)->Unit(benchmark::kMicrosecond)->UseRealTime();

class ComparingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // The figure comes in the unit the benchmark was registered with. function_name leaves out
        // suffixes such as the minimum time, so main can look up the bare name; a later run of the
        // same name replaces the earlier one.
        for (const auto& run : runs)
            microseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    }

    std::map<std::string, double> microseconds;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // A benchmark that was filtered out reads as 0 here, and the tests below then skip the lines
    // that need it.
    auto hello = reporter.microseconds["clientHelloBuild"];
    auto probe = reporter.microseconds["rawProbe"];
    auto client = reporter.microseconds["opensslSClientFullHandshake"];
    auto start = reporter.microseconds["opensslProcessStart"];
    if (probe > 0 && client > 0) {
        std::printf("\n%-52s %12s\n", "against one loopback openssl s_server (TLS 1.3)", "ms each");
        std::printf("%-52s %12.3f\n", "our probe: hand-built hello, read to the ServerHello", probe / 1000);
        std::printf("%-52s %12.3f\n", "openssl s_client -connect: full handshake", client / 1000);
        if (start > 0)
            std::printf("%-52s %12.3f\n", "  of which starting an openssl process", start / 1000);
        std::printf("probe / s_client = %.2f (the probe should be at most 0.5)\n", probe / client);
        // Takes the process start out of the client's figure: with probe 1600, client 6000 and
        // start 2000 us, the first ratio is 0.27 and this one 1600 / 4000 = 0.40. The test keeps
        // the divisor above zero when noise makes the start look as long as the handshake.
        if (start > 0 && client > start)
            std::printf("probe / (s_client - process start) = %.2f\n", probe / (client - start));
    }
    if (hello > 0)
        std::printf("ClientHello build (ML-KEM-768 + X25519 key generation): %.1f us\n", hello);
    return 0;
}
