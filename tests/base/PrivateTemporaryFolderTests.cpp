/*
 * Tests PrivateTemporaryFolder on the real file system: creation, writing, moving, removal on
 * destruction, and the sweep of folders that ended launches left behind. A launch folder holds a
 * mark file with its process number and stays locked while its launch runs. Creating a folder
 * sweeps the parent, and removeAbandonedIn runs the same kind of sweep directly and reports the
 * marked folders it took. The sweep tests build near misses that each break a condition, then
 * compare the whole directory listing, so a folder wrongly removed or wrongly kept shows up.
 * Forked children play the part of other launches.
 */
#include "base/PrivateTemporaryFolder.h"

#include "support/FileInspection.h"
#include "support/ScopedEnvironmentVariable.h"
#include "ScopedUmask.h"
#include "support/TemporaryDirectory.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvanite {
namespace {

using test::modeOf;
using test::namesIn;

// Reads raw bytes, so null bytes and line ends compare exactly. A file that can't be opened gives
// an empty string, just like an empty file, so a check for "" needs a separate check that the file
// was written.
std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a launch folder holds of its own: its mark.
const std::vector<std::string> kMarkOnly = {std::string(PrivateTemporaryFolder::launchMarkName)};

// Turns a failed creation into an exception carrying its message, which ends the test at that
// point. The folder is moved out of the result, so one object owns it.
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
    // A mask of 0 strips nothing and 077 strips all group and other bits, so equal modes under all
    // three show that they don't depend on the caller's umask.
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        test::ScopedUmask umask(mask);
        auto folder = createIn(parent.path());
        EXPECT_EQ(folder.path().parent_path(), parent.path());
        auto name = folder.path().filename().string();
        EXPECT_TRUE(name.starts_with("sorvanite-")) << name;
        // The prefix has 10 characters and the random part 6, so the name is 16 long. The sweep
        // tests below rely on this exact shape.
        EXPECT_EQ(name.size(), std::string_view("sorvanite-XXXXXX").size()) << name;
        EXPECT_TRUE(std::filesystem::is_directory(folder.path()));
        EXPECT_EQ(modeOf(folder.path()), 0700);
        EXPECT_EQ(namesIn(folder.path()), kMarkOnly);
        auto mark = folder.path() / PrivateTemporaryFolder::launchMarkName;
        EXPECT_EQ(modeOf(mark), 0600);
        // The mark is the decimal process number and a newline. The sweep reads this number back
        // to report whose folder it removed.
        EXPECT_EQ(contentsOf(mark), std::to_string(::getpid()) + "\n");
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
    // With no mask to strip bits, a mode of 0600 can only come from writeFile itself.
    test::ScopedUmask umask(0);
    auto folder = createIn(parent.path());

    auto path = folder.writeFile("export.json", asBytes("{}"));
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, folder.path() / "export.json");
    EXPECT_EQ(contentsOf(*path), "{}");
    EXPECT_EQ(modeOf(*path), 0600);

    // The explicit length of 9 keeps the null byte and what follows it; a view made from the bare
    // literal would end after "new".
    auto replaced = folder.writeFile("export.json", asBytes(std::string_view("new\0bytes", 9)));
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_EQ(contentsOf(*replaced), std::string("new\0bytes", 9));
    EXPECT_EQ(modeOf(*replaced), 0600);

    // These are all ordinary single components: only "." and ".." have a special meaning, so three
    // dots make a plain file name. Empty contents must still create the file.
    for (const char* name : {".hidden", "with space.txt", "\xc3\xbc.txt", "..."}) {
        auto written = folder.writeFile(name, {});
        ASSERT_TRUE(written.has_value()) << name << ": " << written.error();
        EXPECT_EQ(contentsOf(*written), "");
    }
    // The names are in byte order, so the UTF-8 name comes last: its first byte, 0xC3, lies above
    // every ASCII letter.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"...", ".hidden", ".sorvanite-launch", "export.json",
                                                                "with space.txt", "\xc3\xbc.txt"}));
}

TEST(PrivateTemporaryFolder, RefusesNamesThatAreNotOneComponent)
{
    test::TemporaryDirectory parent;
    auto folder = createIn(parent.path());
    // The last name is built with a length of 3 to keep its null byte. A system call would stop
    // there and quietly use "a" instead.
    const std::string refused[] = {"", ".", "..", "a/b", "/etc/passwd", "../escape", "a/", std::string("a\0b", 3)};
    for (const auto& name : refused) {
        EXPECT_FALSE(PrivateTemporaryFolder::isValidFileName(name)) << testing::PrintToString(name);
        EXPECT_FALSE(folder.writeFile(name, asBytes("x")).has_value()) << testing::PrintToString(name);
    }
    EXPECT_EQ(namesIn(folder.path()), kMarkOnly);
    // A write to "../escape" would have landed here, beside the folder, so the parent is checked
    // as well as the folder.
    EXPECT_EQ(namesIn(parent.path()), std::vector<std::string>{folder.path().filename().string()});
}

TEST(PrivateTemporaryFolder, DestructionRemovesTheFolderAndEverythingInIt)
{
    test::TemporaryDirectory parent;
    // Declared outside the block because the checks run after the folder object is gone.
    std::filesystem::path path;
    {
        auto folder = createIn(parent.path());
        path = folder.path();
        ASSERT_TRUE(folder.writeFile("a", asBytes("1")).has_value());
        // These entries are made behind the object's back, so removal has to walk the directory
        // tree rather than a list of the files written through writeFile.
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
            // The inner block ends the new owner first. The original, left with an empty path, is
            // destroyed later at the outer brace and must then remove nothing.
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
    // Assignment has two duties: remove the folder the target held so far, then take over the
    // source's folder without touching it.
    target = std::move(source);
    EXPECT_FALSE(std::filesystem::exists(targetPath)) << "the folder it held before is removed";
    EXPECT_EQ(target.path(), sourcePath);
    EXPECT_TRUE(source.path().empty());
    EXPECT_TRUE(std::filesystem::exists(sourcePath));

    auto& alias = target;
    // An assignment that dropped its own folder before looking at the source would delete the very
    // folder it is about to keep.
    target = std::move(alias);
    EXPECT_EQ(target.path(), sourcePath);
    EXPECT_TRUE(std::filesystem::exists(sourcePath)) << "moving onto itself keeps the folder";
}

TEST(PrivateTemporaryFolder, CreateUsesTheRuntimeFolderWhenItIsUsable)
{
    test::TemporaryDirectory runtime;
    std::ofstream(runtime.path() / "file") << "x";
    // Only the first value names a usable directory. Unset, empty, relative, missing and
    // plain-file values must each fall back to /tmp instead of failing.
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
    // Stays at -1 when there is no child to end. kill() puts it back to -1 after reaping, so the
    // destructor can follow an explicit kill() without signalling a reused process number.
    pid_t pid = -1;
    // Empty when the child could not make its folder or the fork failed, so a test checks it
    // before building paths from it.
    std::filesystem::path path;

    // Returns once the child has sent its line, so by then the folder exists and is held by a
    // running process. No sleep is needed to line the two up.
    explicit LaunchInChild(const std::filesystem::path& parent)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            throw std::runtime_error("pipe");
        // If the fork fails, pid is -1 and the parent's read below meets end of file at once,
        // which leaves the path empty.
        pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            // This object stays in scope during the endless wait below, so the child keeps hold of
            // its folder until SIGKILL ends it.
            auto folder = PrivateTemporaryFolder::createIn(parent);
            std::string text = folder ? folder->path().string() : std::string();
            text += '\n';
            if (::write(pipeFds[1], text.data(), text.size()) < 0)
                ::_exit(1);
            // pause() returns after a handled signal, so it is called again and again.
            for (;;)
                ::pause();
        }
        ::close(pipeFds[1]);
        std::string text;
        char c;
        // Reads up to the newline, not to end of file: the child keeps its write end open while it
        // waits, so end of file would come only after its death.
        while (::read(pipeFds[0], &c, 1) == 1 && c != '\n')
            text += c;
        ::close(pipeFds[0]);
        path = text;
    }

    void kill()
    {
        // A process number of 0 or -1 would send SIGKILL to the whole process group or to every
        // process this one may signal.
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        // Waiting makes sure the child has really ended and its descriptors are closed, so its
        // lock is gone when kill() returns.
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    // Ends the child even when a failed ASSERT leaves the test early; otherwise it would wait
    // forever.
    ~LaunchInChild() { kill(); }
};

TEST(PrivateTemporaryFolder, AFolderLeftByAKilledLaunchIsRemovedAndALiveOneNever)
{
    test::TemporaryDirectory parent;
    // Declared after the parent, so it is destroyed first and its child is dead before the
    // directory goes.
    LaunchInChild other(parent.path());
    ASSERT_FALSE(other.path.empty());
    std::ofstream(other.path / "download.bin") << "secret";
    // Saved now because kill() resets pid, and the expected report below needs the number.
    pid_t otherProcess = other.pid;

    {
        auto mine = createIn(parent.path());
        EXPECT_TRUE(std::filesystem::exists(other.path / "download.bin")) << "the other launch still runs";
        EXPECT_TRUE(mine.removedLaunches().empty());
    }
    other.kill();
    EXPECT_TRUE(std::filesystem::exists(other.path)) << "nothing is removed before a launch starts";
    // This creation does the sweep: the dead launch's folder, including a file it did not write
    // through the class, is gone once the new folder exists.
    auto mine = createIn(parent.path());
    EXPECT_FALSE(std::filesystem::exists(other.path));
    EXPECT_EQ(namesIn(parent.path()), std::vector<std::string>{mine.path().filename().string()});
    EXPECT_EQ(mine.removedLaunches(),
              (std::vector<PrivateTemporaryFolder::RemovedLaunch>{{other.path.filename().string(), otherProcess}}));
}

TEST(PrivateTemporaryFolder, AForkedChildThatExitsLeavesTheFolderToItsParent)
{
    test::TemporaryDirectory parent;
    auto folder = createIn(parent.path());
    // Copied before the fork because the child moves the folder away, which empties the path of
    // the object it came from.
    auto path = folder.path();
    // Both processes now hold an object naming the same folder. Only the one that created it may
    // remove it.
    pid_t child = ::fork();
    if (child == 0) {
        // A child that ends through exit() destroys its copy of the object; the folder stays.
        { PrivateTemporaryFolder copy(std::move(folder)); }
        ::_exit(std::filesystem::exists(path) ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits with 0 only if the folder was still there after its copy was destroyed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path()));
    EXPECT_EQ(namesIn(folder.path()), kMarkOnly);
}

// A folder under `root` as a launch leaves it behind: 0700, with its mark naming process 4242 and
// a file of the session.
std::filesystem::path makeAbandonedLaunch(const std::filesystem::path& root, const std::string& name)
{
    // Nothing locks the folder built here, which is how a launch that has ended looks to the
    // sweep.
    auto folder = root / name;
    std::filesystem::create_directory(folder);
    // Modes are set explicitly, since those given at creation depend on the umask and a wider mode
    // would disqualify the folder.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    auto mark = folder / PrivateTemporaryFolder::launchMarkName;
    std::ofstream(mark) << "4242\n";
    std::filesystem::permissions(mark, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::ofstream(folder / "export.json") << "{}";
    return folder;
}

TEST(PrivateTemporaryFolder, RemovesOnlyUnlockedFoldersThatCarryALaunchMark)
{
    test::TemporaryDirectory parent;
    const auto& root = parent.path();
    test::TemporaryDirectory outside;
    std::ofstream(outside.path() / "kept.txt") << "kept";
    // Must come before the abandoned folders are made: createIn sweeps root itself and would take
    // them before the call under test. It also supplies a running launch that has to survive.
    auto live = createIn(root);
    auto markOf = [](const std::filesystem::path& folder) { return folder / PrivateTemporaryFolder::launchMarkName; };
    using Make = std::function<void(const std::filesystem::path& folder)>;
    struct Case {
        // A fitting name is the prefix and exactly six letters or digits, with at most one leading
        // dot. "abc12" has five, "abc1234" seven, and "display.Ab12Cd" is longer still.
        std::string name;
        // Changes a folder that is already a complete abandoned launch, so an empty body leaves
        // one that differs by its name alone.
        Make make;
        bool removed;
    };
    // The mark's text must be a process number above 0 that ends in a newline. Hence "launch\n",
    // "0\n" and "4242" without its newline all keep their folders; rewriting the file leaves its
    // 0600 mode alone, so only the text is at fault.
    const Case cases[] = {
        {"sorvanite-abc123", [](const auto&) {}, true},
        {"sorvanite-Zz9yX0", [&](const auto& folder) {
             // What a launch locked down inside, and links out of it, go with it; their targets stay.
             std::filesystem::create_directories(folder / "downloads" / "deeper");
             std::ofstream(folder / "downloads" / "deeper" / "file.bin") << "x";
             std::filesystem::create_symlink(outside.path() / "kept.txt", folder / "downloads" / "link");
             std::filesystem::create_directory_symlink(outside.path(), folder / "folder-link");
             // Without the owner's write bit, a process other than root can't unlink what
             // downloads holds, so the removal has to get past that mode.
             std::filesystem::permissions(folder / "downloads", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         }, true},
        // A user's own folders under a launch folder's name.
        {"sorvanite-backup", [&](const auto& folder) {
             // "backup" has six letters and so fits a launch name. Only the missing mark tells
             // this folder from a launch's.
             std::filesystem::remove(markOf(folder));
             std::ofstream(folder / "important.txt") << "mine";
         }, false},
        {"sorvanite-notes1", [&](const auto& folder) { std::filesystem::remove(markOf(folder)); }, false},
        // Marks that are not a launch's.
        {"sorvanite-open75", [](const auto& folder) {
             // Gives 0755 where a launch folder has 0700; the mark inside is still valid.
             std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read
                                                      | std::filesystem::perms::group_exec | std::filesystem::perms::others_read
                                                      | std::filesystem::perms::others_exec);
         }, false},
        {"sorvanite-mark44", [&](const auto& folder) {
             // Turns the mark's 0600 into 0644, with its text unchanged.
             std::filesystem::permissions(markOf(folder), std::filesystem::perms::group_read | std::filesystem::perms::others_read,
                                          std::filesystem::perm_options::add);
         }, false},
        {"sorvanite-linkmk", [&](const auto& folder) {
             // The link leads to a mark with the right text and mode, so a check that followed
             // links would accept it.
             std::filesystem::rename(markOf(folder), outside.path() / "mark");
             std::filesystem::create_symlink(outside.path() / "mark", markOf(folder));
         }, false},
        {"sorvanite-hardmk", [&](const auto& folder) {
             // A second name raises the mark's link count to 2, though its text, mode and type
             // still fit.
             std::filesystem::create_hard_link(markOf(folder), outside.path() / "second-link");
         }, false},
        {"sorvanite-dirmk1", [&](const auto& folder) {
             std::filesystem::remove(markOf(folder));
             std::filesystem::create_directory(markOf(folder));
         }, false},
        {"sorvanite-text01", [&](const auto& folder) { std::ofstream(markOf(folder)) << "launch\n"; }, false},
        {"sorvanite-zero01", [&](const auto& folder) { std::ofstream(markOf(folder)) << "0\n"; }, false},
        {"sorvanite-noend1", [&](const auto& folder) { std::ofstream(markOf(folder)) << "4242"; }, false},
        // Marked folders whose names are not a launch's.
        {"sorvanite-display.Ab12Cd", [](const auto&) {}, false},
        {"sorvanite-abc12", [](const auto&) {}, false},
        {"sorvanite-abc1234", [](const auto&) {}, false},
        {"other-abc123", [](const auto&) {}, false},
        // The hidden name a launch makes and marks its folder under before it renames it: a launch
        // killed in between leaves it, marked, or (killed sooner) unmarked and then never removed.
        {".sorvanite-abc123", [](const auto&) {}, true},
        {".sorvanite-Ab12Cd", [&](const auto& folder) { std::filesystem::remove(markOf(folder)); }, false},
        {".sorvanite-abc12", [](const auto&) {}, false},
        {"..sorvanite-abc123", [](const auto&) {}, false},
        {".sorvanite-open75", [](const auto& folder) {
             // Turns 0700 into 0750: the mode rule holds for hidden names too.
             std::filesystem::permissions(folder, std::filesystem::perms::group_read | std::filesystem::perms::group_exec,
                                          std::filesystem::perm_options::add);
         }, false},
    };
    for (const auto& c : cases)
        c.make(makeAbandonedLaunch(root, c.name));
    // A plain file whose name fits, and below it a link to a complete marked folder. Neither is a
    // directory itself, so both must stay, and so must the link's target.
    std::ofstream(root / "sorvanite-file01") << "x";
    auto target = makeAbandonedLaunch(root, "kept-target");
    std::filesystem::create_directory_symlink(target, root / "sorvanite-link01");
    // Giving a folder to another user needs root, so the foreign-owner case runs, and is expected
    // in the listing, only then.
    bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        auto foreign = makeAbandonedLaunch(root, "sorvanite-other1");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    // Another process's lock stands for a running launch.
    auto held = makeAbandonedLaunch(root, "sorvanite-held01");
    // A flock lock belongs to the open file, not to the process. This shared lock therefore blocks
    // an exclusive one asked for through another open, even from this same process.
    int heldFd = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_SH | LOCK_NB), 0);

    auto removed = PrivateTemporaryFolder::removeAbandonedIn(root);
    // Directory order is unspecified, so the report is sorted by name to match the expected list.
    std::sort(removed.begin(), removed.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    EXPECT_EQ(removed, (std::vector<PrivateTemporaryFolder::RemovedLaunch>{{".sorvanite-abc123", 4242},
                                                                           {"sorvanite-Zz9yX0", 4242},
                                                                           {"sorvanite-abc123", 4242}}));
    // The folders that must stay, completed from the cases below. The live folder's name is
    // random, so the list is sorted only after everything is in it.
    std::vector<std::string> kept = {"kept-target", "sorvanite-file01", "sorvanite-held01", "sorvanite-link01",
                                     live.path().filename().string()};
    for (const auto& c : cases) {
        if (!c.removed)
            kept.push_back(c.name);
    }
    if (asRoot)
        kept.push_back("sorvanite-other1");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(root), kept);
    EXPECT_EQ(contentsOf(root / "sorvanite-backup" / "important.txt"), "mine");
    EXPECT_EQ(namesIn(root / "sorvanite-notes1"), std::vector<std::string>{"export.json"});
    EXPECT_EQ(namesIn(held), (std::vector<std::string>{".sorvanite-launch", "export.json"}));
    EXPECT_EQ(contentsOf(outside.path() / "kept.txt"), "kept");
    EXPECT_TRUE(std::filesystem::exists(target / "export.json"));
    EXPECT_TRUE(std::filesystem::exists(live.path()));
    ::close(heldFd);
    // Closing the descriptor released the lock, so this second sweep takes just that folder. The
    // others stay again, which shows that they were not merely passed over once.
    EXPECT_EQ(PrivateTemporaryFolder::removeAbandonedIn(root),
              (std::vector<PrivateTemporaryFolder::RemovedLaunch>{{"sorvanite-held01", 4242}}))
        << "its lock went with the process that held it";
}

// A launch killed after it made its hidden folder and before it marked it leaves the folder empty
// and unmarked: that folder goes once nothing holds it, and no other unmarked folder ever does.
TEST(PrivateTemporaryFolder, AnEmptyUnmarkedHiddenFolderGoesAndNoOtherUnmarkedFolder)
{
    test::TemporaryDirectory parent;
    const auto& root = parent.path();
    test::TemporaryDirectory outside;
    using std::filesystem::perms;
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path& path)> make;
        bool removed;
    };
    // Returns a maker for a case to call later, so the mode is captured by value. Setting it after
    // creation keeps the umask out of it.
    auto folderOfMode = [](perms mode) {
        return [mode](const std::filesystem::path& path) {
            std::filesystem::create_directory(path);
            std::filesystem::permissions(path, mode);
        };
    };
    // Only the first case meets every condition: one leading dot, six letters or digits, mode
    // 0700, empty, and a real directory. ".sorvanite-ab.c12" has six characters too, but one of
    // them is a dot.
    const Case cases[] = {
        {".sorvanite-Em9ty1", folderOfMode(perms::owner_all), true},
        {".sorvanite-Full01", [&](const auto& path) {
             folderOfMode(perms::owner_all)(path);
             std::ofstream(path / "notes.txt") << "mine";
         }, false},
        {".sorvanite-Sub001", [&](const auto& path) {
             // An empty directory inside still counts as content, so the outer folder is not
             // empty.
             folderOfMode(perms::owner_all)(path);
             std::filesystem::create_directory(path / "inner");
         }, false},
        {".sorvanite-Mode75", folderOfMode(perms::owner_all | perms::group_read | perms::group_exec
                                           | perms::others_read | perms::others_exec), false},
        {".sorvanite-Mode50", folderOfMode(perms::owner_read | perms::owner_exec), false},
        {"sorvanite-Empty1", folderOfMode(perms::owner_all), false},
        {".sorvanite-abc12", folderOfMode(perms::owner_all), false},
        {".sorvanite-ab.c12", folderOfMode(perms::owner_all), false},
        {"..sorvanite-Emp12", folderOfMode(perms::owner_all), false},
        {".sorvanite-Link01", [&](const auto& path) {
             // The target would qualify by mode and emptiness, so only refusing to follow the link
             // keeps both.
             std::filesystem::create_directory(outside.path() / "empty");
             std::filesystem::permissions(outside.path() / "empty", perms::owner_all);
             std::filesystem::create_directory_symlink(outside.path() / "empty", path);
         }, false},
        {".sorvanite-File01", [](const auto& path) { std::ofstream{path}; }, false},
    };
    for (const auto& c : cases)
        c.make(root / c.name);
    bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        folderOfMode(perms::owner_all)(root / ".sorvanite-Other1");
        ASSERT_EQ(::chown((root / ".sorvanite-Other1").c_str(), 65534, 65534), 0);
    }
    // The lock of a launch still marking its folder.
    folderOfMode(perms::owner_all)(root / ".sorvanite-Held01");
    // Held through a separate open, so the sweep meets the lock as it would meet that of another
    // process.
    int heldFd = ::open((root / ".sorvanite-Held01").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_SH | LOCK_NB), 0);

    EXPECT_EQ(PrivateTemporaryFolder::removeAbandonedIn(root), std::vector<PrivateTemporaryFolder::RemovedLaunch>{})
        << "an unmarked folder names no launch whose traces could go with it";
    // The removed folder appears in no report, so its absence from this listing is the only proof
    // that it went.
    std::vector<std::string> kept = {".sorvanite-Held01"};
    for (const auto& c : cases) {
        if (!c.removed)
            kept.push_back(c.name);
    }
    if (asRoot)
        kept.push_back(".sorvanite-Other1");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(namesIn(root), kept);
    EXPECT_EQ(contentsOf(root / ".sorvanite-Full01" / "notes.txt"), "mine");
    EXPECT_TRUE(std::filesystem::is_directory(root / ".sorvanite-Sub001" / "inner"));
    EXPECT_TRUE(std::filesystem::is_directory(outside.path() / "empty"));
    ::close(heldFd);
    PrivateTemporaryFolder::removeAbandonedIn(root);
    EXPECT_FALSE(std::filesystem::exists(root / ".sorvanite-Held01")) << "its lock went with the process that held it";
}

// Launches that start side by side each sweep the parent while the others make their folders:
// every one still gets a folder of its own, and none takes another's.
TEST(PrivateTemporaryFolder, LaunchesStartedSideBySideEachGetTheirFolder)
{
    test::TemporaryDirectory parent;
    // Six processes make 40 folders each, so 240 creations overlap with sweeps by the other five.
    constexpr int kLaunches = 6;
    constexpr int kFoldersEach = 40;
    std::vector<pid_t> launches;
    for (int i = 0; i < kLaunches; ++i) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, which runs no destructors, so its copy of the parent
        // directory object does nothing while the other launches still work there.
        if (child == 0) {
            int failures = 0;
            for (int n = 0; n < kFoldersEach; ++n) {
                auto folder = PrivateTemporaryFolder::createIn(parent.path());
                // A folder that is gone or lacks its mark here was taken by another launch's sweep
                // between its creation and this check.
                if (!folder || !std::filesystem::is_directory(folder->path()) || namesIn(folder->path()) != kMarkOnly) {
                    if (!folder)
                        std::fprintf(stderr, "%s\n", folder.error().c_str());
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        launches.push_back(child);
    }
    for (pid_t child : launches) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Each folder is destroyed at the end of its loop pass, so neither finished nor hidden
    // half-made ones may remain.
    EXPECT_TRUE(namesIn(parent.path()).empty());
}

TEST(PrivateTemporaryFolder, AStartLeavesAUsersLookAlikeFoldersAndTheirFiles)
{
    test::TemporaryDirectory runtime;
    std::filesystem::create_directories(runtime.path() / "sorvanite-backup");
    std::ofstream(runtime.path() / "sorvanite-backup" / "important.txt") << "mine";
    std::filesystem::create_directories(runtime.path() / "sorvanite-notes1" / "2026");
    std::ofstream(runtime.path() / "sorvanite-notes1" / "2026" / "todo.md") << "- [ ] call";
    // Makes create() use this directory as its parent. The two starts below run one after the
    // other, and each sweeps past the look-alikes.
    test::ScopedEnvironmentVariable variable("XDG_RUNTIME_DIR", runtime.path().string());
    { auto launch = PrivateTemporaryFolder::create(); ASSERT_TRUE(launch.has_value()) << launch.error(); }
    { auto launch = PrivateTemporaryFolder::create(); ASSERT_TRUE(launch.has_value()) << launch.error(); }
    EXPECT_EQ(namesIn(runtime.path()), (std::vector<std::string>{"sorvanite-backup", "sorvanite-notes1"}));
    EXPECT_EQ(contentsOf(runtime.path() / "sorvanite-backup" / "important.txt"), "mine");
    EXPECT_EQ(contentsOf(runtime.path() / "sorvanite-notes1" / "2026" / "todo.md"), "- [ ] call");
}

} // namespace
} // namespace sorvanite
