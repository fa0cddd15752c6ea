#include "AsAnyUser.h"
#include "ScopedUmask.h"
#include "base/UserFileCopy.h"
#include "support/TemporaryDirectory.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sorvanite;
using namespace std::chrono_literals;

namespace {

std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct stat statOf(const std::filesystem::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
}

// A launch's private file to copy, and a folder of the user's to copy it into.
struct CopyFolders {
    test::ScopedUmask launchMask{077};
    test::TemporaryDirectory root;
    std::filesystem::path source = root.path() / "download.bin";
    std::filesystem::path target = root.path() / "target";

    CopyFolders()
    {
        write(source, "the copy\n");
        std::filesystem::create_directory(target);
    }
};

} // namespace

// What is already where the user saves decides how the copy is written, as with cp.
TEST(UserFileCopyTest, WritesAsCpDoesWhateverIsThere)
{
    enum class There { nothing, file, hardLink, symbolicLink, setUserFile };
    struct {
        const char* name;
        There there;
        mode_t mode; // of the file there
        mode_t expectedMode;
    } const cases[] = {
        {"nothing: a new file in the mode the user's mask gives", There::nothing, 0, 0644},
        {"a file: written into, keeping its mode", There::file, 0640, 0640},
        {"a read-only file: replaced, keeping its mode", There::file, 0444, 0444},
        {"a hard link: written into, so every link shows the copy", There::hardLink, 0604, 0604},
        {"a symbolic link: replaced, never written through", There::symbolicLink, 0, 0644},
        {"a set-user file: written into, without the bit", There::setUserFile, 04755, 0755},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CopyFolders folders;
        auto destination = folders.target / "saved.bin";
        auto other = folders.root.path() / "elsewhere.bin";
        if (c.there != There::nothing && c.there != There::symbolicLink) {
            write(destination, "what was there before, longer than the copy\n");
            ASSERT_EQ(::chmod(destination.c_str(), c.mode), 0);
        }
        if (c.there == There::hardLink)
            std::filesystem::create_hard_link(destination, other);
        if (c.there == There::symbolicLink) {
            write(other, "the link's file\n");
            std::filesystem::create_symlink(other, destination);
        }
        auto before = statOf(destination);

        auto copied = UserFileCopy::copy(folders.source, destination, 0644);
        ASSERT_TRUE(copied.has_value()) << copied.error();

        EXPECT_EQ(contentsOf(destination), "the copy\n");
        auto after = statOf(destination);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_mode & 07777, c.expectedMode);
        if (c.there == There::hardLink) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(contentsOf(other), "the copy\n");
        }
        if (c.there == There::symbolicLink) {
            EXPECT_EQ(contentsOf(other), "the link's file\n");
        }
        EXPECT_EQ(statOf(folders.source).st_mode & 07777, 0600u) << "the private file stays as it was";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.target), {}), 1) << "no temporary stays";
    }
}

// A name that holds no file is refused at once, naming it: nothing waits for a pipe's reader and
// nothing is written into a device.
TEST(UserFileCopyTest, RefusesWhatIsNotAFileAtOnceNamingIt)
{
    struct {
        const char* kind;
        std::function<std::filesystem::path(const std::filesystem::path& folder)> make;
    } const cases[] = {
        {"a named pipe",
         [](const std::filesystem::path& folder) {
             ::mkfifo((folder / "pipe").c_str(), 0644);
             return folder / "pipe";
         }},
        {"a folder",
         [](const std::filesystem::path& folder) {
             std::filesystem::create_directory(folder / "inner");
             return folder / "inner";
         }},
        {"a socket",
         [](const std::filesystem::path& folder) {
             int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::string path = (folder / "socket").string();
             path.copy(address.sun_path, sizeof address.sun_path - 1);
             ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
             ::close(listener);
             return folder / "socket";
         }},
        {"a device", [](const std::filesystem::path&) { return std::filesystem::path("/dev/null"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CopyFolders folders;
        auto destination = c.make(folders.target);
        auto kind = std::filesystem::symlink_status(destination).type();
        ASSERT_NE(kind, std::filesystem::file_type::not_found);
        auto copying = std::async(std::launch::async, [&] { return UserFileCopy::copy(folders.source, destination, 0644); });
        // A hang guard only: a refusal comes at once.
        if (copying.wait_for(120s) != std::future_status::ready) {
            ADD_FAILURE() << "the copy waits";
            // A reader lets a copy waiting on a pipe go on, so that the test ends.
            int reader = ::open(destination.c_str(), O_RDONLY | O_NONBLOCK);
            copying.wait();
            if (reader >= 0)
                ::close(reader);
            continue;
        }
        auto copied = copying.get();
        ASSERT_FALSE(copied.has_value());
        EXPECT_TRUE(copied.error().starts_with(destination.string() + ": ")) << copied.error();
        EXPECT_NE(copied.error().find(c.kind), std::string::npos) << copied.error();
        EXPECT_EQ(std::filesystem::symlink_status(destination).type(), kind) << "left as it was";
    }
}

// The user may write a file in a folder they may not write into: the copy goes into the file, as
// cp writes it. Where neither takes it, the error names the file the user chose.
TEST(UserFileCopyTest, WritesIntoAWritableFileOfAFolderTheUserMayNotWriteAndNamesTheChosenFileOnFailure)
{
    CopyFolders folders;
    auto writable = folders.target / "writable.bin";
    auto readOnly = folders.target / "read-only.bin";
    auto absent = folders.target / "absent.bin";
    write(writable, "old\n");
    write(readOnly, "old\n");
    ASSERT_EQ(::chmod(writable.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folders.target.c_str(), 0555), 0);
    EXPECT_EQ(test::runAsAnyUser([&] {
        std::string failures;
        if (auto copied = UserFileCopy::copy(folders.source, writable, 0644); !copied)
            failures += "the writable file: " + copied.error() + "\n";
        for (const auto& refused : {readOnly, absent}) {
            auto copied = UserFileCopy::copy(folders.source, refused, 0644);
            if (copied || !copied.error().starts_with(refused.string() + ": "))
                failures += refused.string() + ": " + (copied ? "copied" : copied.error()) + "\n";
        }
        return failures;
    }), "");
    ASSERT_EQ(::chmod(folders.target.c_str(), 0755), 0);
    EXPECT_EQ(contentsOf(writable), "the copy\n");
    EXPECT_EQ(contentsOf(readOnly), "old\n");
    EXPECT_FALSE(std::filesystem::exists(absent));
}

// A copy that fails on its way (a full disk; here the process's limit on a file's size) leaves
// whatever was at the name as it was: no part of a new copy, and a file it was to replace whole.
// A file with hard links is written into, as cp does, and is the one case a failure can cut short.
TEST(UserFileCopyTest, ACopyThatFailsOnItsWayLeavesWhatWasThere)
{
    enum class There { nothing, file, readOnlyFile };
    const struct {
        const char* name;
        There there;
    } cases[] = {
        {"nothing: no part of the copy stays", There::nothing},
        {"a file: it keeps what it held", There::file},
        {"a read-only file: it keeps what it held", There::readOnlyFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CopyFolders folders;
        write(folders.source, std::string(64 * 1024, 'c'));
        auto destination = folders.target / "saved.bin";
        if (c.there != There::nothing) {
            write(destination, "precious\n");
            ASSERT_EQ(::chmod(destination.c_str(), c.there == There::readOnlyFile ? 0444 : 0640), 0);
        }
        pid_t child = ::fork();
        if (child == 0) {
            // Writes past 4 KiB fail with EFBIG instead of ending the process.
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            auto copied = UserFileCopy::copy(folders.source, destination, 0644);
            ::_exit(!copied && copied.error().starts_with(destination.string() + ": ") ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy failed, naming the chosen file";
        if (c.there == There::nothing)
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(destination)));
        else
            EXPECT_EQ(contentsOf(destination), "precious\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.target), {}), c.there == There::nothing ? 0 : 1)
            << "no temporary stays";
    }
}

// The file to copy itself, chosen as the destination, is left as it is.
TEST(UserFileCopyTest, RefusesToCopyAFileOverItself)
{
    CopyFolders folders;
    auto copied = UserFileCopy::copy(folders.source, folders.source, 0644);
    ASSERT_FALSE(copied.has_value());
    EXPECT_TRUE(copied.error().starts_with(folders.source.string() + ": ")) << copied.error();
    EXPECT_EQ(contentsOf(folders.source), "the copy\n");
}

// A name as long as the file system takes (255 bytes) is a name like any other: a read-only file
// or a symbolic link under it is replaced as under a short one, as cp --force replaces it.
TEST(UserFileCopyTest, ReplacesAReadOnlyFileOrALinkUnderTheLongestNameTheFileSystemTakes)
{
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "a symbolic link" : "a read-only file");
        CopyFolders folders;
        auto destination = folders.target / std::string(255, 'n');
        auto other = folders.root.path() / "elsewhere.bin";
        if (link) {
            write(other, "the link's file\n");
            std::filesystem::create_symlink(other, destination);
        } else {
            write(destination, "old\n");
            ASSERT_EQ(::chmod(destination.c_str(), 0444), 0);
        }
        auto copied = test::runAsAnyUser([&] {
            auto result = UserFileCopy::copy(folders.source, destination, 0644);
            return result ? std::string() : result.error();
        });
        EXPECT_EQ(copied, "");
        EXPECT_EQ(contentsOf(destination), "the copy\n");
    }
}
