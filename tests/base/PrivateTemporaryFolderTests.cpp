#include "base/PrivateTemporaryFolder.h"

#include "support/FileInspection.h"
#include "support/ScopedEnvironmentVariable.h"
#include "ScopedUmask.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvanite {
namespace {

using test::modeOf;
using test::namesIn;

std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

PrivateTemporaryFolder createIn(const std::filesystem::path& parent)
{
    auto created = PrivateTemporaryFolder::createIn(parent);
    if (!created)
        throw std::runtime_error(created.error());
    return std::move(*created);
}

TEST(PrivateTemporaryFolder, IsCreatedPrivateUnderItsParent)
{
    test::TemporaryDirectory parent;
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        test::ScopedUmask umask(mask);
        auto folder = createIn(parent.path());
        EXPECT_EQ(folder.path().parent_path(), parent.path());
        auto name = folder.path().filename().string();
        EXPECT_TRUE(name.starts_with("sorvanite-")) << name;
        EXPECT_EQ(name.size(), std::string_view("sorvanite-XXXXXX").size()) << name;
        EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
        EXPECT_EQ(modeOf(folder.path()), 0700);
        EXPECT_TRUE(namesIn(folder.path()).empty());
    }
}

TEST(PrivateTemporaryFolder, EachFolderIsNew)
{
    test::TemporaryDirectory parent;
    auto first = createIn(parent.path());
    auto second = createIn(parent.path());
    EXPECT_NE(first.path(), second.path());
}

TEST(PrivateTemporaryFolder, CreateInAMissingParentFails)
{
    test::TemporaryDirectory parent;
    auto created = PrivateTemporaryFolder::createIn(parent.path() / "missing");
    ASSERT_FALSE(created.has_value());
    EXPECT_NE(created.error().find((parent.path() / "missing").string()), std::string::npos) << created.error();
}

TEST(PrivateTemporaryFolder, WriteFileCreatesPrivateFilesAndReplacesThem)
{
    test::TemporaryDirectory parent;
    test::ScopedUmask umask(0);
    auto folder = createIn(parent.path());

    auto path = folder.writeFile("export.json", asBytes("{}"));
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, folder.path() / "export.json");
    EXPECT_EQ(contentsOf(*path), "{}");
    EXPECT_EQ(modeOf(*path), 0600);

    auto replaced = folder.writeFile("export.json", asBytes(std::string_view("new\0bytes", 9)));
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_EQ(contentsOf(*replaced), std::string("new\0bytes", 9));
    EXPECT_EQ(modeOf(*replaced), 0600);

    for (const char* name : {".hidden", "with space.txt", "\xc3\xbc.txt", "..."}) {
        auto written = folder.writeFile(name, {});
        ASSERT_TRUE(written.has_value()) << name << ": " << written.error();
        EXPECT_EQ(contentsOf(*written), "");
    }
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{"...", ".hidden", "export.json", "with space.txt", "\xc3\xbc.txt"}));
}

TEST(PrivateTemporaryFolder, RefusesNamesThatAreNotOneComponent)
{
    test::TemporaryDirectory parent;
    auto folder = createIn(parent.path());
    const std::string refused[] = {"", ".", "..", "a/b", "/etc/passwd", "../escape", "a/", std::string("a\0b", 3)};
    for (const auto& name : refused) {
        EXPECT_FALSE(PrivateTemporaryFolder::isValidFileName(name)) << testing::PrintToString(name);
        EXPECT_FALSE(folder.writeFile(name, asBytes("x")).has_value()) << testing::PrintToString(name);
    }
    EXPECT_TRUE(namesIn(folder.path()).empty());
    EXPECT_EQ(namesIn(parent.path()), std::vector<std::string>{folder.path().filename().string()});
}

TEST(PrivateTemporaryFolder, DestructionRemovesTheFolderAndEverythingInIt)
{
    test::TemporaryDirectory parent;
    std::filesystem::path path;
    {
        auto folder = createIn(parent.path());
        path = folder.path();
        ASSERT_TRUE(folder.writeFile("a", asBytes("1")).has_value());
        std::filesystem::create_directories(path / "nested" / "deeper");
        std::ofstream(path / "nested" / "deeper" / "b") << "2";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(namesIn(parent.path()).empty());
}

TEST(PrivateTemporaryFolder, MovingHandsOverTheFolderExactlyOnce)
{
    test::TemporaryDirectory parent;
    std::filesystem::path path;
    {
        auto original = createIn(parent.path());
        path = original.path();
        {
            PrivateTemporaryFolder moved(std::move(original));
            EXPECT_EQ(moved.path(), path);
            EXPECT_TRUE(original.path().empty());
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << "the new owner removes it";
    }

    auto target = createIn(parent.path());
    auto source = createIn(parent.path());
    auto targetPath = target.path();
    auto sourcePath = source.path();
    target = std::move(source);
    EXPECT_FALSE(std::filesystem::exists(targetPath)) << "the folder it held before is removed";
    EXPECT_EQ(target.path(), sourcePath);
    EXPECT_TRUE(source.path().empty());
    EXPECT_TRUE(std::filesystem::exists(sourcePath));

    auto& alias = target;
    target = std::move(alias);
    EXPECT_EQ(target.path(), sourcePath);
    EXPECT_TRUE(std::filesystem::exists(sourcePath)) << "moving onto itself keeps the folder";
}

TEST(PrivateTemporaryFolder, CreateUsesTheRuntimeFolderWhenItIsUsable)
{
    test::TemporaryDirectory runtime;
    std::ofstream(runtime.path() / "file") << "x";
    struct {
        std::optional<std::string> value;
        std::filesystem::path parent;
    } const cases[] = {
        {runtime.path().string(), runtime.path()},
        {std::nullopt, "/tmp"},
        {"", "/tmp"},
        {"relative/run", "/tmp"},
        {(runtime.path() / "missing").string(), "/tmp"},
        {(runtime.path() / "file").string(), "/tmp"},
    };
    for (const auto& c : cases) {
        test::ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", c.value);
        auto created = PrivateTemporaryFolder::create();
        ASSERT_TRUE(created.has_value()) << created.error();
        EXPECT_EQ(created->path().parent_path(), c.parent) << c.value.value_or("(unset)");
        EXPECT_EQ(modeOf(created->path()), 0700);
    }
}

// A launch in a process of its own: it creates its folder, tells the path and waits to be killed,
// so its destructors never run (as after a crash or SIGKILL).
struct LaunchInChild {
    pid_t pid = -1;
    std::filesystem::path path;

    explicit LaunchInChild(const std::filesystem::path& parent)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            auto folder = PrivateTemporaryFolder::createIn(parent);
            std::string text = folder ? folder->path().string() : std::string();
            text += '\n';
            if (::write(pipeFds[1], text.data(), text.size()) < 0)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        ::close(pipeFds[1]);
        std::string text;
        char c;
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            text += c;
        ::close(pipeFds[0]);
        path = text;
    }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    ~LaunchInChild() { kill(); }
};

TEST(PrivateTemporaryFolder, AFolderLeftByAKilledLaunchIsRemovedAndALiveOneNever)
{
    test::TemporaryDirectory parent;
    LaunchInChild other(parent.path());
    ASSERT_FALSE(other.path.empty());
    std::ofstream(other.path / "download.bin") << "secret";

    {
        auto mine = createIn(parent.path());
        EXPECT_TRUE(std::filesystem::exists(other.path / "download.bin")) << "the other launch still runs";
    }
    other.kill();
    EXPECT_TRUE(std::filesystem::exists(other.path)) << "nothing is removed before a launch starts";
    auto mine = createIn(parent.path());
    EXPECT_FALSE(std::filesystem::exists(other.path));
    EXPECT_EQ(namesIn(parent.path()), std::vector<std::string>{mine.path().filename().string()});
}

TEST(PrivateTemporaryFolder, RemovesOnlyUnlockedLaunchFoldersOfThisUser)
{
    test::TemporaryDirectory parent;
    const auto& root = parent.path();
    auto live = createIn(root);
    auto makeFolder = [&root](const std::string& name) {
        std::filesystem::create_directory(root / name);
        std::ofstream(root / name / "export.json") << "{}";
        return root / name;
    };
    makeFolder("sorvanite-abc123");
    makeFolder("sorvanite-Zz9yX0");
    auto held = makeFolder("sorvanite-held01");
    makeFolder("sorvanite-display.Ab12Cd");
    makeFolder("sorvanite-abc12");
    makeFolder("sorvanite-abc1234");
    makeFolder("other-abc123");
    makeFolder(".sorvanite-abc123");
    std::ofstream(root / "sorvanite-file01") << "x";
    auto target = makeFolder("kept-target");
    std::filesystem::create_directory_symlink(target, root / "sorvanite-link01");
    bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        auto foreign = makeFolder("sorvanite-other1");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    // Another process's lock stands for a running launch.
    int heldFd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_SH | LOCK_NB), 0);

    auto removed = PrivateTemporaryFolder::removeAbandonedIn(root);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{"sorvanite-Zz9yX0", "sorvanite-abc123"}));
    std::vector<std::string> kept = {".sorvanite-abc123", "kept-target", "other-abc123", "sorvanite-abc12",
                                     "sorvanite-abc1234", "sorvanite-display.Ab12Cd", "sorvanite-file01",
                                     "sorvanite-held01", "sorvanite-link01", live.path().filename().string()};
    if (asRoot)
        kept.push_back("sorvanite-other1");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(root), kept);
    EXPECT_TRUE(std::filesystem::exists(target / "export.json"));
    EXPECT_TRUE(std::filesystem::exists(live.path()));
    ::close(heldFd);
    EXPECT_EQ(PrivateTemporaryFolder::removeAbandonedIn(root), std::vector<std::string>{"sorvanite-held01"})
        << "its lock went with the process that held it";
}

} // namespace
} // namespace sorvanite
