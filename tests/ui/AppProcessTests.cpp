// The browser as its user starts it: the real executable, in a process of its own, on the test's
// display and temporary home. Its start-up report (written to standard output here) says when the
// start page was drawn and when an address given on the command line committed; it then quits.
#include "support/LoopbackHttpServer.h"
#include "support/PeerProcess.h"
#include "support/ScopedEnvironmentVariable.h"
#include "views/DisplaylessLaunch.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

using namespace sorvanite::test;
using namespace std::chrono_literals;

namespace {

// A limit for a hung browser only; a healthy one reports in a few seconds.
constexpr auto kStartupLimit = 120s;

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

// A running browser's private folder, once its engine has made it.
std::filesystem::path waitForLaunchFolder(const PeerProcess& browser)
{
    std::filesystem::path folder;
    waitFor([&] {
        auto folders = launchFolders();
        if (folders.size() == 1)
            folder = folders.front();
        return !folder.empty() || !browser.isRunning();
    });
    return folder;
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

TEST(AppProcessTest, TerminationSignalsEndTheBrowserAndRemoveItsPrivateFolder)
{
    ASSERT_TRUE(launchFolders().empty());
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
        auto folder = waitForLaunchFolder(browser);
        ASSERT_FALSE(folder.empty()) << browser.output();
        std::ofstream(folder / "sorvanite-tls-audit.json") << "{}";
        ASSERT_EQ(::kill(browser.pid(), signal), 0);
        EXPECT_TRUE(waitFor([&] { return !browser.isRunning(); })) << strsignal(signal);
        EXPECT_FALSE(std::filesystem::exists(folder)) << strsignal(signal) << "\n" << browser.output();
    }
}

TEST(AppProcessTest, TheFolderOfAKilledBrowserIsRemovedByTheNextLaunch)
{
    std::filesystem::path abandoned;
    {
        PeerProcess killed(SORVANITE_APP_EXECUTABLE, {});
        abandoned = waitForLaunchFolder(killed);
        ASSERT_FALSE(abandoned.empty()) << killed.output();
        ::kill(killed.pid(), SIGKILL);
        ASSERT_TRUE(waitFor([&] { return !killed.isRunning(); }));
    }
    ASSERT_TRUE(std::filesystem::exists(abandoned)) << "nothing ran that could remove it";

    PeerProcess next(SORVANITE_APP_EXECUTABLE, {});
    EXPECT_TRUE(waitFor([&] {
        auto folders = launchFolders();
        return (folders.size() == 1 && folders.front() != abandoned) || !next.isRunning();
    })) << next.output();
    EXPECT_FALSE(std::filesystem::exists(abandoned));
    EXPECT_TRUE(next.isRunning());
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
