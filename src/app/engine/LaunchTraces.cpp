#include "engine/LaunchTraces.h"

#include "engine/UserEnvironment.h"
#include "ending/LaunchSweep.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <glib.h>
#include <unistd.h>

namespace sorvanite {
namespace {

bool isRunning(pid_t process)
{
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

// When the launch began, by the clock that stamps files.
timespec launchClock()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

} // namespace

std::expected<std::unique_ptr<LaunchTraces>, std::string> LaunchTraces::begin()
{
    // Every file of the launch is the user's alone from the moment it is made (a download in
    // transfer included: WebKit's processes inherit the mask). What the user had goes to the
    // programs the browser starts for them.
    static constexpr std::string_view launchVariables[] = {"TMPDIR", "MESA_SHADER_CACHE_DISABLE"};
    UserEnvironment::recordAndRestrict(launchVariables, 077);
    auto folder = PrivateTemporaryFolder::create();
    if (!folder)
        folder = PrivateTemporaryFolder::createIn("/tmp");
    if (!folder)
        return std::unexpected(folder.error());
    auto shared = std::make_shared<PrivateTemporaryFolder>(std::move(*folder));
    ::setenv("TMPDIR", shared->path().c_str(), 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    return std::make_unique<LaunchTraces>(PassKey{}, std::move(shared));
}

void LaunchTraces::sweepRecordsOfSweptLaunches() const
{
    // The records of launches whose folders were just swept; a process of the same id that runs
    // now is not theirs, and keeps its records.
    for (const auto& removed : m_temporaryFolder->removedLaunches()) {
        if (!isRunning(removed.processID))
            LaunchSweep::removeSandboxRecordsOf(removed.processID, sandboxRecordsFolder());
    }
    LaunchSweep::removeProxySocketsOf(m_process, m_end.proxySockets);
}

LaunchTraces::LaunchTraces(PassKey, std::shared_ptr<PrivateTemporaryFolder> folder)
    : m_temporaryFolder(std::move(folder))
    , m_end{m_temporaryFolder->path(), sandboxRecordsFolder(), proxySocketsFolder(), launchClock()}
    , m_ender(LaunchEnder::prepare(m_end))
    , m_process(::getpid())
{
}

LaunchTraces::~LaunchTraces()
{
    end();
}

void LaunchTraces::end()
{
    if (::getpid() != m_process)
        return;
    std::lock_guard ending(m_ending);
    if (m_ended)
        return;
    m_ended = true;
    LaunchSweep::removeSandboxRecordsOf(m_process, m_end.sandboxRecords);
    // The proxies may outlive this process by a moment (an end at once): their sockets go now.
    LaunchSweep::removeProxySocketsOf(m_process, m_end.proxySockets, m_end.began);
    // The folder goes with the launch even while something of the app still holds it.
    LaunchSweep::removeLaunchFolder(m_end.launchFolder);
}

void LaunchTraces::endAtOnce()
{
    if (::getpid() != m_process)
        return;
    {
        // Held across the hand-over: an end that another thread begins meanwhile waits, and goes
        // with the process image.
        std::lock_guard ending(m_ending);
        if (!m_ended && m_ender)
            m_ender->handOver();
    }
    end();
}

std::filesystem::path LaunchTraces::sandboxRecordsFolder()
{
    return std::filesystem::path(g_get_user_runtime_dir()) / ".flatpak";
}

std::filesystem::path LaunchTraces::proxySocketsFolder()
{
    return std::filesystem::path(g_get_user_runtime_dir()) / "webkitgtk";
}

} // namespace sorvanite
