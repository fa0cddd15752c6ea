#include "support/PeerProcess.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "support/TestPaths.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>

namespace sorvanite {
namespace {

using namespace std::chrono_literals;

// Set in the child run of the helper test: the file it writes its helper's process id to.
constexpr const char* kHelperPidFile = "SORVANITE_TEST_HELPER_PID_FILE";

struct ProcessStatus {
    std::string name;
    char state = '?';
    pid_t parent = 0;
};

// /proc/<pid>/stat: "pid (name) state ppid ...", the name in parentheses possibly holding spaces.
std::optional<ProcessStatus> processStatus(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessStatus status;
    status.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    rest >> status.state >> status.parent;
    return status;
}

// Gone, or a zombie that nobody reaped yet: it runs no more.
bool hasEnded(pid_t pid)
{
    auto status = processStatus(pid);
    return !status || status->state == 'Z' || status->state == 'X';
}

// Waits until `pid` has ended; false when it still runs after a generous while (the bound only
// keeps a failing run from hanging).
bool waitUntilEnded(pid_t pid)
{
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!hasEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::optional<pid_t> childNamed(pid_t parent, std::string_view name)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string folder = entry.path().filename().string();
        if (folder.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::stoi(folder);
        auto status = processStatus(pid);
        if (status && status->parent == parent && status->name == name && !hasEnded(pid))
            return pid;
    }
    return std::nullopt;
}

// A test that needs a program the machine lacks fails and names it, instead of failing on some
// later, unexplained result.
TEST(TestPrograms, AMissingProgramIsNamed)
{
    for (const char* program : {"sorvanite-no-such-program", "/usr/bin/sorvanite-no-such-program"}) {
        try {
            test::runProcess({program, "--version"});
            ADD_FAILURE() << "started " << program;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("cannot start ") + program), std::string::npos)
                << error.what();
        }
        EXPECT_THROW(test::PeerProcess(program, {}), std::runtime_error);
    }
    EXPECT_EQ(test::runProcess({"sh", "-c", "echo started; exit 3"}).exitCode, 3);
}

TEST(TestPrograms, AHelperThatCannotRunIsNamed)
{
    test::TemporaryDirectory folder;
    try {
        test::PeerProcess helper("sh", {"-c", "exit 0"}, folder.path() / "missing");
        ADD_FAILURE() << "started in a missing folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot start sh: "), std::string::npos) << error.what();
    }
    test::PeerProcess helper("sh", {"-c", "pwd; exec cat"}, folder.path());
    EXPECT_TRUE(helper.waitForOutput(folder.path().string() + "\n", 30s)) << helper.output();
}

// A test process that ends without running a single destructor (here SIGKILL; a crash or a
// timeout alike) leaves no helper behind.
TEST(TestPrograms, AHelperEndsWithTheTestThatStartedItHoweverItEnds)
{
    if (const char* pidFile = std::getenv(kHelperPidFile)) {
        test::PeerProcess helper("sleep", {"600"});
        std::ofstream(pidFile) << helper.pid() << "\n";
        ::kill(::getpid(), SIGKILL);
    }
    test::TemporaryDirectory folder;
    auto pidFile = folder.path() / "helper.pid";
    const testing::TestInfo* current = testing::UnitTest::GetInstance()->current_test_info();
    auto run = test::runProcess(
        {"/proc/self/exe", std::string("--gtest_filter=") + current->test_suite_name() + "." + current->name()},
        {{kHelperPidFile, pidFile.string()}});
    EXPECT_EQ(run.exitCode, -1) << run.output;
    pid_t helper = 0;
    std::ifstream(pidFile) >> helper;
    ASSERT_GT(helper, 0) << run.output;
    bool ended = waitUntilEnded(helper);
    if (!ended)
        ::kill(helper, SIGKILL);
    EXPECT_TRUE(ended) << "the helper " << helper << " outlived its test";
}

// The display script's Xvfb ends with the script, even when the script is killed before it can
// clean up.
TEST(TestPrograms, TheDisplayOfAKilledTestEndsWithIt)
{
    auto script = test::testSourceDirectory().parent_path() / "scripts" / "with-display.sh";
    // The command stands for a test: it reports its home and waits until its input closes.
    test::PeerProcess wrapped("bash", {script.string(), "sh", "-c", "echo \"home $HOME\"; cat >/dev/null"});
    auto log = wrapped.waitForOutput("home ", 60s);
    ASSERT_TRUE(log) << wrapped.output();
    auto xvfb = childNamed(wrapped.pid(), "Xvfb");
    ASSERT_TRUE(xvfb) << wrapped.output();

    ::kill(wrapped.pid(), SIGKILL);
    bool ended = waitUntilEnded(*xvfb);
    if (!ended)
        ::kill(*xvfb, SIGKILL);
    EXPECT_TRUE(ended) << "Xvfb " << *xvfb << " outlived the display script";

    // A killed script cannot remove its scratch folder (the home's parent).
    auto begin = log->find("home ") + 5;
    std::filesystem::path home = log->substr(begin, log->find('\n', begin) - begin);
    if (home.parent_path().filename().string().starts_with("sorvanite-display."))
        std::filesystem::remove_all(home.parent_path());
}

} // namespace
} // namespace sorvanite
