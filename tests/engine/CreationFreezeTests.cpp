#include "engine/CreationFreeze.h"

#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace sorvanite;

namespace {

// The system call `thread` of this process waits in now; -1 while it runs or cannot be read.
long waitingCallOf(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long call = -1;
    return file >> call ? call : -1;
}

#ifdef SYS_pause
constexpr long kPause = SYS_pause;
#else
constexpr long kPause = SYS_ppoll;
#endif

// What a frozen process does, in a child of the test's (the freeze lasts until its process
// ends): the status it ends with tells the first thing that went otherwise.
[[noreturn]] void freezeAndTry(const std::filesystem::path& folder)
{
    std::atomic<pid_t> otherThread = 0;
    std::atomic<bool> otherTries = false;
    std::thread other([&] {
        otherThread = ::gettid();
        while (!otherTries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Held here for good: it neither makes the file nor returns.
        ::open((folder / "other").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ::_exit(10);
    });
    other.detach();
    if (!CreationFreeze::freeze())
        ::_exit(77);
    // The freezing thread's own tries fail, and it goes on.
    if (::open((folder / "own").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600) != -1 || errno != EPERM)
        ::_exit(2);
    if (::mkdir((folder / "own-folder").c_str(), 0700) != -1 || errno != EPERM)
        ::_exit(3);
    if (::symlink("own", (folder / "own-link").c_str()) != -1 || errno != EPERM)
        ::_exit(4);
    if (pid_t child = ::fork(); child != -1 || errno != EAGAIN) {
        if (child == 0)
            ::_exit(0);
        ::_exit(5);
    }
    // Reading and removing still work, and so does a new thread.
    int kept = ::open((folder / "kept").c_str(), O_RDONLY | O_CLOEXEC);
    if (kept < 0 || ::unlink((folder / "removable").c_str()) != 0)
        ::_exit(6);
    std::thread([] {}).join();
    otherTries = true;
    // Another thread that tries waits where it tried.
    for (int tries = 0; waitingCallOf(otherThread) != kPause; ++tries) {
        if (tries > 600'000)
            ::_exit(7);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    struct stat info {};
    if (::lstat((folder / "other").c_str(), &info) == 0)
        ::_exit(8);
    ::_exit(0);
}

} // namespace

TEST(CreationFreeze, NoThreadMakesANameOrAProcessOnceTheProcessIsFrozen)
{
    test::TemporaryDirectory folder;
    std::ofstream(folder.path() / "kept") << "kept";
    std::ofstream(folder.path() / "removable") << "removable";
    pid_t child = ::fork();
    if (child == 0)
        freezeAndTry(folder.path());
    ASSERT_GT(child, 0);
    int status = test::waitForChild(child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "this system allows no system call filter";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that went otherwise";
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "removable"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "own"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "other"));
}
