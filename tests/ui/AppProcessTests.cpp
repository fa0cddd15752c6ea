// The browser as its user starts it: the real executable, in a process of its own, on the test's
// display and temporary home. Its start-up report (written to standard output here) says when the
// start page was drawn and when an address given on the command line committed; it then quits.
#include "CuttableDisplay.h"
#include "WindowManagerClose.h"
#include "support/FileInspection.h"
#include "support/LoopbackHttpServer.h"
#include "support/PeerProcess.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"
#include "views/CommandLineAnswer.h"
#include "views/DisplayLoss.h"
#include "views/DisplaylessLaunch.h"
#include "views/MainWindow.h"
#include "views/SorvaniteiOSApp.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <optional>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace sorvanite::test;
using namespace std::chrono_literals;

namespace {

// The text of a file under /proc, or what of it could be read: the process may end while it is
// read, and then the kernel answers "no such process" (which a stream would throw).
std::string processFileText(const std::filesystem::path& path)
{
    std::string text;
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(descriptor);
    return text;
}

// A limit for a hung browser only; a healthy one reports in a few seconds, and in a minute or two
// under the sanitizers on two cores kept busy by other work.
constexpr auto kStartupLimit = 300s;

// Polls `done` until it holds; false only when the limit for a hung browser passed first.
bool waitFor(const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + kStartupLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The launch folders in the test's own runtime folder, where the browser makes its private folder.
std::vector<std::filesystem::path> launchFolders()
{
    std::vector<std::filesystem::path> folders;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime)
        return folders;
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("sorvanite-") && name.size() == std::string_view("sorvanite-XXXXXX").size())
            folders.push_back(entry.path());
    }
    return folders;
}

// The sockets of WebKit's D-Bus proxies in the test's runtime folder.
std::vector<std::string> proxySockets()
{
    std::vector<std::string> sockets;
    std::error_code error;
    auto folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "webkitgtk";
    for (std::filesystem::directory_iterator entries(folder, error); !error && entries != std::filesystem::directory_iterator();
         entries.increment(error)) {
        std::string name = entries->path().filename().string();
        if (name.starts_with("bus-proxy-") || name.starts_with("a11y-proxy-"))
            sockets.push_back(name + (entries->is_socket(error) ? " (a socket)" : " (not a socket)"));
    }
    return sockets;
}

// Whether a process listens on the proxy socket `name`.
bool isListenedOn(const std::string& name)
{
    auto path = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "webkitgtk" / name;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool listened = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return listened;
}

// A running browser's private folder, once its window shows. The folder is made first thing in
// the process; the window only once the browser holds its name on the session bus, so a launch
// started after this returns finds it there.
std::filesystem::path waitForLaunchFolder(const PeerProcess& browser)
{
    std::filesystem::path folder;
    waitFor([&] {
        auto folders = launchFolders();
        if (folders.size() == 1)
            folder = folders.front();
        return (!folder.empty() && countWindowsOfProcess(browser.pid()) > 0) || !browser.isRunning();
    });
    return browser.isRunning() ? folder : std::filesystem::path();
}

// A D-Bus session bus of the test's own, named in DBUS_SESSION_BUS_ADDRESS while it lives.
struct PrivateSessionBus {
    PeerProcess daemon{"dbus-daemon", {"--session", "--nofork", "--print-address=1"}};
    std::optional<ScopedEnvironmentVariable> address;

    PrivateSessionBus()
    {
        auto output = daemon.waitForOutput("\n", kStartupLimit);
        if (!output)
            throw std::runtime_error("dbus-daemon did not start: " + daemon.output());
        address.emplace("DBUS_SESSION_BUS_ADDRESS", output->substr(0, output->find('\n')));
    }
};

// The browser ended of itself with status 0, not by a crash, an abort or a signal.
void expectEndedWell(const PeerProcess& browser);

// The sanitized build's leak checker lists the suppressions it used as a process ends; a launch
// whose whole output is compared keeps that list to itself.
struct QuietLeakStatistics {
    ScopedEnvironmentVariable options{"LSAN_OPTIONS", std::string(std::getenv("LSAN_OPTIONS") ? std::getenv("LSAN_OPTIONS") : "")
                                                          + ":print_suppressions=0"};
};

} // namespace

TEST(AppProcessTest, OpensOnTheStartPageAndDrawsIt)
{
    ScopedEnvironmentVariable report("SORVANITE_STARTUP_REPORT_FD", "1");
    PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
    auto output = browser.waitForOutput("painted\n", kStartupLimit);
    ASSERT_TRUE(output) << browser.output();
}

TEST(AppProcessTest, LoadsTheAddressGivenOnTheCommandLine)
{
    LoopbackHttpServer server;
    server.route("/hello.html", {200, "<!doctype html><title>Hello</title><p>hello", {{"Content-Type", "text/html"}}});
    ScopedEnvironmentVariable report("SORVANITE_STARTUP_REPORT_FD", "1");
    PeerProcess browser(SORVANITE_APP_EXECUTABLE, {server.baseURL() + "/hello.html"});
    auto output = browser.waitForOutput("committed\n", kStartupLimit);
    ASSERT_TRUE(output) << browser.output();
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().target, "/hello.html");
}

// A starter that stopped listening before the browser reports: the report fails, and the browser
// still ends as the report asks, well and without its private folder.
TEST(AppProcessTest, AStartupReportNobodyReadsStillEndsTheBrowserWell)
{
    ASSERT_TRUE(launchFolders().empty());
    int ends[2];
    // Not closed on exec: the browser gets the writing end, whose reader is gone.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ScopedEnvironmentVariable report("SORVANITE_STARTUP_REPORT_FD", std::to_string(ends[1]));
    PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
    ::close(ends[1]);
    EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); }));
    expectEndedWell(browser);
    EXPECT_TRUE(launchFolders().empty()) << browser.output();
}

// A termination signal ends the browser as closing its window does, with the focus where a user
// leaves it: in the address field (the usual state after typing an address). It ends well and
// leaves no private folder. Each signal starts a browser of its own, so that one slow launch never
// takes the others' time.
static void expectASignalWithTheAddressFieldFocusedEndsTheBrowserWell(int signal)
{
    ASSERT_TRUE(launchFolders().empty());
    // Where the user clicks on the screen: the window opens at its default size in the top left
    // corner of the test's display, which has no window manager.
    const int x = 400;
    const int y = sorvanite::MainWindow::defaultHeight - 70;
    PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
    auto folder = waitForLaunchFolder(browser);
    ASSERT_FALSE(folder.empty()) << browser.output();
    std::ofstream(folder / "sorvanite-tls-audit.json") << "{}";
    // The field's row is drawn (its placeholder or the page's text on its background), then drawn
    // otherwise once the field has the focus (its caret, its row's focus colour).
    std::vector<unsigned long> unfocused;
    ASSERT_TRUE(waitFor([&] {
        unfocused = pixelsOfScreen(20, y - 20, 1060, 40);
        return std::set<unsigned long>(unfocused.begin(), unfocused.end()).size() > 2 || !browser.isRunning();
    }));
    ASSERT_TRUE(clickScreenAt(x, y));
    ASSERT_TRUE(waitFor([&] { return pixelsOfScreen(20, y - 20, 1060, 40) != unfocused || !browser.isRunning(); }));
    ASSERT_EQ(::kill(browser.pid(), signal), 0);
    EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); }));
    expectEndedWell(browser);
    EXPECT_FALSE(std::filesystem::exists(folder)) << browser.output();
}

TEST(AppProcessTest, SIGTERMWithTheAddressFieldFocusedEndsTheBrowserAndRemovesItsPrivateFolder)
{
    expectASignalWithTheAddressFieldFocusedEndsTheBrowserWell(SIGTERM);
}

TEST(AppProcessTest, SIGINTWithTheAddressFieldFocusedEndsTheBrowserAndRemovesItsPrivateFolder)
{
    expectASignalWithTheAddressFieldFocusedEndsTheBrowserWell(SIGINT);
}

TEST(AppProcessTest, SIGHUPWithTheAddressFieldFocusedEndsTheBrowserAndRemovesItsPrivateFolder)
{
    expectASignalWithTheAddressFieldFocusedEndsTheBrowserWell(SIGHUP);
}

// A termination signal while the browser is still starting (its private folder made, GTK not yet
// up, no window) ends it as closing its window would: never by the signal's default action, which
// would leave the folder behind, and never lost, which would leave the browser running.
TEST(AppProcessTest, ASignalWhileTheBrowserStartsEndsItWellAndRemovesItsPrivateFolder)
{
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
        std::filesystem::path folder;
        ASSERT_TRUE(waitFor([&] {
            if (auto folders = launchFolders(); folders.size() == 1)
                folder = folders.front();
            return !folder.empty() || !browser.isRunning();
        }));
        ASSERT_TRUE(browser.isRunning()) << browser.output();
        ASSERT_EQ(::kill(browser.pid(), signal), 0);
        EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); }));
        expectEndedWell(browser);
        EXPECT_FALSE(std::filesystem::exists(folder)) << browser.output();
    }
}

TEST(AppProcessTest, TheFolderOfAKilledBrowserIsRemovedByTheNextLaunch)
{
    std::filesystem::path abandoned;
    std::vector<std::string> abandonedSockets;
    {
        PeerProcess killed(SORVANITE_APP_EXECUTABLE, {});
        abandoned = waitForLaunchFolder(killed);
        ASSERT_FALSE(abandoned.empty()) << killed.output();
        // The sockets of its D-Bus proxies (WebKit's sandbox proxies the session bus), once made.
        ASSERT_TRUE(waitFor([&] { return !(abandonedSockets = proxySockets()).empty() || !killed.isRunning(); }));
        ::kill(killed.pid(), SIGKILL);
        ASSERT_TRUE(waitFor([&] { return !killed.isRunning(); }));
    }
    ASSERT_TRUE(std::filesystem::exists(abandoned)) << "nothing ran that could remove it";
    // Its proxies follow it: nobody listens on their sockets any more.
    ASSERT_FALSE(abandonedSockets.empty());
    EXPECT_TRUE(waitFor([&] { return std::ranges::none_of(abandonedSockets, isListenedOn); }));

    PeerProcess next(SORVANITE_APP_EXECUTABLE, {});
    EXPECT_TRUE(waitFor([&] {
        auto folders = launchFolders();
        return (folders.size() == 1 && folders.front() != abandoned) || !next.isRunning();
    })) << next.output();
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(next.isRunning());
    auto left = proxySockets();
    for (const auto& socket : abandonedSockets)
        EXPECT_EQ(std::ranges::count(left, socket), 0) << socket << " stays";
}

// A launch killed after it made and marked its folder under the hidden name, before it renamed it.
TEST(AppProcessTest, TheHiddenFolderOfALaunchKilledWhileMakingItIsRemovedByTheNextLaunch)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    auto staging = std::filesystem::path(runtime) / ".sorvanite-Kq3x9Z";
    std::filesystem::create_directory(staging);
    std::filesystem::permissions(staging, std::filesystem::perms::owner_all);
    auto mark = staging / ".sorvanite-launch";
    std::ofstream(mark) << "4242\n";
    std::filesystem::permissions(mark, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    PeerProcess next(SORVANITE_APP_EXECUTABLE, {});
    auto folder = waitForLaunchFolder(next);
    ASSERT_FALSE(folder.empty()) << next.output();
    EXPECT_FALSE(std::filesystem::exists(staging));
}

TEST(AppProcessTest, ASecondLaunchHandsItsAddressToTheRunningBrowserAndEnds)
{
    PrivateSessionBus bus;
    LoopbackHttpServer server;
    server.route("/second", {200, "<!doctype html><title>Second</title><p>second", {{"Content-Type", "text/html"}}});
    PeerProcess first(SORVANITE_APP_EXECUTABLE, {});
    auto folder = waitForLaunchFolder(first);
    ASSERT_FALSE(folder.empty()) << first.output();

    struct {
        std::vector<std::string> arguments;
        std::optional<std::string> expectedTarget;
    } const cases[] = {
        {{server.baseURL() + "/second?utm_source=launch&keep=1"}, "/second?keep=1"},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        PeerProcess second(SORVANITE_APP_EXECUTABLE, c.arguments);
        EXPECT_TRUE(waitFor([&] { return !second.isRunning(); })) << "the second launch ends at once";
        if (c.expectedTarget) {
            EXPECT_TRUE(waitFor([&] {
                for (const auto& request : server.requests()) {
                    if (request.target == *c.expectedTarget)
                        return true;
                }
                return !first.isRunning();
            })) << "the running browser loads it as a typed address";
        }
        EXPECT_TRUE(first.isRunning()) << first.output();
        EXPECT_EQ(launchFolders(), std::vector<std::filesystem::path>{folder}) << "no second engine";
    }
    for (const auto& request : server.requests())
        EXPECT_EQ(request.target.find("utm_source"), std::string::npos) << request.target;
}

TEST(AppProcessTest, WithoutADisplayItSaysInOneLineHowToStartTheBrowserAndFails)
{
    PrivateSessionBus bus;
    ScopedEnvironmentVariable display("DISPLAY", std::nullopt);
    ScopedEnvironmentVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    QuietLeakStatistics quiet;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    struct {
        std::string name;
        std::optional<std::string> busAddress;
    } const cases[] = {
        {"no browser on the session bus", std::nullopt},
        {"no session bus", "unix:path=" + std::string(runtime) + "/no-bus-here"},
    };
    for (const auto& c : cases) {
        std::optional<ScopedEnvironmentVariable> busAddress;
        if (c.busAddress)
            busAddress.emplace("DBUS_SESSION_BUS_ADDRESS", *c.busAddress);
        PeerProcess browser(SORVANITE_APP_EXECUTABLE, {"http://127.0.0.1:9/never"});
        ASSERT_TRUE(waitFor([&] { return !browser.isRunning(); })) << c.name;
        EXPECT_EQ(browser.output(), std::string(sorvanite::DisplaylessLaunch::noDisplayLine) + "\n") << c.name;
        auto status = browser.waitStatus();
        ASSERT_TRUE(status) << c.name;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << c.name;
        EXPECT_TRUE(launchFolders().empty()) << c.name << ": no engine started";
    }
}

TEST(AppProcessTest, ASecondLaunchWithoutADisplayHandsItsAddressToTheRunningBrowser)
{
    PrivateSessionBus bus;
    LoopbackHttpServer server;
    server.route("/handed", {200, "<!doctype html><title>Handed</title><p>handed", {{"Content-Type", "text/html"}}});
    PeerProcess first(SORVANITE_APP_EXECUTABLE, {});
    auto folder = waitForLaunchFolder(first);
    ASSERT_FALSE(folder.empty()) << first.output();
    {
        ScopedEnvironmentVariable display("DISPLAY", std::nullopt);
        ScopedEnvironmentVariable wayland("WAYLAND_DISPLAY", std::nullopt);
        QuietLeakStatistics quiet;
        PeerProcess second(SORVANITE_APP_EXECUTABLE, {server.baseURL() + "/handed"});
        ASSERT_TRUE(waitFor([&] { return !second.isRunning(); }));
        EXPECT_EQ(second.output(), "");
        auto status = second.waitStatus();
        ASSERT_TRUE(status);
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    EXPECT_TRUE(waitFor([&] { return server.wasRequested("/handed") || !first.isRunning(); }));
    EXPECT_TRUE(server.wasRequested("/handed"));
    EXPECT_TRUE(first.isRunning()) << first.output();
    EXPECT_EQ(launchFolders(), std::vector<std::filesystem::path>{folder}) << "no second engine";
}

namespace {

// A home, XDG folders and a temporary folder of their own (each 0700), named in the environment
// that the browsers started meanwhile inherit. The names are short: WebKit's sandbox puts sockets
// into the runtime folder, and a socket's path has at most 107 bytes.
struct FreshUserFolders {
    TemporaryDirectory root;
    std::list<ScopedEnvironmentVariable> variables;

    FreshUserFolders()
    {
        const std::pair<const char*, const char*> folders[] = {
            {"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"}, {"XDG_DATA_HOME", "home/.local/share"},
            {"XDG_CACHE_HOME", "home/.cache"}, {"XDG_STATE_HOME", "home/.local/state"},
            {"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "tmp"},
        };
        for (const auto& [variable, folder] : folders) {
            std::filesystem::create_directories(root.path() / folder);
            std::filesystem::permissions(root.path() / folder, std::filesystem::perms::owner_all);
            variables.emplace_back(variable, (root.path() / folder).string());
        }
    }

    std::filesystem::path home() const { return root.path() / "home"; }
};

// Whether a process runs that was started with `entry` in its environment (the browser's web and
// network processes, sandboxed or not, inherit its home).
bool aProcessRunsWith(const std::string& entry)
{
    std::string wanted = entry + '\0';
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string text = processFileText(process.path() / "environ");
        if (text.starts_with(wanted) || text.find('\0' + wanted) != std::string::npos)
            return true;
    }
    return false;
}

// A page that leaves what a visit can: a cookie from the server and one from its script, local
// storage, and a WebGL drawing (shaders compiled by the GL driver); then it reports.
const char* kSessionPage = R"(<!doctype html><title>Visit</title><canvas id="c" width="64" height="64"></canvas>
<script>
localStorage.setItem("visit", "probe");
document.cookie = "script=probe; max-age=86400";
let webgl = "none";
try {
  const gl = document.getElementById("c").getContext("webgl");
  if (gl) {
    const shader = (kind, text) => { const s = gl.createShader(kind); gl.shaderSource(s, text); gl.compileShader(s); return s; };
    const program = gl.createProgram();
    gl.attachShader(program, shader(gl.VERTEX_SHADER, "attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }"));
    gl.attachShader(program, shader(gl.FRAGMENT_SHADER, "precision mediump float; void main() { gl_FragColor = vec4(0.1, 0.5, 0.9, 1.0); }"));
    gl.linkProgram(program);
    gl.useProgram(program);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, 0, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    webgl = gl.getProgramParameter(program, gl.LINK_STATUS) ? "drawn" : "unlinked";
  }
} catch (error) { webgl = "failed"; }
fetch("/done?webgl=" + webgl + "&storage=" + localStorage.getItem("visit"));
</script>)";

// How a session ends.
enum class Ending { windowClosed, terminated, killedThenStartedAndClosed };

std::string endingName(Ending ending)
{
    switch (ending) {
    case Ending::windowClosed: return "window closed";
    case Ending::terminated: return "SIGTERM";
    case Ending::killedThenStartedAndClosed: return "SIGKILL, then a start and a close";
    }
    return {};
}

// The browser ended of itself with status 0, not by a crash, an abort or a signal.
void expectEndedWell(const PeerProcess& browser)
{
    auto status = browser.waitStatus();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the browser ends well (wait status " << status.value_or(-1) << "): " << browser.output();
}

// Closes the browser's window as a window manager does, once the window is there.
void closeWindowOf(const PeerProcess& browser)
{
    EXPECT_TRUE(waitFor([&] { return askWindowsOfProcessToClose(browser.pid()) > 0 || !browser.isRunning(); }));
    EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); })) << "the window closes the browser";
    expectEndedWell(browser);
}

// What a session may leave, none of it the session's: WebKitGTK's own folder in the runtime folder
// (shared by every WebKitGTK program, left empty), the change flag of the system's settings store,
// and the system's GStreamer plugin registry (the same for every user of these plugins).
bool mayStay(const std::string& path)
{
    const std::string_view allowed[] = {
        "run/webkitgtk", "run/dconf", "run/dconf/user",
        "home/.cache", "home/.cache/gstreamer-1.0", "home/.cache/gstreamer-1.0/registry.x86_64.bin",
    };
    return std::ranges::find(allowed, path) != std::ranges::end(allowed);
}

// A session with a cookie, local storage and WebGL leaves nothing of itself in the home, runtime
// or temporary folder when it ends as `ending` says; what is made meanwhile is the user's alone.
void expectASessionLeavesNoFilesBehind(Ending ending)
{
    LoopbackHttpServer server;
    server.route("/visit", {200, kSessionPage, {{"Content-Type", "text/html"}, {"Set-Cookie", "visitor=probe; Max-Age=86400; Path=/"}}});
    server.route("/done", {204, "", {}});
    auto reports = [&server] {
        std::vector<std::string> targets;
        for (const auto& request : server.requests())
            if (request.target.starts_with("/done?"))
                targets.push_back(request.target);
        return targets;
    };
    // GL on, as on a desktop: the pages' WebGL and the window draw through Mesa.
    ScopedEnvironmentVariable toolkitGL("GDK_DEBUG", std::nullopt);
    ScopedEnvironmentVariable renderer("GSK_RENDERER", std::nullopt);
    ScopedEnvironmentVariable compositing("WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt);
    // Mesa's software renderer compiles shaders with LLVM, which registers their unwind tables
    // while it holds the unwinder's lock and allocates there; the leak checker's slow unwinder
    // (the display suites' setting) would then wait for that lock for ever. These browsers record
    // their allocations with the fast unwinder, the sanitizers' default, which cannot see past
    // GLib: the memory GLib keeps on purpose (the suppressions name it by its callers) would be
    // reported as a leak. So these browsers are not checked for leaks; the other launches here are.
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    ScopedEnvironmentVariable fastUnwinder(
        "LSAN_OPTIONS", std::string(leakOptions ? leakOptions : "") + ":fast_unwind_on_malloc=1:detect_leaks=0");
    SCOPED_TRACE(endingName(ending));
    FreshUserFolders folders;
    auto before = treeUnder(folders.root.path());
    // What the browsers printed, for a failure below: one that cannot remove its folder says so.
    std::string printed;
    {
        PeerProcess browser(SORVANITE_APP_EXECUTABLE, {server.baseURL() + "/visit"});
        ASSERT_TRUE(waitFor([&] { return !reports().empty() || !browser.isRunning(); })) << browser.output();
        ASSERT_TRUE(browser.isRunning()) << browser.output();
        EXPECT_EQ(reports().back(), "/done?webgl=drawn&storage=probe") << "the page ran, WebGL included";
        switch (ending) {
        case Ending::windowClosed:
            closeWindowOf(browser);
            break;
        case Ending::terminated:
            ASSERT_EQ(::kill(browser.pid(), SIGTERM), 0);
            EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); }));
            expectEndedWell(browser);
            break;
        case Ending::killedThenStartedAndClosed: {
            ASSERT_EQ(::kill(browser.pid(), SIGKILL), 0);
            EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); }));
            EXPECT_TRUE(waitFor([&] { return !aProcessRunsWith("HOME=" + folders.home().string()); }));
            std::set<std::string> left;
            for (const auto& [path, mode] : treeUnder(folders.root.path())) {
                if (!before.contains(path) && !mayStay(path))
                    left.insert(path);
            }
            auto abandoned = launchFolders();
            EXPECT_EQ(abandoned.size(), 1u) << "a killed browser leaves its private folder for the next start";
            EXPECT_FALSE(left.empty());
            PeerProcess next(SORVANITE_APP_EXECUTABLE, {});
            EXPECT_TRUE(waitFor([&] {
                return std::ranges::none_of(abandoned, [](const auto& folder) { return std::filesystem::exists(folder); })
                    || !next.isRunning();
            }));
            closeWindowOf(next);
            printed += next.output();
            break;
        }
        }
        printed = browser.output() + printed;
    }
    EXPECT_TRUE(waitFor([&] { return !aProcessRunsWith("HOME=" + folders.home().string()); }))
        << "the browser's web and network processes end with it";
    for (const auto& [path, mode] : treeUnder(folders.root.path())) {
        if (before.contains(path))
            continue;
        EXPECT_TRUE(mayStay(path)) << path << " stays; the browsers printed:\n" << printed;
        if (mayStay(path)) {
            EXPECT_EQ(mode & 077, 0) << path << " is the user's alone";
        }
    }
}

} // namespace

// Each ending in a test of its own: four launches with WebGL drawn by the software renderer take
// most of a test's time on a loaded machine.
TEST(AppProcessTest, ASessionEndedByClosingItsWindowLeavesNoFilesBehind)
{
    expectASessionLeavesNoFilesBehind(Ending::windowClosed);
}

TEST(AppProcessTest, ASessionEndedBySIGTERMLeavesNoFilesBehind)
{
    expectASessionLeavesNoFilesBehind(Ending::terminated);
}

TEST(AppProcessTest, ASessionKilledLeavesNoFilesBehindOnceTheBrowserStartsAgain)
{
    expectASessionLeavesNoFilesBehind(Ending::killedThenStartedAndClosed);
}

namespace {

// The sandbox records of `process` under the runtime folder ("webkit-<process>-<n>").
std::vector<std::string> sandboxRecordsOf(pid_t process)
{
    std::vector<std::string> records;
    std::error_code error;
    auto folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / ".flatpak";
    std::string prefix = "webkit-" + std::to_string(process) + "-";
    for (std::filesystem::directory_iterator entries(folder, error); !error && entries != std::filesystem::directory_iterator();
         entries.increment(error)) {
        if (auto name = entries->path().filename().string(); name.starts_with(prefix))
            records.push_back(name);
    }
    return records;
}

// What of `before` is new under the fresh folders' root and not allowed to stay.
std::set<std::string> leftUnder(const FreshUserFolders& folders, const std::map<std::string, int>& before)
{
    std::set<std::string> left;
    for (const auto& [path, mode] : treeUnder(folders.root.path())) {
        if (!before.contains(path) && !mayStay(path))
            left.insert(path);
    }
    return left;
}

// The number of an X server started with "-displayfd 1" once it printed it, else empty.
std::string displayNumberOf(const PeerProcess& server)
{
    std::istringstream lines(server.output());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos && !lines.eof())
            return line;
    }
    return {};
}

} // namespace

// The browser's display goes while it runs (its X server ends, as with a desktop that ends before
// its programs, a dropped forwarded display, or Ctrl+C under xvfb-run): it ends as closing its
// window does, with status 0, and leaves nothing of its launch (its private folder with the
// compiled tracker lists, its sandbox records, its web processes).
TEST(AppProcessTest, LosingItsDisplayEndsTheBrowserAsClosingItsWindowDoesAndLeavesNothing)
{
    FreshUserFolders folders;
    auto before = treeUnder(folders.root.path());
    PeerProcess server("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-nolisten",
                                "unix-abstract", "-noreset"});
    std::string number;
    ASSERT_TRUE(waitFor([&] { return !(number = displayNumberOf(server)).empty() || !server.isRunning(); }));
    ASSERT_FALSE(number.empty()) << server.output();
    ScopedEnvironmentVariable display("DISPLAY", ":" + number);
    std::string printed;
    {
        PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
        auto folder = waitForLaunchFolder(browser);
        ASSERT_FALSE(folder.empty()) << browser.output();
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(folder / "content-rules") || !browser.isRunning(); }));
        ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
        EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); }));
        expectEndedWell(browser);
        EXPECT_FALSE(std::filesystem::exists(folder)) << browser.output();
        EXPECT_EQ(sandboxRecordsOf(browser.pid()), std::vector<std::string>{});
        printed = browser.output();
    }
    EXPECT_EQ(printed.find("cannot remove"), std::string::npos) << printed;
    EXPECT_TRUE(waitFor([&] { return !aProcessRunsWith("HOME=" + folders.home().string()); }))
        << "the browser's web and network processes end with it";
    EXPECT_EQ(leftUnder(folders, before), std::set<std::string>{}) << printed;
}

// A termination signal at any point of the start-up ends the browser at once: no window shows
// after it, it ends with status 0, says nothing untrue, and leaves nothing of its launch.
TEST(AppProcessTest, ASignalAtAnyPointOfTheStartEndsTheBrowserAtOnceShowingNoWindowAndLeavingNothing)
{
    enum class Point { folderMade, displayOpened, engineWritesItsFiles };
    struct {
        const char* name;
        Point point;
        int signal;
    } const cases[] = {
        {"SIGTERM once the launch folder is made", Point::folderMade, SIGTERM},
        {"SIGINT once the browser opened its display", Point::displayOpened, SIGINT},
        {"SIGHUP once the engine writes into the launch folder", Point::engineWritesItsFiles, SIGHUP},
        {"SIGTERM once the engine writes into the launch folder", Point::engineWritesItsFiles, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshUserFolders folders;
        auto before = treeUnder(folders.root.path());
        TopLevelWindowWatch windows;
        ASSERT_TRUE(windows.isWatching());
        std::string printed;
        {
            PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
            std::filesystem::path folder;
            auto reached = [&] {
                if (folder.empty()) {
                    if (auto made = launchFolders(); made.size() == 1)
                        folder = made.front();
                }
                if (folder.empty())
                    return false;
                switch (c.point) {
                case Point::folderMade: return true;
                case Point::displayOpened: return windows.createdSinceMark() > 0;
                case Point::engineWritesItsFiles: return std::filesystem::exists(folder / "content-rules");
                }
                return false;
            };
            ASSERT_TRUE(waitFor([&] { return reached() || !browser.isRunning(); }));
            ASSERT_TRUE(browser.isRunning()) << browser.output();
            // What showed before the signal is not counted.
            windows.mark();
            ASSERT_EQ(::kill(browser.pid(), c.signal), 0);
            EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); }));
            expectEndedWell(browser);
            EXPECT_EQ(windows.mappedSinceMark(), 0) << "a window showed after the signal";
            EXPECT_FALSE(std::filesystem::exists(folder));
            EXPECT_EQ(sandboxRecordsOf(browser.pid()), std::vector<std::string>{});
            printed = browser.output();
        }
        EXPECT_EQ(printed.find("cannot remove"), std::string::npos) << printed;
        EXPECT_TRUE(waitFor([&] { return !aProcessRunsWith("HOME=" + folders.home().string()); }));
        EXPECT_EQ(leftUnder(folders, before), std::set<std::string>{}) << printed;
    }
}

// The display goes at points all through the browser's start, while GTK starts on it above all
// (before GTK's handler of a broken X connection gives way to the browser's): the browser ends as
// closing its window does, with status 0, one line saying that the display went, and nothing of
// its launch left. The display is a relay in front of an X server of the test's own that closes
// every connection after the browser sent so many chunks of requests.
TEST(AppProcessTest, LosingItsDisplayAtAnyPointOfTheStartEndsTheBrowserAsClosingItsWindowDoesAndLeavesNothing)
{
    PeerProcess server("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-nolisten",
                                "unix-abstract", "-noreset"});
    std::string number;
    ASSERT_TRUE(waitFor([&] { return !(number = displayNumberOf(server)).empty() || !server.isRunning(); }));
    ASSERT_FALSE(number.empty()) << server.output();
    QuietLeakStatistics quiet;
    // A start says some 300 chunks: the first few open the display and GTK starts on it up to about
    // the eightieth; the rest build the window and start the engine.
    for (int cutAt : {10, 20, 40, 65, 150}) {
        SCOPED_TRACE("the display goes at the browser's chunk " + std::to_string(cutAt));
        FreshUserFolders folders;
        auto before = treeUnder(folders.root.path());
        CuttableDisplay display(number, cutAt);
        ScopedEnvironmentVariable name("DISPLAY", display.name());
        std::string printed;
        {
            PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
            ASSERT_TRUE(waitFor([&] { return !browser.isRunning(); })) << browser.output();
            ASSERT_TRUE(display.cut()) << "the browser ended before the display went: " << browser.output();
            expectEndedWell(browser);
            printed = browser.output();
            std::istringstream lines(printed);
            int said = 0;
            for (std::string line; std::getline(lines, line);)
                said += line == sorvanite::DisplayLoss::lostLine ? 1 : 0;
            EXPECT_EQ(said, 1) << printed;
            EXPECT_EQ(printed.find("no display found"), std::string::npos) << printed;
            EXPECT_EQ(sandboxRecordsOf(browser.pid()), std::vector<std::string>{});
        }
        EXPECT_TRUE(launchFolders().empty()) << printed;
        EXPECT_TRUE(waitFor([&] { return !aProcessRunsWith("HOME=" + folders.home().string()); }));
        EXPECT_EQ(leftUnder(folders, before), std::set<std::string>{}) << printed;
    }
}

// `--help` and `--version` answer on standard output and an unknown option is refused on standard
// error; none of them opens a window or makes a launch folder.
TEST(AppProcessTest, HelpVersionAndAnUnknownOptionAreAnsweredWithoutStartingTheBrowser)
{
    using sorvanite::CommandLineAnswer;
    QuietLeakStatistics quiet;
    TopLevelWindowWatch windows;
    ASSERT_TRUE(windows.isWatching());
    struct {
        std::vector<std::string> arguments;
        const char* shown; // the stream read: the other one goes to /dev/null, or to /dev/full
        std::string expected;
        int status;
    } const cases[] = {
        {{"--help", "--", "http://127.0.0.1:9/"}, "standard output", CommandLineAnswer::usage(), 0},
        {{"--help"}, "standard error, output full", "sorvanite: cannot write to standard output: No space left on device\n", 1},
        {{"--version"}, "standard error, output full", "sorvanite: cannot write to standard output: No space left on device\n", 1},
        {{"--help"}, "standard output", CommandLineAnswer::usage(), 0},
        {{"-h"}, "standard output", CommandLineAnswer::usage(), 0},
        {{"http://127.0.0.1:9/", "--version"}, "standard output", CommandLineAnswer::versionLine() + "\n", 0},
        {{"--version"}, "standard error", "", 0},
        {{"--private"}, "standard error", "sorvanite: unknown option '--private'; see sorvanite --help\n", 2},
        {{"--private"}, "standard output", "", 2},
    };
    EXPECT_EQ(CommandLineAnswer::versionLine(), "sorvanite 0.1.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back() + " on " + c.shown);
        std::string shown = c.shown;
        std::string command = "exec \"$0\" \"$@\" "
            + std::string(shown == "standard output" ? "2>/dev/null" : shown == "standard error" ? ">/dev/null" : ">/dev/full");
        std::vector<std::string> arguments = {"-c", command, SORVANITE_APP_EXECUTABLE};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        PeerProcess launch("/bin/sh", arguments);
        ASSERT_TRUE(waitFor([&] { return !launch.isRunning(); }));
        auto status = launch.waitStatus();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << status.value_or(-1);
        EXPECT_EQ(launch.output(), c.expected);
        EXPECT_TRUE(launchFolders().empty());
    }
    EXPECT_EQ(windows.createdSinceMark(), 0);

    // "--" ends the options: what follows is the address, never an option to answer.
    struct {
        std::vector<const char*> arguments;
        std::optional<std::string> address;
    } const ended[] = {
        {{"sorvanite", "--", "--help"}, "--help"},
        {{"sorvanite", "--", "-private.example"}, "-private.example"},
        {{"sorvanite", "--", "http://127.0.0.1:9/", "--version"}, "http://127.0.0.1:9/"},
        {{"sorvanite", "--"}, std::nullopt},
    };
    for (const auto& c : ended) {
        SCOPED_TRACE(c.arguments.back());
        int count = static_cast<int>(c.arguments.size());
        EXPECT_EQ(CommandLineAnswer::answer(count, c.arguments.data(), stdout, stderr), std::nullopt);
        EXPECT_EQ(sorvanite::SorvaniteiOSApp::addressArgument(count, c.arguments.data()), c.address);
    }
}

namespace {

// A process as /proc shows it; its start time tells it from a later process that gets its id.
struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    std::string name; // the kernel's short name (comm)
    char state = '?';
    unsigned long long started = 0;
};

std::optional<ProcessEntry> readProcess(pid_t pid)
{
    std::string text = processFileText("/proc/" + std::to_string(pid) + "/stat");
    // "pid (name) state parent ...": the name may hold spaces and parentheses itself.
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessEntry entry;
    entry.pid = pid;
    entry.name = text.substr(open + 1, close - open - 1);
    std::istringstream fields(text.substr(close + 1));
    fields >> entry.state >> entry.parent;
    // The start time is the 22nd field; the state was the 3rd.
    std::string skipped;
    for (int field = 5; field < 22; ++field)
        fields >> skipped;
    fields >> entry.started;
    if (!fields)
        return std::nullopt;
    return entry;
}

// `root` and every process that descends from it, as they run now.
std::vector<ProcessEntry> processTree(pid_t root)
{
    std::vector<ProcessEntry> all;
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        std::string name = process.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (auto entry = readProcess(std::stoi(name)); entry && entry->state != 'Z')
            all.push_back(*entry);
    }
    std::vector<ProcessEntry> tree;
    std::set<pid_t> members{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& entry : all) {
            if ((entry.pid == root || members.contains(entry.parent)) && !members.contains(entry.pid)) {
                members.insert(entry.pid);
                grew = true;
            }
        }
    }
    for (const auto& entry : all) {
        if (members.contains(entry.pid))
            tree.push_back(entry);
    }
    return tree;
}

// Whether `process` still runs (an ended one that nobody reaped yet does not).
bool stillRuns(const ProcessEntry& process)
{
    auto now = readProcess(process.pid);
    return now && now->started == process.started && now->state != 'Z';
}

// Writes an executable shell script.
void writeProgram(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path) << "#!/bin/sh\n" << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// ./run.sh and the scripts it runs, copied into a folder of their own (the user's checkout), with
// `bin` for programs that stand in for the machine's.
struct Checkout {
    TemporaryDirectory root;

    Checkout()
    {
        std::filesystem::copy_file(std::filesystem::path(SORVANITE_SOURCE_DIR) / "run.sh", root.path() / "run.sh");
        std::filesystem::copy(std::filesystem::path(SORVANITE_SOURCE_DIR) / "scripts", root.path() / "scripts",
                              std::filesystem::copy_options::recursive);
        std::filesystem::create_directory(bin());
    }

    std::filesystem::path bin() const { return root.path() / "bin"; }
    std::filesystem::path runScript() const { return root.path() / "run.sh"; }
};

} // namespace

// ./run.sh where everything is installed and built (installing and building do nothing; the
// browser it would have built is the one built for the tests), on a machine without a session
// bus: every signal sent to the launch ends the browser as closing its window does, and nothing it
// started, the session bus it made above all, stays running. SIGKILL ends the browser at once; its
// bus still goes with it.
TEST(AppProcessTest, ASignalToRunShEndsTheBrowserAndTheSessionBusItMade)
{
    Checkout checkout;
    writeProgram(checkout.root.path() / "scripts/install-deps.sh", "exit 0\n");
    writeProgram(checkout.bin() / "cmake", "exit 0\n");
    std::filesystem::create_directories(checkout.root.path() / "build/app/src/app");
    std::filesystem::create_symlink(SORVANITE_APP_EXECUTABLE, checkout.root.path() / "build/app/src/app/sorvanite");
    ScopedEnvironmentVariable path("PATH", checkout.bin().string() + ":" + std::getenv("PATH"));
    ScopedEnvironmentVariable noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "bus"));

    struct {
        std::string name;
        int signal;
        bool toProcessGroup; // as a terminal's Ctrl+C reaches every process of its foreground job
        bool endsWell;
    } const cases[] = {
        {"SIGTERM (a supervisor, timeout)", SIGTERM, false, true},
        {"SIGINT", SIGINT, false, true},
        {"SIGHUP (a logout)", SIGHUP, false, true},
        {"Ctrl+C in the terminal", SIGINT, true, true},
        // Last: it leaves the private folder for the next start.
        {"SIGKILL", SIGKILL, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(launchFolders().empty());
        // A session of its own, as a job of a terminal's shell runs in a process group of its own.
        PeerProcess launch("setsid", {checkout.runScript().string()}, checkout.root.path());
        std::optional<ProcessEntry> browser;
        waitFor([&] {
            for (const auto& process : processTree(launch.pid())) {
                if (process.name == "sorvanite" && countWindowsOfProcess(process.pid) > 0)
                    browser = process;
            }
            return (browser && launchFolders().size() == 1) || !launch.isRunning();
        });
        ASSERT_TRUE(browser && launch.isRunning()) << launch.output();
        auto folder = launchFolders().front();
        auto started = processTree(launch.pid());
        EXPECT_EQ(std::ranges::count(started, std::string("dbus-daemon"), &ProcessEntry::name), 1)
            << "the browser runs on a session bus of its own";

        ASSERT_EQ(::kill(c.toProcessGroup ? -launch.pid() : launch.pid(), c.signal), 0);
        EXPECT_TRUE(waitFor([&] { return !launch.isRunning(); }));
        bool allEnded = waitFor([&] { return std::ranges::none_of(started, stillRuns); });
        for (const auto& process : started) {
            EXPECT_FALSE(stillRuns(process)) << process.name << " (" << process.pid << ") still runs";
            // What a failure left running goes now, by the id this launch gave it.
            if (!allEnded && stillRuns(process))
                ::kill(process.pid, SIGKILL);
        }
        if (c.endsWell) {
            expectEndedWell(launch);
            EXPECT_FALSE(std::filesystem::exists(folder)) << launch.output();
            EXPECT_EQ(proxySockets(), std::vector<std::string>{}) << "the sockets of its D-Bus proxies go with it";
        }
    }
}

// The README's `xvfb-run -a ./run.sh`, then Ctrl+C in the terminal: SIGINT reaches every process
// of the job, Xvfb's too, so the browser may lose its display before it acts on the signal. It
// ends well either way, and leaves nothing of its launch; nothing of the job stays running.
TEST(AppProcessTest, CtrlCToRunShUnderXvfbRunEndsTheBrowserWellAndLeavesNothing)
{
    if (!findProgram("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed";
    Checkout checkout;
    writeProgram(checkout.root.path() / "scripts/install-deps.sh", "exit 0\n");
    writeProgram(checkout.bin() / "cmake", "exit 0\n");
    std::filesystem::create_directories(checkout.root.path() / "build/app/src/app");
    std::filesystem::create_symlink(SORVANITE_APP_EXECUTABLE, checkout.root.path() / "build/app/src/app/sorvanite");
    ScopedEnvironmentVariable path("PATH", checkout.bin().string() + ":" + std::getenv("PATH"));
    ScopedEnvironmentVariable noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ASSERT_TRUE(launchFolders().empty());
    PeerProcess launch("setsid", {"xvfb-run", "-a", checkout.runScript().string()}, checkout.root.path());
    std::optional<ProcessEntry> browser;
    std::filesystem::path folder;
    waitFor([&] {
        for (const auto& process : processTree(launch.pid())) {
            if (process.name == "sorvanite")
                browser = process;
        }
        if (auto folders = launchFolders(); folders.size() == 1)
            folder = folders.front();
        return (browser && !folder.empty() && std::filesystem::exists(folder / "content-rules")) || !launch.isRunning();
    });
    ASSERT_TRUE(browser && launch.isRunning()) << launch.output();
    auto started = processTree(launch.pid());
    ASSERT_EQ(::kill(-launch.pid(), SIGINT), 0);
    bool allEnded = waitFor([&] { return std::ranges::none_of(started, stillRuns); });
    for (const auto& process : started) {
        EXPECT_FALSE(stillRuns(process)) << process.name << " (" << process.pid << ") still runs";
        if (!allEnded && stillRuns(process))
            ::kill(process.pid, SIGKILL);
    }
    EXPECT_TRUE(waitFor([&] { return !launch.isRunning(); }));
    EXPECT_FALSE(std::filesystem::exists(folder)) << launch.output();
    EXPECT_EQ(sandboxRecordsOf(browser->pid), std::vector<std::string>{});
    EXPECT_EQ(proxySockets(), std::vector<std::string>{}) << "the sockets of its D-Bus proxies go with it\n"
                                                          << launch.output();
    EXPECT_EQ(launch.output().find("cannot remove"), std::string::npos) << launch.output();
}

// ./run.sh on a machine without a display tells, before it installs or builds anything, how to
// start the browser there; that advice, run as printed, works also on a fresh machine that has no
// xvfb-run yet (its package manager stands in here: it "installs" what it is asked for).
TEST(AppProcessTest, RunShWithoutADisplayAdvisesACommandThatWorksAsPrinted)
{
    ScopedEnvironmentVariable display("DISPLAY", std::nullopt);
    ScopedEnvironmentVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    const std::set<std::string> xvfbPrograms = {"xvfb-run", "Xvfb", "xauth"};
    for (bool xvfbInstalled : {false, true}) {
        SCOPED_TRACE(xvfbInstalled ? "xvfb-run installed" : "a fresh machine without xvfb-run");
        Checkout checkout;
        auto bin = checkout.bin();
        auto packages = checkout.root.path() / "packages";
        auto started = checkout.root.path() / "xvfb-run.log";
        auto installs = checkout.root.path() / "apt-get.log";
        // The packages that bring xvfb-run: it notes where and how it was started.
        std::filesystem::create_directories(packages / "xvfb");
        std::filesystem::create_directories(packages / "xauth");
        writeProgram(packages / "xvfb/xvfb-run", "printf '%s %s\\n' \"$PWD\" \"$*\" >>'" + started.string() + "'\n");
        writeProgram(packages / "xauth/xauth", "");
        // The package manager installs a package's programs at once; dpkg knows a package as
        // installed while its programs are there.
        std::string packagePrograms = "'" + packages.string() + "'/\"$package\"/*";
        writeProgram(bin / "apt-get", "echo \"$*\" >>'" + installs.string() + "'\n"
                                      "case \" $* \" in *\" install \"*) for package; do for program in " + packagePrograms
                                          + "; do [ -e \"$program\" ] && cp \"$program\" '" + bin.string() + "'; done; done;; esac\n");
        writeProgram(bin / "dpkg-query", "for package; do :; done\n"
                                         "for program in " + packagePrograms + "; do\n"
                                         "  [ -e \"$program\" ] && [ ! -e '" + bin.string() + "'/\"${program##*/}\" ] && exit 1\n"
                                         "done\n"
                                         "printf 'install ok installed'\n");
        writeProgram(bin / "sudo", "exec \"$@\"\n");
        if (xvfbInstalled) {
            std::filesystem::copy_file(packages / "xvfb/xvfb-run", bin / "xvfb-run");
            std::filesystem::copy_file(packages / "xauth/xauth", bin / "xauth");
        }
        // Every other program of this machine, as it is.
        const char* machinePath = std::getenv("PATH");
        std::stringstream folders(machinePath ? machinePath : "/usr/bin:/bin");
        for (std::string folder; std::getline(folders, folder, ':');) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                auto name = entry.path().filename();
                if (!xvfbPrograms.contains(name.string()) && !std::filesystem::exists(bin / name)
                    && ::access(entry.path().c_str(), X_OK) == 0)
                    std::filesystem::create_symlink(entry.path(), bin / name);
            }
        }
        ScopedEnvironmentVariable path("PATH", bin.string());

        PeerProcess launch(checkout.runScript().string(), {}, checkout.root.path());
        ASSERT_TRUE(waitFor([&] { return !launch.isRunning(); }));
        auto status = launch.waitStatus();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
        std::string said = launch.output();
        const std::string_view lead = "on a machine without a display: ";
        auto at = said.find(lead);
        ASSERT_NE(at, std::string::npos) << said;
        EXPECT_TRUE(said.starts_with("run.sh: no display found")) << said;
        EXPECT_EQ(std::ranges::count(said, '\n'), 1) << "one line: " << said;
        std::string advice = said.substr(at + lead.size(), said.find('\n', at) - at - lead.size());
        EXPECT_FALSE(std::filesystem::exists(installs)) << "nothing installed before the advice";

        PeerProcess followed("/bin/sh", {"-c", advice}, checkout.root.path());
        ASSERT_TRUE(waitFor([&] { return !followed.isRunning(); }));
        status = followed.waitStatus();
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << advice << ":\n" << followed.output();
        std::ifstream startedLog(started);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(startedLog), {}),
                  checkout.root.path().string() + " -a ./run.sh\n")
            << advice << ":\n" << followed.output();
        if (!xvfbInstalled) {
            std::ifstream installLog(installs);
            std::string asked((std::istreambuf_iterator<char>(installLog)), {});
            EXPECT_NE(asked.find(" xvfb xauth\n"), std::string::npos) << asked;
        }
    }
}
