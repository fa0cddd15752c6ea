/*
 * Checks the folder walk of ScanFiles::boundedFileList and the recognition of SQLite files by
 * their header. Each test builds a small tree in a temporary folder, and the listing is turned
 * into paths relative to that folder so that it can be compared with fixed names. The expected
 * lists are in exact order, because the walk promises name order and its count limit depends on
 * it. The permission test needs a process without root's rights and forks one when the tests run
 * as root.
 */
#include "forensics/ScanFiles.h"

#include "ForensicFixtures.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

// Works on the path text alone, so a link in the temporary folder's own path is not resolved and
// cannot change the result.
std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& root)
{
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.lexically_relative(root).string());
    return names;
}

TEST(BoundedFileList, ListsRegularFilesDepthFirstInNameOrder)
{
    test::TemporaryDirectory folder;
    const auto& root = folder.path();
    // The files are created out of order on purpose. A folder takes its place among its sibling
    // files by name, so everything under "b" comes between "a.txt" and "c.txt"; the empty folder
    // adds nothing.
    for (auto name : {"c.txt", "b/d/e.txt", "a.txt", "b/c.txt", "b/a b#c?d%e.log"})
        writeFile(root / name, "x");
    fs::create_directories(root / "empty");
    EXPECT_EQ(relative(ScanFiles::boundedFileList(root, 8, 100), root),
              (std::vector<std::string>{"a.txt", "b/a b#c?d%e.log", "b/c.txt", "b/d/e.txt", "c.txt"}));
}

TEST(BoundedFileList, StopsAtTheDepthAndCountLimits)
{
    test::TemporaryDirectory folder;
    const auto& root = folder.path();
    fs::path level = root;
    // Files directly in the root are at depth 1, so "file8" lies below seven "sub" folders and is
    // the last one that a depth of 8 reaches. In each folder the file sorts before "sub", which
    // makes the deepest file the last in the list.
    for (int depth = 1; depth <= 10; ++depth) {
        writeFile(level / ("file" + std::to_string(depth)), "x");
        level /= "sub";
    }
    auto listed = relative(ScanFiles::boundedFileList(root, 8, 60000), root);
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_EQ(listed.back(), "sub/sub/sub/sub/sub/sub/sub/file8");
    EXPECT_EQ(ScanFiles::boundedFileList(root, 1, 60000).size(), 1u);
    EXPECT_TRUE(ScanFiles::boundedFileList(root, 0, 60000).empty());

    test::TemporaryDirectory wide;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        // Zero padding makes name order equal number order, so the first 250 of the 300 names are
        // exactly f000 to f249.
        std::snprintf(name, sizeof name, "f%03d", i);
        writeFile(wide.path() / name, "x");
    }
    auto first = relative(ScanFiles::boundedFileList(wide.path(), 2, 250), wide.path());
    ASSERT_EQ(first.size(), 250u);
    EXPECT_EQ(first.front(), "f000");
    EXPECT_EQ(first.back(), "f249");
}

TEST(BoundedFileList, NeverListsOrFollowsLinksAndSkipsPackages)
{
    test::TemporaryDirectory folder;
    test::TemporaryDirectory outside;
    const auto& root = folder.path();
    writeFile(root / "real.txt", "x");
    writeFile(outside.path() / "secret.txt", "x");
    // The links cover a file, a folder outside the root, the root itself, a pair pointing at each
    // other and a missing target. Following the second would list "secret.txt", and following the
    // third would list "real.txt" again.
    fs::create_symlink(root / "real.txt", root / "link-to-file.txt");
    fs::create_directory_symlink(outside.path(), root / "link-to-folder");
    fs::create_directory_symlink(root, root / "loop");
    fs::create_symlink(root / "cycle-b", root / "cycle-a");
    fs::create_symlink(root / "cycle-a", root / "cycle-b");
    fs::create_symlink(root / "missing", root / "dangling");
    // A package is known by its extension in any letter case, and its contents are left out.
    // "notes.app.txt" is an ordinary file, since ".app" is not its last extension.
    writeFile(root / "Thing.app/Contents/Info.plist", "x");
    writeFile(root / "Kit.FRAMEWORK/Kit", "x");
    writeFile(root / "notes.app.txt", "x");
    ASSERT_EQ(::mkfifo((root / "fifo.db").c_str(), 0600), 0);
    EXPECT_EQ(relative(ScanFiles::boundedFileList(root, 8, 100), root),
              (std::vector<std::string>{"notes.app.txt", "real.txt"}));
}

TEST(BoundedFileList, GivesNothingForWhatIsNoFolder)
{
    test::TemporaryDirectory folder;
    writeFile(folder.path() / "file", "x");
    EXPECT_TRUE(ScanFiles::boundedFileList(folder.path() / "missing", 8, 100).empty());
    EXPECT_TRUE(ScanFiles::boundedFileList(folder.path() / "file", 8, 100).empty());
}

// Runs `walk` in a child process that has given up root, so that folder permissions apply; the
// child reports the listed names, one a line.
std::string listedAsNobody(const fs::path& root)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return "pipe failed";
    // The child gives up its group before its user, because without root it could no longer change
    // the group. It leaves through _exit, so the test framework's exit handlers and buffered
    // output inherited from the parent do not run a second time.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The folder lies inside the test process's scratch folder, which only its owner may
        // enter: the child starts inside it and lists it by a relative path.
        if (::chdir(root.c_str()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const fs::path here(".");
        std::string listed;
        for (const auto& file : ScanFiles::boundedFileList(here, 8, 100))
            listed += file.lexically_relative(here).string() + "\n";
        // A short write counts as failure, so the parent never takes a partial list for a whole
        // one.
        bool written = ::write(pipeFds[1], listed.data(), listed.size()) == ssize_t(listed.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    // The parent has just closed its own writing end; otherwise the read loop would never see the
    // end of the data. Reading comes before waitpid, so a child blocked on a full pipe cannot hang
    // both.
    std::string output;
    char buffer[1024];
    for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(count));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The failure text differs from any expected listing, so a child that crashed or could not
    // drop its rights fails the comparison.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : "child failed";
}

TEST(BoundedFileList, PassesOverAFolderItCannotRead)
{
    test::TemporaryDirectory folder;
    const auto& root = folder.path();
    writeFile(root / "a/readable.txt", "x");
    writeFile(root / "b/hidden.txt", "x");
    writeFile(root / "c.txt", "x");
    // Modes are set explicitly so that the umask has no say and another user can enter the root
    // and "a". Only afterwards does "b" lose all its permissions.
    for (auto path : {root, root / "a", root / "b"})
        ::chmod(path.c_str(), 0755);
    ::chmod((root / "c.txt").c_str(), 0644);
    ::chmod((root / "a/readable.txt").c_str(), 0644);
    ::chmod((root / "b").c_str(), 0);
    // Root ignores permission bits and would list "hidden.txt", so the check then runs in the
    // unprivileged child.
    if (::geteuid() == 0)
        EXPECT_EQ(listedAsNobody(root), "a/readable.txt\nc.txt\n");
    else
        EXPECT_EQ(relative(ScanFiles::boundedFileList(root, 8, 100), root),
                  (std::vector<std::string>{"a/readable.txt", "c.txt"}));
}

TEST(IsSQLiteFile, ReadsOnlyTheSixteenByteHeader)
{
    test::TemporaryDirectory folder;
    const auto& root = folder.path();
    // The length is given because the sixteenth byte is a NUL, which a string made from the bare
    // literal would drop.
    const std::string header("SQLite format 3\0", 16);
    struct Case {
        const char* name;
        std::string content;
        bool expected;
    } cases[] = {
        {"header-only", header, true},
        {"header-and-more", header + "anything", true},
        {"fifteen-bytes", header.substr(0, 15), false},
        {"other-sixteenth-byte", header.substr(0, 15) + "x", false},
        {"lower-case", "sqlite format 3" + std::string(1, '\0'), false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        writeFile(root / c.name, c.content);
        EXPECT_EQ(ScanFiles::isSQLiteFile(root / c.name), c.expected) << c.name;
        // The same from the first bytes, already read.
        EXPECT_EQ(ScanFiles::isSQLiteHeader(c.content.substr(0, ScanFiles::sqliteHeaderBytes)), c.expected) << c.name;
        // The header check looks at the start only, so longer content gives the same answer as its
        // first sixteen bytes.
        EXPECT_EQ(ScanFiles::isSQLiteHeader(c.content), c.expected) << c.name;
    }
    test::runSqlite(root / "real.db", "CREATE TABLE t(a); INSERT INTO t VALUES (1);");
    EXPECT_TRUE(ScanFiles::isSQLiteFile(root / "real.db"));
    EXPECT_FALSE(ScanFiles::isSQLiteFile(root / "missing"));
    EXPECT_FALSE(ScanFiles::isSQLiteFile(root));
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(ScanFiles::isSQLiteFile(root / "fifo")); // refused at once, never waits for a writer
}

} // namespace
} // namespace sorvanite
