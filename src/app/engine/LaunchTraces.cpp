#include "engine/LaunchTraces.h"

#include "base/FolderNames.h"
#include "engine/CreationFreeze.h"
#include "engine/ProcessFacts.h"
#include "engine/ProxySocketNames.h"
#include "engine/UserEnvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace sorvanite {
namespace {

// "webkit-<process>-<n>" with <n> one or more digits.
bool isRecordOf(std::string_view name, pid_t process)
{
    std::string prefix = "webkit-" + std::to_string(process) + "-";
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return false;
    std::string_view counter = name.substr(prefix.size());
    return counter.find_first_not_of("0123456789") == std::string_view::npos;
}

// Removes the record folder `name` under `parent`: a folder of this user holding files only.
bool removeRecord(int parent, const std::string& name)
{
    FileDescriptor record(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!record || ::fstat(record.get(), &info) != 0 || info.st_uid != ::geteuid())
        return false;
    for (const auto& file : folderNames(record.get()).value_or(std::vector<std::string>{})) {
        struct stat fileInfo {};
        if (::fstatat(record.get(), file.c_str(), &fileInfo, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(fileInfo.st_mode)
            || ::unlinkat(record.get(), file.c_str(), 0) != 0)
            return false;
    }
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

bool isRunning(pid_t process)
{
    return ::kill(process, 0) == 0 || errno != ESRCH;
}

// Whether `listener` is one of the browser's own D-Bus proxies: WebKit starts each in a sandbox of
// its own, the browser's process starting "bwrap", which starts the proxy (through a second bwrap
// when the sandbox has a process namespace of its own). A proxy of a program the browser started
// descends from it through that program, and is not the browser's.
//
// A signal to the browser's whole process group (Ctrl+C in its terminal) ends the sandbox's bwrap
// too, often before its proxy, which is then left to init or the session's reaper: a proxy of the
// browser's process group whose sandbox lost the process that started it is the browser's, ending
// as the browser does. A program the browser started (and that still runs) keeps its proxies'
// line of descent, and one that left the browser's process group keeps them in its own.
bool isProxyOf(pid_t browser, pid_t listener)
{
    if (listener == browser)
        return true;
    if (ProcessFacts::nameOf(listener) != "xdg-dbus-proxy")
        return false;
    pid_t process = ProcessFacts::parentOf(listener);
    for (int depth = 0; depth < 2 && process > 1 && ProcessFacts::nameOf(process) == "bwrap"; ++depth) {
        process = ProcessFacts::parentOf(process);
        if (process == browser)
            return true;
    }
    pid_t group = ::getpgid(browser);
    bool leftToAReaper = process <= 1 || ::getpgid(process) != group;
    return leftToAReaper && group > 0 && ::getpgid(listener) == group;
}

// Whether some socket is bound at a path named `name`, listening or not: /proc/net/unix lists
// every bound socket of this network namespace with the path it was bound at (the folder in that
// path may be named otherwise than here, so the last name alone is compared; a socket of the same
// name elsewhere keeps this one, which is the safe side).
bool isBoundByAnyone(const std::string& name)
{
    std::ifstream table("/proc/net/unix");
    if (!table)
        return true;
    std::string line;
    std::string suffix = "/" + name;
    // Bounded: a system holds some thousands of sockets, not millions.
    for (int lines = 0; lines < 1'000'000 && std::getline(table, line); ++lines) {
        std::string_view entry(line);
        if (entry.ends_with(suffix) || entry.ends_with(" " + name))
            return true;
    }
    return !table.eof();
}

enum class Listener { none, ours, another };

// Who listens on the socket `name` in the open folder `folder`: it is connected to (a path
// through the folder's descriptor, short whatever the folder's own path) and the listener's
// process is read from the connection.
Listener listenerOf(int folder, const std::string& name, pid_t process)
{
    std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return Listener::another;
    path.copy(address.sun_path, path.size());
    FileDescriptor probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!probe)
        return Listener::another;
    // Refused: nobody listens, but a program may have bound the socket and not listen on it yet.
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return errno == ECONNREFUSED && !isBoundByAnyone(name) ? Listener::none : Listener::another;
    ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(probe.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0)
        return Listener::another;
    return isProxyOf(process, peer.pid) ? Listener::ours : Listener::another;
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
            removeSandboxRecordsOf(removed.processID, sandboxRecordsFolder());
    }
    removeProxySocketsOf(m_process, m_proxySockets);
}

LaunchTraces::LaunchTraces(PassKey, std::shared_ptr<PrivateTemporaryFolder> folder)
    : m_temporaryFolder(std::move(folder))
    , m_sandboxRecords(sandboxRecordsFolder())
    , m_proxySockets(proxySocketsFolder())
    , m_process(::getpid())
{
}

LaunchTraces::~LaunchTraces()
{
    end();
}

void LaunchTraces::end()
{
    endOnce(false);
}

void LaunchTraces::endAtOnce()
{
    endOnce(true);
}

void LaunchTraces::endOnce(bool atOnce)
{
    if (::getpid() != m_process)
        return;
    std::lock_guard ending(m_ending);
    if (m_ended)
        return;
    m_ended = true;
    if (atOnce) {
        // Bounded: a sandbox process that does not end by then (one stuck in the kernel) keeps
        // the end from nothing; the next launch sweeps what it leaves.
        constexpr std::chrono::milliseconds sandboxEndLimit{3000};
        CreationFreeze::freeze();
        m_launchers.endAll(sandboxEndLimit);
    }
    removeSandboxRecordsOf(m_process, m_sandboxRecords);
    // The names reserved for proxies that never made their sockets; and the sockets, since the
    // proxies may outlive this process by a moment.
    removeProxyPlaceholders(ProxySocketNames::reservedByThisProcess(), m_proxySockets);
    removeProxySocketsOf(m_process, m_proxySockets);
    // The folder goes with the launch even while something of the app still holds it. A file
    // that a process of the launch removes meanwhile fails a pass without staying; only what
    // stays after a few passes is said, since the next launch only sweeps it up.
    const std::filesystem::path& path = m_temporaryFolder->path();
    std::error_code error;
    for (int pass = 0; pass < 3; ++pass) {
        error.clear();
        std::filesystem::remove_all(path, error);
        struct stat info {};
        if (!error || (::lstat(path.c_str(), &info) != 0 && errno == ENOENT))
            return;
    }
    std::fprintf(stderr, "sorvanite: cannot remove the launch's private folder %s: %s\n", path.c_str(),
                 error.message().c_str());
}

std::filesystem::path LaunchTraces::sandboxRecordsFolder()
{
    return std::filesystem::path(g_get_user_runtime_dir()) / ".flatpak";
}

std::filesystem::path LaunchTraces::proxySocketsFolder()
{
    return std::filesystem::path(g_get_user_runtime_dir()) / "webkitgtk";
}

int LaunchTraces::removeProxySocketsOf(pid_t process, const std::filesystem::path& folder)
{
    FileDescriptor sockets(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sockets)
        return 0;
    int removed = 0;
    for (const auto& name : folderNames(sockets.get()).value_or(std::vector<std::string>{})) {
        struct stat info {};
        if (!ProxySocketNames::isProxySocketName(name) || ::fstatat(sockets.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (listenerOf(sockets.get(), name, process) != Listener::another && ::unlinkat(sockets.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

int LaunchTraces::removeProxyPlaceholders(const std::vector<std::filesystem::path>& given, const std::filesystem::path& folder)
{
    FileDescriptor sockets(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sockets)
        return 0;
    int removed = 0;
    for (const auto& path : given) {
        std::string name = path.filename().string();
        struct stat info {};
        if (path.parent_path() != folder || !ProxySocketNames::isProxySocketName(name)
            || ::fstatat(sockets.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_size != 0 || info.st_uid != ::geteuid() || info.st_nlink != 1)
            continue;
        if (::unlinkat(sockets.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

int LaunchTraces::removeSandboxRecordsOf(pid_t process, const std::filesystem::path& folder)
{
    FileDescriptor records(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!records)
        return 0;
    int removed = 0;
    std::vector<std::string> names = folderNames(records.get()).value_or(std::vector<std::string>{});
    for (const auto& name : names) {
        if (isRecordOf(name, process) && removeRecord(records.get(), name))
            ++removed;
    }
    if (removed > 0 && static_cast<std::size_t>(removed) == names.size())
        ::rmdir(folder.c_str());
    return removed;
}

} // namespace sorvanite
