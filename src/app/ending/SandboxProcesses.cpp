#include "ending/SandboxProcesses.h"

#include "ending/ProcessFacts.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sorvanite {
namespace {

// A program that WebKit runs in its sandbox: its own processes and the D-Bus proxy.
bool isWebKitProgram(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    return name == "xdg-dbus-proxy" || name.starts_with("WebKit");
}

// Whether a bwrap started with `arguments` runs a program of WebKit's: the program follows "--".
bool runsWebKitProgram(const std::vector<std::string>& arguments)
{
    auto separator = std::ranges::find(arguments, "--");
    return separator != arguments.end() && separator + 1 != arguments.end() && isWebKitProgram(*(separator + 1));
}

struct Lineage {
    pid_t launch;
    pid_t group;

    // Whether `process` was left to a reaper in the launch's process group.
    bool leftToAReaper(pid_t process, pid_t parent) const
    {
        return group > 0 && ::getpgid(process) == group && (parent <= 1 || ::getpgid(parent) != group);
    }
};

// The launch's sandbox processes that still run now.
std::vector<pid_t> sandboxProcessesOf(const Lineage& lineage)
{
    std::vector<pid_t> launchers;
    std::vector<pid_t> proxies;
    for (pid_t process : ProcessFacts::all()) {
        if (process == lineage.launch || ProcessFacts::hasEnded(process))
            continue;
        std::string name = ProcessFacts::nameOf(process);
        if (name != "bwrap" && name != "xdg-dbus-proxy")
            continue;
        pid_t parent = ProcessFacts::parentOf(process);
        bool ownLineage = parent == lineage.launch || lineage.leftToAReaper(process, parent);
        if (name == "bwrap" && ownLineage && runsWebKitProgram(ProcessFacts::argumentsOf(process)))
            launchers.push_back(process);
        else if (name == "xdg-dbus-proxy")
            proxies.push_back(process);
    }
    std::vector<pid_t> found = launchers;
    for (pid_t proxy : proxies) {
        pid_t parent = ProcessFacts::parentOf(proxy);
        if (std::ranges::find(launchers, parent) != launchers.end() || lineage.leftToAReaper(proxy, parent))
            found.push_back(proxy);
    }
    return found;
}

} // namespace

int SandboxProcesses::endThoseOf(pid_t launch, std::chrono::milliseconds limit)
{
    const Lineage lineage{launch, ::getpgid(launch)};
    auto deadline = std::chrono::steady_clock::now() + limit;
    std::set<pid_t> ending;
    for (;;) {
        // A launcher that ends leaves its second bwrap to a reaper before it is gone itself: only a
        // look that finds none running, after every one ended, finds the sandbox gone.
        auto running = sandboxProcessesOf(lineage);
        for (pid_t process : running) {
            if (ending.insert(process).second)
                ::kill(process, SIGKILL);
        }
        std::erase_if(ending, [](pid_t process) {
            // A child of the calling process is reaped; another is reaped by its own parent.
            ::waitpid(process, nullptr, WNOHANG);
            return ProcessFacts::hasEnded(process);
        });
        if (running.empty() && ending.empty())
            return 0;
        if (std::chrono::steady_clock::now() >= deadline)
            return static_cast<int>(ending.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace sorvanite
