#include "ending/LaunchSweep.h"

#include "base/FileDescriptor.h"
#include "base/FolderNames.h"
#include "ending/ProcessFacts.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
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

// "bus-proxy-XXXXXX" or "a11y-proxy-XXXXXX", as WebKit names the sockets of its D-Bus proxies.
bool isProxySocketName(std::string_view name)
{
    for (std::string_view prefix : {"bus-proxy-", "a11y-proxy-"}) {
        if (name.starts_with(prefix) && name.size() == prefix.size() + 6
            && name.substr(prefix.size()).find_first_of("/.") == std::string_view::npos)
            return true;
    }
    return false;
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

// An empty file of this user made at or after `since`: a name WebKit took for a proxy's socket
// and that no proxy bound.
bool isPlaceholderMadeSince(const struct stat& info, const timespec& since)
{
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_size != 0)
        return false;
    return info.st_ctim.tv_sec > since.tv_sec || (info.st_ctim.tv_sec == since.tv_sec && info.st_ctim.tv_nsec >= since.tv_nsec);
}

} // namespace

int LaunchSweep::removeProxySocketsOf(pid_t process, const std::filesystem::path& folder,
                                      std::optional<timespec> placeholdersMadeSince)
{
    FileDescriptor sockets(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sockets)
        return 0;
    int removed = 0;
    for (const auto& name : folderNames(sockets.get()).value_or(std::vector<std::string>{})) {
        struct stat info {};
        if (!isProxySocketName(name) || ::fstatat(sockets.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (placeholdersMadeSince && isPlaceholderMadeSince(info, *placeholdersMadeSince)) {
            if (::unlinkat(sockets.get(), name.c_str(), 0) == 0)
                ++removed;
            continue;
        }
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        if (listenerOf(sockets.get(), name, process) != Listener::another && ::unlinkat(sockets.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

int LaunchSweep::removeSandboxRecordsOf(pid_t process, const std::filesystem::path& folder)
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

bool LaunchSweep::removeLaunchFolder(const std::filesystem::path& folder)
{
    // A file that a process of the launch removes meanwhile fails a pass without staying; only what
    // stays after a few passes is said, since the next launch only sweeps it up.
    std::error_code error;
    for (int pass = 0; pass < 3; ++pass) {
        error.clear();
        std::filesystem::remove_all(folder, error);
        struct stat info {};
        if (!error || (::lstat(folder.c_str(), &info) != 0 && errno == ENOENT))
            return true;
    }
    std::fprintf(stderr, "sorvanite: cannot remove the launch's private folder %s: %s\n", folder.c_str(),
                 error.message().c_str());
    return false;
}

} // namespace sorvanite
