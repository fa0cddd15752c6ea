// Start-up of the browser beside the floor, a bare WebKitGTK window (bench_startup_floor) doing the
// same work, each measured from the moment the process is spawned:
// - to the start page painted (the floor: an empty page painted);
// - to the first page from a loopback server committed (both load the same address).
// Both programs report through the startup protocol: with SORVANITE_STARTUP_REPORT_FD set, they
// write "painted" and "committed" lines to that descriptor and quit. Needs a display:
//   scripts/with-display.sh build/bench/bench/bench_startup
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Launches each program afresh for every sample and times it by a pipe: secondsToEvent puts the
// write end on the child's descriptor 3, waits for one report line and then ends the child.
// measure hands that time to the benchmark library and also stores it in samples(), under a key
// that joins what was timed and which program ran. printSideBySide rebuilds the same keys once the
// runs are over, so the two halves of a key must match on both sides. The page server starts only
// when a loopback row first asks for its address, then serves both programs from one background
// thread.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A loopback server that answers every request with one small page.
class PageServer {
public:
    // Binds to port 0, so the kernel picks a free port, and getsockname then reads back which one.
    // The thread starts last, once the socket listens and the port is known; a client that
    // connects before the first accept waits in the backlog.
    PageServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the flag is set first, then shutdown wakes the thread out of a blocking
    // accept4. The failed accept leads back to the loop's test, which now sees the flag, so join
    // can return.
    ~PageServer()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/page.html"; }

private:
    // Handles one client at a time, on the server's own thread. A failed accept only goes back to
    // the test of m_stopping, which is the one way out of the loop.
    void serve()
    {
        while (!m_stopping) {
            int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string request;
            char buffer[4096];
            // A request may arrive in several pieces, so it is gathered until the empty line that
            // ends an HTTP head. The size limit keeps a head that never ends from growing the
            // string without bound.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            static const std::string body =
                "<!doctype html><html><head><title>Loopback page</title></head>"
                "<body><h1>Loopback page</h1><p>Served from 127.0.0.1.</p></body></html>";
            std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                   "Content-Length: " + std::to_string(body.size())
                                   + "\r\nConnection: close\r\n\r\n" + body;
            // MSG_NOSIGNAL turns a client that has already gone into an error result; a plain send
            // could raise SIGPIPE and end the whole benchmark.
            [[maybe_unused]] auto sent = ::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    // Atomic because the destructor writes it while the serving thread reads it.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// Spawns `program` (with `argument` when not empty) and returns the seconds from the spawn to the
// report line `event`, or a negative number when it never came within a minute.
double secondsToEvent(const char* program, const std::string& argument, const std::string& event)
{
    int pipeFds[2];
    // Both ends close on exec, so the child keeps just the copy that adddup2 makes at descriptor
    // 3, where the environment entry below tells it to write.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
    std::vector<std::string> environment;
    // Drops a value inherited from the caller, so the child finds exactly one entry of this name.
    // 28 is the length of the name with its equals sign.
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "SORVANITE_STARTUP_REPORT_FD=", 28) != 0)
            environment.emplace_back(*entry);
    }
    environment.emplace_back("SORVANITE_STARTUP_REPORT_FD=3");
    // The pointers are taken only after the last string has been added: a growing vector moves its
    // strings, and pointers taken earlier could dangle.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string programText = program;
    std::string argumentText = argument;
    std::vector<char*> argv{programText.data()};
    if (!argumentText.empty())
        argv.push_back(argumentText.data());
    argv.push_back(nullptr);

    // The clock starts after the arguments and environment are ready, so their preparation is not
    // counted but the spawn itself is.
    auto started = Clock::now();
    pid_t child = -1;
    int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // Stays negative on each path without the event: a failed spawn, the deadline, a read error,
    // or the child closing its end early. The last shows up as a read of 0 because the parent has
    // closed its own write end.
    double seconds = -1;
    if (spawned == 0) {
        std::string lines;
        auto deadline = started + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            pollfd readable{pipeFds[0], POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(&readable, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0)
                break;
            char buffer[256];
            ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            lines.append(buffer, static_cast<std::size_t>(got));
            // The search covers everything read so far, since a line may be split between reads:
            // "pain" and then "ted\n" still match. Including the newline keeps half a line from
            // counting.
            if (lines.find(event + "\n") != std::string::npos) {
                seconds = std::chrono::duration<double>(Clock::now() - started).count();
                break;
            }
        }
        ::kill(child, SIGTERM);
        // Waiting reaps the child, whether it quit by itself or by the signal, so no launch is
        // still running when the next sample starts.
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    ::close(pipeFds[0]);
    return seconds;
}

std::map<std::string, std::vector<double>>& samples()
{
    static std::map<std::string, std::vector<double>> all;
    return all;
}

PageServer& server()
{
    static PageServer instance;
    return instance;
}

// One iteration is one launch. The address is fetched before the loop, so starting the server is
// never part of a sample. The first failure stops the row with an error; samples stored before it
// remain.
void measure(benchmark::State& state, const char* program, bool loadPage, const char* row)
{
    std::string argument = loadPage ? server().url() : std::string{};
    const char* event = loadPage ? "committed" : "painted";
    for (auto _ : state) {
        double seconds = secondsToEvent(program, argument, event);
        if (seconds < 0) {
            state.SkipWithError("no report within a minute (is there a display?)");
            return;
        }
        state.SetIterationTime(seconds);
        samples()[row].push_back(seconds);
    }
}

void BM_Sorvanite_StartPagePainted(benchmark::State& state) { measure(state, SORVANITE_APP, false, "start page painted|sorvanite"); }
void BM_BareWebKit_EmptyPagePainted(benchmark::State& state) { measure(state, SORVANITE_FLOOR, false, "start page painted|bare WebKitGTK window"); }
void BM_Sorvanite_LoopbackPageCommitted(benchmark::State& state) { measure(state, SORVANITE_APP, true, "loopback page committed|sorvanite"); }
void BM_BareWebKit_LoopbackPageCommitted(benchmark::State& state) { measure(state, SORVANITE_FLOOR, true, "loopback page committed|bare WebKitGTK window"); }

// UseManualTime makes the library report the seconds given to SetIterationTime, which leave out
// ending and reaping the child. The fixed count gives five launches per row.
BENCHMARK(BM_Sorvanite_StartPagePainted)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebKit_EmptyPagePainted)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sorvanite_LoopbackPageCommitted)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWebKit_LoopbackPageCommitted)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Takes a copy, so sorting leaves the stored samples in launch order. Five values 310, 290, 305,
// 400, 300 sort to 290, 300, 305, 310, 400, and index 5 / 2 = 2 gives 305. An even count gives the
// upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void printSideBySide()
{
    std::printf("\n%-26s %14s %24s %8s\n", "from process start to", "sorvanite (ms)", "bare WebKitGTK (ms)", "ratio");
    for (const char* what : {"start page painted", "loopback page committed"}) {
        // Looking up a missing key adds an empty list, which the test below skips, so a filtered
        // run prints only the rows that have both sides. Adding to a map leaves earlier references
        // valid, so `ours` survives the second lookup.
        auto& ours = samples()[std::string(what) + "|sorvanite"];
        auto& floor = samples()[std::string(what) + "|bare WebKitGTK window"];
        if (ours.empty() || floor.empty())
            continue;
        double a = median(ours) * 1000, b = median(floor) * 1000;
        // A ratio above 1 means slower than the floor: 450 ms against 300 ms prints 1.50x.
        std::printf("%-26s %14.1f %24.1f %7.2fx\n", what, a, b, b > 0 ? a / b : 0.0);
    }
    std::printf("(medians of 5 launches each; GNOME Web cannot tell an outside process when its page "
                "is painted or committed, so the bare window stands as the floor)\n");
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSideBySide();
    return 0;
}
