#include "engine/LaunchTraces.h"
#include "engine/UserEnvironment.h"

#include "support/FileInspection.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace sorvanite;
using test::namesIn;

namespace {

// A sandbox record as WebKit leaves one: a folder holding "bwrapinfo.json".
void makeRecord(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "bwrapinfo.json") << R"({"child-pid": 2})";
}

TEST(LaunchTraces, RemovesTheSandboxRecordsOfOneProcessOnly)
{
    test::TemporaryDirectory runtime;
    test::TemporaryDirectory outside;
    auto records = runtime.path() / ".flatpak";
    makeRecord(outside.path() / "target");
    const char* removed[] = {"webkit-4242-1", "webkit-4242-27"};
    const char* kept[] = {"webkit-4242-", "webkit-4242-1x", "webkit-42420-1", "webkit-424-21", "webkit-1-4242",
                          "org.gnome.Epiphany-4242-1", "webkit-4242-3"};
    for (const char* name : removed)
        makeRecord(records / name);
    for (const char* name : kept)
        makeRecord(records / name);
    // Not a record: a link is never followed, a folder in a record is not WebKit's.
    std::filesystem::remove_all(records / "webkit-4242-3");
    std::filesystem::create_directory_symlink(outside.path() / "target", records / "webkit-4242-3");
    makeRecord(records / "webkit-4242-5" / "inner");

    EXPECT_EQ(LaunchTraces::removeSandboxRecordsOf(4242, records), 2);
    std::vector<std::string> left(std::begin(kept), std::end(kept));
    left.push_back("webkit-4242-5");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(namesIn(records), left);
    EXPECT_TRUE(std::filesystem::exists(outside.path() / "target" / "bwrapinfo.json"));
}

TEST(LaunchTraces, TheRecordsFolderGoesWhenOnlyThisProcessHadRecordsInIt)
{
    test::TemporaryDirectory runtime;
    auto records = runtime.path() / ".flatpak";
    EXPECT_EQ(LaunchTraces::removeSandboxRecordsOf(4242, records), 0) << "no folder, nothing to do";
    makeRecord(records / "webkit-4242-1");
    makeRecord(records / "webkit-4242-2");
    EXPECT_EQ(LaunchTraces::removeSandboxRecordsOf(4242, records), 2);
    EXPECT_TRUE(namesIn(runtime.path()).empty());

    std::filesystem::create_directories(records);
    EXPECT_EQ(LaunchTraces::removeSandboxRecordsOf(4242, records), 0);
    EXPECT_EQ(namesIn(runtime.path()), std::vector<std::string>{".flatpak"}) << "a folder it found empty is not its own";
}

// A socket bound at `folder / name` (through the folder's descriptor, however long its path),
// listening or not; its descriptor, or -1.
int boundSocket(const std::filesystem::path& folder, const std::string& name, bool listening)
{
    int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(folderDescriptor) + "/" + name;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ready = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && (!listening || ::listen(socket, 4) == 0);
    ::close(folderDescriptor);
    if (!ready) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// A runtime folder with WebKit's folder of proxy sockets in it.
struct ProxySocketFolder {
    test::TemporaryDirectory runtime;
    std::filesystem::path sockets = runtime.path() / "webkitgtk";
    ProxySocketFolder() { std::filesystem::create_directory(sockets); }
};

// A process of the test's that binds a socket at `folder / name` (listening or not) and holds it
// until the object goes: another running program's proxy, as the sweep sees it, or one named as
// WebKit's D-Bus proxy and left to a reaper when its parent ended, as a Ctrl+C leaves the
// browser's own, in the test's process group or in one of its own.
class SocketHoldingChild {
public:
    enum class Lineage { child, orphanedProxy, orphanedProxyOfAnotherGroup };

    SocketHoldingChild(const std::filesystem::path& folder, const std::string& name, bool listening,
                       Lineage lineage = Lineage::child)
    {
        if (::pipe(m_toChild) != 0 || ::pipe(m_fromChild) != 0)
            return;
        pid_t child = ::fork();
        if (child == 0) {
            if (lineage == Lineage::child)
                hold(folder, name, listening);
            if (lineage == Lineage::orphanedProxyOfAnotherGroup)
                ::setpgid(0, 0);
            if (::fork() == 0) {
                ::prctl(PR_SET_NAME, "xdg-dbus-proxy");
                hold(folder, name, listening);
            }
            ::_exit(0);
        }
        ::close(m_fromChild[1]);
        m_fromChild[1] = -1;
        m_waitable = lineage == Lineage::child ? child : -1;
        if (child > 0 && lineage != Lineage::child)
            ::waitpid(child, nullptr, 0);
        char said = 0;
        m_holds = child > 0 && ::read(m_fromChild[0], &said, 1) == 1 && said == 'b';
    }
    SocketHoldingChild(const SocketHoldingChild&) = delete;
    SocketHoldingChild& operator=(const SocketHoldingChild&) = delete;
    ~SocketHoldingChild()
    {
        (void)::write(m_toChild[1], "g", 1);
        // The holder has ended once its end of the pipe is closed.
        char rest = 0;
        while (m_fromChild[0] >= 0 && ::read(m_fromChild[0], &rest, 1) > 0) {
        }
        if (m_waitable > 0)
            ::waitpid(m_waitable, nullptr, 0);
        for (int descriptor : {m_toChild[0], m_toChild[1], m_fromChild[0], m_fromChild[1]}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }

    // Whether the holder has the socket bound.
    bool holds() const { return m_holds; }

private:
    [[noreturn]] void hold(const std::filesystem::path& folder, const std::string& name, bool listening)
    {
        char said = boundSocket(folder, name, listening) >= 0 ? 'b' : 'x';
        (void)::write(m_fromChild[1], &said, 1);
        (void)::read(m_toChild[0], &said, 1);
        ::_exit(0);
    }

    int m_toChild[2] = {-1, -1};
    int m_fromChild[2] = {-1, -1};
    pid_t m_waitable = -1;
    bool m_holds = false;
};

// WebKit's D-Bus proxy sockets: those that no process listens on go, and those whose listener is
// the launch's process or one of its own; another program's live proxy keeps its socket, and
// nothing else in the folder is touched.
TEST(LaunchTraces, RemovesTheProxySocketsOfItsOwnProcessesAndThoseNobodyListensOn)
{
    ProxySocketFolder folder;
    const auto& runtime = folder.runtime;
    const auto& sockets = folder.sockets;
    int live = boundSocket(sockets, "bus-proxy-Ab12Cd", true);
    ASSERT_GE(live, 0);
    for (const char* abandoned : {"a11y-proxy-Zz9yX8", "bus-proxy-K7k7K7", "bus-proxy-long1234", "other-socket"}) {
        int socket = boundSocket(sockets, abandoned, false);
        ASSERT_GE(socket, 0) << abandoned;
        ::close(socket);
    }
    // The file WebKit makes for a name before its proxy listens there.
    std::ofstream(sockets / "bus-proxy-Qq1Ww2") << "";
    int outside = boundSocket(runtime.path(), "elsewhere", false);
    ::close(outside);
    std::filesystem::create_symlink(runtime.path() / "elsewhere", sockets / "a11y-proxy-Ln4Ln4");

    // A process of which the test's is no descendant: only the sockets nobody listens on go.
    pid_t stranger = ::fork();
    if (stranger == 0)
        ::_exit(0);
    ASSERT_GT(stranger, 0);
    ASSERT_EQ(::waitpid(stranger, nullptr, 0), stranger);
    EXPECT_EQ(LaunchTraces::removeProxySocketsOf(stranger, sockets), 2);
    EXPECT_EQ(namesIn(sockets), (std::vector<std::string>{"a11y-proxy-Ln4Ln4", "bus-proxy-Ab12Cd", "bus-proxy-Qq1Ww2",
                                                          "bus-proxy-long1234", "other-socket"}));
    // The listener's own launch.
    EXPECT_EQ(LaunchTraces::removeProxySocketsOf(::getpid(), sockets), 1);
    EXPECT_EQ(namesIn(sockets), (std::vector<std::string>{"a11y-proxy-Ln4Ln4", "bus-proxy-Qq1Ww2", "bus-proxy-long1234",
                                                          "other-socket"}));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(runtime.path() / "elsewhere")));
    ::close(live);
}

// Another running program's proxy binds its socket a moment before it listens on it: a sweep in
// that moment (this launch's start or end) must leave it, as it leaves a listening one. The
// socket is held bound, not yet listening, by a live process that is not the launch's.
TEST(LaunchTraces, KeepsAProxySocketAnotherRunningProgramHasBoundAndNotYetListensOn)
{
    ProxySocketFolder folder;
    const auto& sockets = folder.sockets;
    // The other program binds and waits before it would listen.
    SocketHoldingChild other(sockets, "bus-proxy-Rr5Tt6", false);
    ASSERT_TRUE(other.holds());
    pid_t launch = ::fork();
    if (launch == 0)
        ::_exit(0);
    ASSERT_GT(launch, 0);
    ASSERT_EQ(::waitpid(launch, nullptr, 0), launch);

    LaunchTraces::removeProxySocketsOf(launch, sockets);
    EXPECT_EQ(namesIn(sockets), std::vector<std::string>{"bus-proxy-Rr5Tt6"}) << "a running program's socket goes";
}

// A program the browser starts for the user ("Open With...") is a process of its own that may
// outlive the browser; when it is a WebKitGTK program, its proxies descend from the browser's
// process too. The browser's end must leave the socket such a running program listens on.
TEST(LaunchTraces, KeepsTheProxySocketOfAProgramTheLaunchStartedThatStillRuns)
{
    ProxySocketFolder folder;
    const auto& sockets = folder.sockets;
    // The test's process stands for the browser; its child for the program it started.
    SocketHoldingChild started(sockets, "a11y-proxy-Pp3Pp3", true);
    ASSERT_TRUE(started.holds());

    LaunchTraces::removeProxySocketsOf(::getpid(), sockets);
    EXPECT_EQ(namesIn(sockets), std::vector<std::string>{"a11y-proxy-Pp3Pp3"})
        << "the socket of a program that still runs goes with the browser";
}

// Ctrl+C signals the browser's whole process group: the sandbox's bwrap may end before the proxy
// it started, which is then left to a reaper for the moment it takes to end. The browser's end
// removes the socket of such a proxy of its own process group; one of another group keeps its own.
TEST(LaunchTraces, RemovesTheSocketOfItsOwnGroupsProxyLeftToAReaper)
{
    using Lineage = SocketHoldingChild::Lineage;
    const struct {
        const char* name;
        Lineage lineage;
        std::vector<std::string> left;
    } cases[] = {
        {"a proxy of the browser's process group", Lineage::orphanedProxy, {}},
        {"a proxy of a process group of its own", Lineage::orphanedProxyOfAnotherGroup, {"bus-proxy-Gg7Hh8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxySocketFolder folder;
        SocketHoldingChild proxy(folder.sockets, "bus-proxy-Gg7Hh8", true, c.lineage);
        ASSERT_TRUE(proxy.holds());
        LaunchTraces::removeProxySocketsOf(::getpid(), folder.sockets);
        EXPECT_EQ(namesIn(folder.sockets), c.left) << "the folder, every WebKit program's, stays";
    }
}

// A proxy that was ended before it made its socket leaves the empty file WebKit made to reserve
// its name: of the paths the browser's ended proxies were given, those go, and nothing else.
TEST(LaunchTraces, RemovesTheReservedNamesItsEndedProxiesWereGivenAndNothingElse)
{
    ProxySocketFolder folder;
    const auto& runtime = folder.runtime.path();
    const auto& sockets = folder.sockets;
    auto emptyFile = [](const std::filesystem::path& path) { std::ofstream{path}; };
    for (const char* name : {"bus-proxy-Aa11Aa", "a11y-proxy-Bb22Bb", "bus-proxy-Cc33Cc", "bus-proxy-Ee55Ee", "other-Gg77Gg"})
        emptyFile(sockets / name);
    std::ofstream(sockets / "bus-proxy-Dd44Dd") << "a user's";
    std::filesystem::create_hard_link(sockets / "bus-proxy-Ee55Ee", runtime / "users-link");
    emptyFile(runtime / "target");
    std::filesystem::create_symlink(runtime / "target", sockets / "bus-proxy-Ff66Ff");
    emptyFile(runtime / "bus-proxy-Hh88Hh");
    int bound = boundSocket(sockets, "bus-proxy-Ii99Ii", false);
    ASSERT_GE(bound, 0);
    std::vector<std::filesystem::path> given;
    for (const char* name : {"bus-proxy-Aa11Aa", "a11y-proxy-Bb22Bb", "bus-proxy-Dd44Dd", "bus-proxy-Ee55Ee",
                             "bus-proxy-Ff66Ff", "other-Gg77Gg", "bus-proxy-Ii99Ii", "bus-proxy-Zz00Zz"})
        given.push_back(sockets / name);
    given.push_back(runtime / "bus-proxy-Hh88Hh");

    EXPECT_EQ(LaunchTraces::removeProxyPlaceholders(given, sockets), 2);
    EXPECT_EQ(namesIn(sockets), (std::vector<std::string>{"bus-proxy-Cc33Cc", "bus-proxy-Dd44Dd", "bus-proxy-Ee55Ee",
                                                          "bus-proxy-Ff66Ff", "bus-proxy-Ii99Ii", "other-Gg77Gg"}));
    EXPECT_TRUE(std::filesystem::exists(runtime / "bus-proxy-Hh88Hh"));
    EXPECT_TRUE(std::filesystem::exists(runtime / "target"));
    ::close(bound);
}

// A launch in a child process, as main() makes it: its private folder is swept by the next launch,
// with the sandbox records of the process that had made it, once that process is gone. The display
// suites run with a runtime folder of their own, which GLib has read already.
TEST(LaunchTraces, ANextLaunchRemovesTheRecordsOfAKilledOne)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(runtime && runtime[0] == '/');
    auto records = LaunchTraces::sandboxRecordsFolder();
    ASSERT_EQ(records, std::filesystem::path(runtime) / ".flatpak");
    auto valueOf = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    test::ScopedEnvironmentVariable keptTemporary("TMPDIR", valueOf("TMPDIR"));
    test::ScopedEnvironmentVariable keptShaderCache("MESA_SHADER_CACHE_DISABLE", valueOf("MESA_SHADER_CACHE_DISABLE"));

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        auto traces = LaunchTraces::begin();
        char state = traces ? 'y' : 'n';
        (void)!::write(ready[1], &state, 1);
        for (;;)
            ::pause();
    }
    ASSERT_GT(child, 0);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(state, 'y');
    std::string childRecord = "webkit-" + std::to_string(child) + "-1";
    makeRecord(records / childRecord);
    makeRecord(records / "webkit-1-1");
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(namesIn(records), (std::vector<std::string>{"webkit-1-1", childRecord}));

    std::string ownRecord = "webkit-" + std::to_string(::getpid()) + "-7";
    mode_t userMask = ::umask(022);
    ::umask(userMask);
    std::vector<UserEnvironment::Variable> userVariables = {{"TMPDIR", valueOf("TMPDIR")},
                                                             {"MESA_SHADER_CACHE_DISABLE", valueOf("MESA_SHADER_CACHE_DISABLE")}};
    {
        auto traces = LaunchTraces::begin();
        // The process's files are its own; what the user had is kept for the programs it starts.
        mode_t launchMask = ::umask(userMask);
        EXPECT_EQ(launchMask, 077);
        EXPECT_EQ(UserEnvironment::fileCreationMask(), userMask);
        EXPECT_EQ(UserEnvironment::variables(), userVariables);
        ASSERT_TRUE(traces.has_value()) << traces.error();
        const auto& folder = *(*traces)->temporaryFolder();
        ASSERT_EQ(folder.removedLaunches().size(), 1u);
        EXPECT_EQ(folder.removedLaunches().front().processID, child);
        (*traces)->sweepRecordsOfSweptLaunches();
        EXPECT_EQ(namesIn(records), std::vector<std::string>{"webkit-1-1"});
        EXPECT_EQ(folder.path().parent_path(), std::filesystem::path(runtime));
        EXPECT_EQ(valueOf("TMPDIR"), folder.path().string());
        EXPECT_EQ(valueOf("MESA_SHADER_CACHE_DISABLE"), "true");
        makeRecord(records / ownRecord);
    }
    EXPECT_EQ(namesIn(records), std::vector<std::string>{"webkit-1-1"}) << "its own go with it";
    std::filesystem::remove_all(records);
}

} // namespace
