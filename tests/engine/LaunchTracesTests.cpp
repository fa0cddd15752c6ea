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
#include <sys/stat.h>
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
