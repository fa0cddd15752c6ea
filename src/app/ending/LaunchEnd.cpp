#include "ending/LaunchEnd.h"

#include "base/PrivateTemporaryFolder.h"
#include "ending/LaunchSweep.h"
#include "ending/SandboxProcesses.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanite {
namespace {

// How long the end waits for the sandbox processes it ended: SIGKILL ends a process at once, so
// only a process stuck in the kernel (a hung file system) takes longer, and is not waited for.
constexpr std::chrono::milliseconds sandboxEndLimit{2000};

constexpr std::string_view endMark = "--end-of-launch";

std::optional<long long> numberOf(std::string_view text)
{
    long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 0)
        return std::nullopt;
    return number;
}

// A launch's private folder carries its mark: nothing else is removed as one.
bool isLaunchFolder(const std::filesystem::path& folder)
{
    struct stat info {};
    return folder.is_absolute() && ::lstat((folder / PrivateTemporaryFolder::launchMarkName).c_str(), &info) == 0
        && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

} // namespace

std::vector<std::string> LaunchEnd::arguments() const
{
    return {std::string(endMark), launchFolder.string(), sandboxRecords.string(), proxySockets.string(),
            std::to_string(began.tv_sec), std::to_string(began.tv_nsec)};
}

std::optional<LaunchEnd> LaunchEnd::fromArguments(int argc, const char* const* argv)
{
    if (argc != 7 || argv[1] != endMark)
        return std::nullopt;
    auto seconds = numberOf(argv[5]);
    auto nanoseconds = numberOf(argv[6]);
    if (!seconds || !nanoseconds || *nanoseconds >= 1'000'000'000)
        return std::nullopt;
    LaunchEnd end;
    end.launchFolder = argv[2];
    end.sandboxRecords = argv[3];
    end.proxySockets = argv[4];
    end.began.tv_sec = static_cast<time_t>(*seconds);
    end.began.tv_nsec = static_cast<long>(*nanoseconds);
    return end;
}

int LaunchEnd::run() const
{
    // A second Ctrl+C does not cut the end short (the browser handed the end over with these
    // signals blocked, so one already on its way is dropped here too).
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_IGN);
    pid_t launch = ::getpid();
    SandboxProcesses::endThoseOf(launch, sandboxEndLimit);
    LaunchSweep::removeSandboxRecordsOf(launch, sandboxRecords);
    LaunchSweep::removeProxySocketsOf(launch, proxySockets, began);
    if (isLaunchFolder(launchFolder))
        LaunchSweep::removeLaunchFolder(launchFolder);
    return EXIT_SUCCESS;
}

} // namespace sorvanite
