// A launch that must end at once hands itself over to its ender, in the same process: the ender ends
// the sandbox processes the launch started, waits for them, and removes what the launch leaves.
#include "base/PrivateTemporaryFolder.h"
#include "ending/LaunchEnd.h"
#include "ending/LaunchSweep.h"
#include "ending/ProcessFacts.h"
#include "ending/SandboxProcesses.h"

#include "support/FileInspection.h"
#include "support/TemporaryDirectory.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sorvanite;
using test::namesIn;

namespace {

// A limit for a hung process only: SIGKILL ends one at once.
constexpr std::chrono::seconds kHangLimit{60};

timespec fileClockNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

// The clock that stamps files once it has passed the stamp of `file` (the kernel may stamp a file
// finer than that clock reads, a moment ahead of it).
timespec fileClockAfter(const std::filesystem::path& file)
{
    struct stat info {};
    ::stat(file.c_str(), &info);
    for (;;) {
        timespec now = fileClockNow();
        if (now.tv_sec > info.st_ctim.tv_sec || (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec))
            return now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The files a launch leaves, as WebKit and the launch make them, under a runtime folder of the
// test's own.
struct LaunchLeftovers {
    test::TemporaryDirectory runtime;
    std::filesystem::path records = runtime.path() / ".flatpak";
    std::filesystem::path sockets = runtime.path() / "webkitgtk";
    std::filesystem::path folder = runtime.path() / "sorvanite-Ab3dE6";
    // A program that stands for bwrap: the kernel names a process after the file it runs.
    std::filesystem::path bwrap = runtime.path() / "bin/bwrap";
    // What the stand-in waits on: a named pipe nobody writes, so it waits with no child of its own.
    std::filesystem::path never = runtime.path() / "never";

    LaunchLeftovers()
    {
        std::filesystem::create_directories(sockets);
        std::filesystem::create_directories(folder / "downloads");
        std::ofstream(folder / PrivateTemporaryFolder::launchMarkName) << "1";
        std::ofstream(folder / "downloads/page.html") << "<p>";
        std::filesystem::create_directories(bwrap.parent_path());
        std::filesystem::create_symlink("/bin/sh", bwrap);
        ::mkfifo(never.c_str(), 0600);
    }

    void makeRecordOf(pid_t process, int counter) const
    {
        auto record = records / ("webkit-" + std::to_string(process) + "-" + std::to_string(counter));
        std::filesystem::create_directories(record);
        std::ofstream(record / "bwrapinfo.json") << R"({"child-pid": 2})";
    }

    // Starts a stand-in for a bwrap that runs `program`; in the calling process.
    pid_t startBwrap(const std::string& program) const
    {
        pid_t process = ::fork();
        if (process == 0) {
            std::string wait = "read line < '" + never.string() + "'";
            ::execl(bwrap.c_str(), "bwrap", "-c", wait.c_str(), "--", program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return process;
    }

    LaunchEnd end(timespec began) const { return LaunchEnd{folder, records, sockets, began}; }
};

bool waitUntilEnded(pid_t process)
{
    auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!ProcessFacts::hasEnded(process)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Waits until `process` runs the program it was started for (the kernel names it then).
bool waitUntilNamed(pid_t process, const std::string& name)
{
    auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (ProcessFacts::nameOf(process) != name) {
        if (std::chrono::steady_clock::now() >= deadline || ProcessFacts::hasEnded(process))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(LaunchEnd, ItsArgumentsHandOverTheEndAndNothingElseIsOne)
{
    LaunchEnd end{"/run/user/1/sorvanite-Ab3dE6", "/run/user/1/.flatpak", "/run/user/1/webkitgtk", {1700000000, 123456789}};
    std::vector<std::string> arguments = end.arguments();
    std::vector<const char*> argv = {"sorvanite-launch-end"};
    for (const auto& argument : arguments)
        argv.push_back(argument.c_str());
    auto handed = LaunchEnd::fromArguments(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->launchFolder, end.launchFolder);
    EXPECT_EQ(handed->sandboxRecords, end.sandboxRecords);
    EXPECT_EQ(handed->proxySockets, end.proxySockets);
    EXPECT_EQ(handed->began.tv_sec, end.began.tv_sec);
    EXPECT_EQ(handed->began.tv_nsec, end.began.tv_nsec);

    const std::vector<std::vector<const char*>> refused = {
        {"sorvanite-launch-end"},
        {"sorvanite-launch-end", "/tmp/x", "/tmp/y", "/tmp/z", "1", "2", "3"},
        {"sorvanite-launch-end", argv[1], argv[2], argv[3], argv[4], "-1", "0"},
        {"sorvanite-launch-end", argv[1], argv[2], argv[3], argv[4], "1", "1000000000"},
        {"sorvanite-launch-end", argv[1], argv[2], argv[3], argv[4], "1x", "0"},
    };
    for (const auto& other : refused)
        EXPECT_FALSE(LaunchEnd::fromArguments(static_cast<int>(other.size()), other.data())) << other.size();
}

// The files WebKit takes for its proxies' names before they bind them go with the launch that made
// them; one made before it began, or holding something, is not such a file.
TEST(LaunchSweep, RemovesTheProxyFilesMadeSinceTheLaunchBeganThatNoProxyBound)
{
    LaunchLeftovers leftovers;
    std::ofstream(leftovers.sockets / "bus-proxy-Old111") << "";
    timespec began = fileClockAfter(leftovers.sockets / "bus-proxy-Old111");
    std::ofstream(leftovers.sockets / "bus-proxy-New222") << "";
    std::ofstream(leftovers.sockets / "a11y-proxy-New333") << "";
    std::ofstream(leftovers.sockets / "bus-proxy-Full44") << "not WebKit's";
    std::ofstream(leftovers.sockets / "other-file") << "";
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);

    EXPECT_EQ(LaunchSweep::removeProxySocketsOf(gone, leftovers.sockets), 0) << "without a beginning, no file is the launch's";
    EXPECT_EQ(LaunchSweep::removeProxySocketsOf(gone, leftovers.sockets, began), 2);
    EXPECT_EQ(namesIn(leftovers.sockets), (std::vector<std::string>{"bus-proxy-Full44", "bus-proxy-Old111", "other-file"}));
}

// The launch's sandbox launchers go, and so does one a Ctrl+C left to a reaper in its process
// group; a bwrap that runs a program of the user's is not the launch's and stays.
TEST(SandboxProcesses, EndsTheLaunchersOfTheLaunchAndWaitsForThem)
{
    LaunchLeftovers leftovers;
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    pid_t launch = ::fork();
    if (launch == 0) {
        ::setpgid(0, 0);
        pid_t launchers[3] = {leftovers.startBwrap("/usr/bin/xdg-dbus-proxy"),
                              leftovers.startBwrap("/usr/lib/webkitgtk-6.0/WebKitWebProcess"),
                              leftovers.startBwrap("/usr/bin/a-users-program")};
        int pipeToOrphan[2];
        (void)!::pipe(pipeToOrphan);
        if (::fork() == 0) {
            pid_t orphan = leftovers.startBwrap("/usr/bin/xdg-dbus-proxy");
            (void)!::write(pipeToOrphan[1], &orphan, sizeof orphan);
            ::_exit(0);
        }
        pid_t orphan = 0;
        (void)!::read(pipeToOrphan[0], &orphan, sizeof orphan);
        pid_t all[4] = {launchers[0], launchers[1], launchers[2], orphan};
        (void)!::write(said[1], all, sizeof all);
        for (pid_t process : all)
            waitUntilNamed(process, "bwrap");
        // Every launcher of the launch has ended once this returns.
        int left = SandboxProcesses::endThoseOf(::getpid(), kHangLimit);
        bool ended = ProcessFacts::hasEnded(launchers[0]) && ProcessFacts::hasEnded(launchers[1])
            && ProcessFacts::hasEnded(orphan) && !ProcessFacts::hasEnded(launchers[2]);
        ::_exit(left == 0 && ended ? 0 : 1);
    }
    ASSERT_GT(launch, 0);
    ::close(said[1]);
    pid_t all[4] = {};
    ASSERT_EQ(::read(said[0], all, sizeof all), static_cast<ssize_t>(sizeof all));
    ::close(said[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(launch, &status, 0), launch);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(ProcessFacts::hasEnded(all[2])) << "the user's program runs on";
    ::kill(all[2], SIGKILL);
    for (pid_t process : all)
        EXPECT_TRUE(waitUntilEnded(process)) << process;
}

// The ender, as the launch's process image: the launch's sandbox is gone before its records and
// proxy files are swept, and its private folder goes too; the process exits with status 0.
TEST(LaunchEnd, EndsTheSandboxThenRemovesWhatTheLaunchLeaves)
{
    LaunchLeftovers leftovers;
    timespec began = fileClockNow();
    int said[2];
    ASSERT_EQ(::pipe(said), 0);
    pid_t launch = ::fork();
    if (launch == 0) {
        ::setpgid(0, 0);
        pid_t launcher = leftovers.startBwrap("/usr/bin/xdg-dbus-proxy");
        (void)!::write(said[1], &launcher, sizeof launcher);
        leftovers.makeRecordOf(::getpid(), 4);
        leftovers.makeRecordOf(::getpid(), 12);
        std::ofstream(leftovers.sockets / "bus-proxy-MJ9D03") << "";
        std::ofstream(leftovers.sockets / "a11y-proxy-L5TF03") << "";
        waitUntilNamed(launcher, "bwrap");
        ::_exit(leftovers.end(began).run());
    }
    ASSERT_GT(launch, 0);
    ::close(said[1]);
    pid_t launcher = 0;
    ASSERT_EQ(::read(said[0], &launcher, sizeof launcher), static_cast<ssize_t>(sizeof launcher));
    ::close(said[0]);
    leftovers.makeRecordOf(launch + 100000, 1);
    int status = -1;
    ASSERT_EQ(::waitpid(launch, &status, 0), launch);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ProcessFacts::hasEnded(launcher));
    EXPECT_EQ(namesIn(leftovers.records), std::vector<std::string>{"webkit-" + std::to_string(launch + 100000) + "-1"});
    EXPECT_TRUE(namesIn(leftovers.sockets).empty());
    EXPECT_FALSE(std::filesystem::exists(leftovers.folder));
}

} // namespace
