#include "engine/ProcessFacts.h"
#include "engine/SandboxLaunchers.h"

#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sorvanite;

namespace {

void writeScript(const std::filesystem::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Starts `arguments` as a child of the test's process.
pid_t start(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        test::endWithParent(parent);
        // What runs under it never holds the test's output open.
        int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nothing < 0 || ::dup2(nothing, STDOUT_FILENO) < 0 || ::dup2(nothing, STDERR_FILENO) < 0)
            ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// The processes under `process`, at every depth.
std::vector<pid_t> descendantsOf(pid_t process)
{
    std::vector<pid_t> found = ProcessFacts::childrenOf(process);
    for (std::size_t at = 0; at < found.size(); ++at) {
        for (pid_t child : ProcessFacts::childrenOf(found[at]))
            found.push_back(child);
    }
    return found;
}

// Waits until `process` has `count` processes under it.
bool waitForDescendants(pid_t process, std::size_t count)
{
    for (int tries = 0; tries < 120'000; ++tries) {
        if (descendantsOf(process).size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The test's children, each ended with everything under it when the test ends, however it ends.
struct Children {
    std::vector<pid_t> started;
    ~Children()
    {
        for (pid_t child : started) {
            for (pid_t process : descendantsOf(child))
                ::kill(process, SIGKILL);
            ::kill(child, SIGKILL);
            test::waitForChild(child);
        }
    }
};

} // namespace

// A sandbox WebKit launched is its "bwrap" child, a second bwrap under it, and what that runs (a
// D-Bus proxy, which runs nothing of its own but stands here for any depth): all of it ends, and
// nothing is left running; so does a launcher that has not become bwrap yet. A bwrap child that
// the process had before, and a bwrap of a program the browser started, are not the browser's.
TEST(SandboxLaunchers, EndsEverySandboxTheProcessLaunchedAndNothingElse)
{
    test::TemporaryDirectory folder;
    auto bwrap = folder.path() / "bwrap";
    auto proxy = folder.path() / "xdg-dbus-proxy";
    writeScript(bwrap, "\"$@\" &\nwait\n");
    writeScript(proxy, "sleep 1000 &\nwait\n");

    Children children;
    pid_t before = start({bwrap.string(), "/bin/sleep", "1000"});
    ASSERT_GT(before, 0);
    children.started.push_back(before);
    ASSERT_TRUE(waitForDescendants(before, 1));
    SandboxLaunchers launchers;
    pid_t sandbox = start({bwrap.string(), bwrap.string(), proxy.string()});
    pid_t program = start({"/bin/sh", "-c", "\"$0\" /bin/sleep 1000 & wait", bwrap.string()});
    children.started.push_back(program);
    // A launcher on its way: a copy of the process that runs no other program yet.
    pid_t parent = ::getpid();
    pid_t copy = ::fork();
    if (copy == 0) {
        test::endWithParent(parent);
        for (;;)
            ::pause();
    }
    ASSERT_GT(copy, 0);
    ASSERT_GT(sandbox, 0);
    ASSERT_GT(program, 0);
    ASSERT_TRUE(waitForDescendants(sandbox, 3)) << "the second bwrap, the proxy and what it runs";
    ASSERT_TRUE(waitForDescendants(program, 2));
    auto sandboxProcesses = descendantsOf(sandbox);

    auto ended = launchers.endAll(std::chrono::seconds(60));
    EXPECT_EQ(ended.processes, 5);
    EXPECT_EQ(ended.stillRunning, 0);
    int status = test::waitForChild(sandbox);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    status = test::waitForChild(copy);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    for (pid_t process : sandboxProcesses)
        EXPECT_TRUE(ProcessFacts::hasEnded(process)) << process;
    EXPECT_FALSE(ProcessFacts::hasEnded(before));
    EXPECT_EQ(descendantsOf(program).size(), 2u) << "a program's own bwrap is not the browser's";
}
