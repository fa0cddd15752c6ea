#include "engine/SandboxLaunchers.h"

#include "base/FileDescriptor.h"
#include "engine/ProcessFacts.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace sorvanite {
namespace {

using Clock = std::chrono::steady_clock;

// A process of a sandbox, held by a descriptor of its own: a signal through it never reaches
// another process that took its number.
struct Held {
    pid_t process;
    FileDescriptor descriptor;
};

bool signalHeld(const Held& held, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, held.descriptor.get(), signal, nullptr, 0) == 0;
}

// `process` as the child of `parent` it was found as, or nothing when it is not that any more.
std::optional<Held> holdChild(pid_t process, pid_t parent)
{
    FileDescriptor descriptor(static_cast<int>(::syscall(SYS_pidfd_open, process, 0)));
    // Checked once the descriptor is open: the process it names is the one found.
    if (!descriptor || ProcessFacts::parentOf(process) != parent)
        return std::nullopt;
    return Held{process, std::move(descriptor)};
}

// Whether `process` is stopped or has ended: it starts no process any more.
bool isStill(pid_t process)
{
    char state = ProcessFacts::stateOf(process);
    return state == 0 || state == 'T' || state == 't' || state == 'Z' || state == 'X';
}

} // namespace

SandboxLaunchers::SandboxLaunchers()
    : m_browser(::getpid())
    , m_childrenBefore(ProcessFacts::childrenOf(m_browser))
{
}

SandboxLaunchers::Ended SandboxLaunchers::endAll(std::chrono::milliseconds limit) const
{
    auto deadline = Clock::now() + limit;
    // A launcher is a child of the browser's own making that runs bwrap, or that runs nothing
    // else yet: a copy of the browser's process, the same command line, on its way to bwrap.
    std::string browserCommandLine = ProcessFacts::commandLineOf(m_browser);
    auto isLauncher = [&](pid_t child) {
        return ProcessFacts::nameOf(child) == "bwrap" || ProcessFacts::commandLineOf(child) == browserCommandLine;
    };
    std::vector<Held> held;
    std::vector<std::pair<pid_t, pid_t>> found;
    for (pid_t child : ProcessFacts::childrenOf(m_browser)) {
        if (std::ranges::find(m_childrenBefore, child) == m_childrenBefore.end() && isLauncher(child))
            found.emplace_back(child, m_browser);
    }
    // One level at a time: a stopped process starts no child, so the children found under it are
    // all it has. The depth is bounded, as a sandbox's is.
    for (int level = 0; level < 8 && !found.empty(); ++level) {
        std::vector<pid_t> stopped;
        for (auto [process, parent] : found) {
            if (auto one = holdChild(process, parent); one && signalHeld(*one, SIGSTOP)) {
                stopped.push_back(process);
                held.push_back(std::move(*one));
            }
        }
        while (Clock::now() < deadline && !std::ranges::all_of(stopped, isStill))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A child that ran another program than bwrap meanwhile is not a launcher: it goes on.
        if (level == 0) {
            std::erase_if(held, [&](const Held& one) {
                if (isLauncher(one.process))
                    return false;
                signalHeld(one, SIGCONT);
                std::erase(stopped, one.process);
                return true;
            });
        }
        found = ProcessFacts::childrenOfAny(stopped);
    }
    Ended ended;
    for (const auto& one : held)
        ended.processes += signalHeld(one, SIGKILL) ? 1 : 0;
    // A descriptor of a process reads as ready once the process has ended.
    std::vector<pollfd> waits;
    for (const auto& one : held)
        waits.push_back(pollfd{one.descriptor.get(), POLLIN, 0});
    while (!waits.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        if (::poll(waits.data(), waits.size(), static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        std::erase_if(waits, [](const pollfd& wait) { return wait.revents != 0; });
    }
    ended.stillRunning = static_cast<int>(waits.size());
    return ended;
}

} // namespace sorvanite
