/*
 * Exercises file writing, reading, removal, the cleaning of leftover temporaries and the making of
 * private folders, on a real temporary folder. Most tests call AtomicFile and then look at the
 * disk by other means, for contents, names and modes, so that the result is not judged by the code
 * under test alone. Failures are provoked for real: by a file size limit, by dropped capabilities,
 * by a lock held on the folder, or by a step run just before a mode change. The umask and that
 * armed step belong to the whole process, so both are held in scoped objects.
 */
#include "base/AtomicFile.h"

#include "BeforeNextModeChange.h"
#include "support/FileInspection.h"
#include "AsAnyUser.h"
#include "ScopedUmask.h"
#include "base/FileDescriptor.h"
#include "support/FileSizeLimit.h"
#include "support/TemporaryDirectory.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvanite {
namespace {

using test::modeOf;
using test::namesIn;

// Reads without AtomicFile, following a symbolic link if there is one. A file that cannot be
// opened gives an empty text, which still fails a comparison with any text that is not empty.
std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes everyByteValue(std::size_t size)
{
    Bytes bytes(size);
    // As 7 is odd, each full run of 256 indexes gives every byte value once. Adding i / 256 shifts
    // each run by one, so neighbouring runs differ: index 0 gives 0, while index 256 gives 1793,
    // which is 1 as a byte.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

TEST(AtomicFile, WritesAndReadsBackAnyBytes)
{
    test::TemporaryDirectory folder;
    // The explicit length of 6 keeps the bytes from the leading null onwards; without it the
    // literal would be taken as an empty text.
    const Bytes values[] = {
        {},
        toBytes("hello"),
        toBytes(std::string_view("\0\x01\xff\r\n\0", 6)),
        everyByteValue(256),
        everyByteValue(3 * 64 * 1024 + 17), // longer than one read
    };
    for (const auto& value : values) {
        ASSERT_TRUE(AtomicFile::write(folder.path(), "value", value).has_value());
        auto read = AtomicFile::read(folder.path() / "value");
        ASSERT_TRUE(read.has_value()) << read.error();
        // The outer result tells whether reading failed, the inner one whether there was a file.
        // The empty value in the table must therefore come back as present but empty.
        ASSERT_TRUE(read->has_value());
        EXPECT_EQ(**read, value);
        // The only name left is the file's own, so a successful write leaves no temporary beside
        // it.
        EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"value"});
    }
}

TEST(AtomicFile, GivesTheFileItsModeWhateverTheUmask)
{
    test::TemporaryDirectory folder;
    // A umask of 0 takes no permission bits away, so a narrow mode found below comes from the
    // write itself and not from the mask.
    test::ScopedUmask umask(0);
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0400)}) {
        ASSERT_TRUE(AtomicFile::write(folder.path(), "file", toBytes("x"), mode).has_value());
        EXPECT_EQ(modeOf(folder.path() / "file"), static_cast<int>(mode));
    }
    ASSERT_TRUE(AtomicFile::write(folder.path(), "default", toBytes("x")).has_value());
    EXPECT_EQ(modeOf(folder.path() / "default"), 0600);
}

TEST(AtomicFile, ReplacingLeavesOnlyTheNewFile)
{
    test::TemporaryDirectory folder;
    for (int round = 0; round < 5; ++round)
        ASSERT_TRUE(AtomicFile::write(folder.path(), "prefs", toBytes("round " + std::to_string(round))).has_value());
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"prefs"});
    EXPECT_EQ(contentsOf(folder.path() / "prefs"), "round 4");
}

TEST(AtomicFile, ReplacesASymbolicLinkRatherThanWritingThroughIt)
{
    test::TemporaryDirectory folder;
    std::filesystem::create_directory(folder.path() / "elsewhere");
    std::ofstream(folder.path() / "elsewhere" / "target") << "untouched";
    std::filesystem::create_symlink(folder.path() / "elsewhere" / "target", folder.path() / "value");

    ASSERT_TRUE(AtomicFile::write(folder.path(), "value", toBytes("new")).has_value());
    // Opening the path for writing would have followed the link and changed its target. The three
    // checks together show that the link itself was replaced and the target left alone.
    EXPECT_FALSE(std::filesystem::is_symlink(folder.path() / "value"));
    EXPECT_EQ(contentsOf(folder.path() / "value"), "new");
    EXPECT_EQ(contentsOf(folder.path() / "elsewhere" / "target"), "untouched");
}

TEST(AtomicFile, ReadOfAMissingFileHasNoValue)
{
    test::TemporaryDirectory folder;
    // A missing parent folder counts the same as a missing file: a successful read without a
    // value, not an error.
    for (auto path : {folder.path() / "missing", folder.path() / "no-folder" / "missing"}) {
        auto read = AtomicFile::read(path);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_FALSE(read->has_value());
    }
}

TEST(AtomicFile, ReadRefusesAnythingButARegularFile)
{
    test::TemporaryDirectory folder;
    const auto root = folder.path();
    std::ofstream(root / "real") << "secret";
    std::filesystem::create_symlink(root / "real", root / "link");
    // A link is judged as a link, not by where it leads. This one leads nowhere, yet reading it
    // must be an error rather than the "no value" of a missing file.
    std::filesystem::create_symlink(root / "missing", root / "dangling");
    std::filesystem::create_directory(root / "folder");
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);

    // A FIFO must be refused at once, not wait for a writer.
    for (const char* name : {"link", "dangling", "folder", "fifo"}) {
        auto read = AtomicFile::read(root / name);
        ASSERT_FALSE(read.has_value()) << name;
        EXPECT_NE(read.error().find((root / name).string()), std::string::npos) << read.error();
    }
}

TEST(AtomicFile, RemoveDeletesTheFileAndAcceptsAMissingOne)
{
    test::TemporaryDirectory folder;
    ASSERT_TRUE(AtomicFile::write(folder.path(), "value", toBytes("x")).has_value());
    EXPECT_TRUE(AtomicFile::remove(folder.path(), "value").has_value());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "value"));
    // Removing is repeatable: a file already gone is a success, so callers need not check for it
    // first.
    EXPECT_TRUE(AtomicFile::remove(folder.path(), "value").has_value());
    EXPECT_TRUE(AtomicFile::remove(folder.path(), "never-there").has_value());
}

TEST(AtomicFile, WriteIntoAMissingFolderFailsWithThePath)
{
    test::TemporaryDirectory folder;
    auto written = AtomicFile::write(folder.path() / "absent", "value", toBytes("x"));
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().find((folder.path() / "absent").string()), std::string::npos) << written.error();
    // Writing does not create the folder as a side effect; a caller has to make it beforehand.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "absent"));
}

TEST(AtomicFile, FailedWriteKeepsThePreviousFile)
{
    test::TemporaryDirectory folder;
    ASSERT_TRUE(AtomicFile::write(folder.path(), "value", toBytes("old")).has_value());
    // The limit makes the write itself fail. An unexpected success is turned into the text
    // "written", which holds neither of the phrases searched for below, so it fails the test too.
    auto error = test::runWithFileSizeLimit(0, [&] {
        auto written = AtomicFile::write(folder.path(), "value", toBytes("new"));
        return written ? std::string("written") : written.error();
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("Cannot write"), std::string::npos) << *error;
    EXPECT_NE(error->find("File too large"), std::string::npos) << *error;
    EXPECT_EQ(contentsOf(folder.path() / "value"), "old");
    // The failed write also cleans up after itself: no partial temporary stays beside the old
    // file.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"value"});
}

// A writer killed between creating its temporary and renaming it leaves a full copy behind.
TEST(AtomicFile, StaleTemporariesAreRemovedButNeverALiveWritersOne)
{
    test::TemporaryDirectory folder;
    ASSERT_TRUE(AtomicFile::write(folder.path(), "value", toBytes("kept")).has_value());
    // Only the first two names are temporaries of "value": ".value.tmp-" and six characters. The
    // others each miss in one way: another file's name, a suffix of five characters, and no
    // leading dot.
    for (const char* name : {".value.tmp-AbC123", ".value.tmp-zzzzzz", ".other.tmp-AbC123", ".value.tmp-short",
                             "value.tmp-AbC123"})
        std::ofstream(folder.path() / name) << "copy";

    {
        // A writer at work holds the folder's lock shared: its temporary is not stale.
        FileDescriptor writer(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A flock belongs to the opened file, not to the process, so this lock conflicts with a
        // separate opening of the folder even within the same process. It is released when
        // `writer` closes at the end of the block, which is why the same call can succeed
        // afterwards.
        ASSERT_EQ(::flock(writer.get(), LOCK_SH), 0);
        EXPECT_EQ(AtomicFile::removeStaleTemporaries(folder.path(), "value"), 0u);
        // Six is "value" and the five planted names: nothing was removed under the lock.
        EXPECT_EQ(namesIn(folder.path()).size(), 6u);
    }

    EXPECT_EQ(AtomicFile::removeStaleTemporaries(folder.path(), "value"), 2u);
    EXPECT_EQ(namesIn(folder.path()),
              (std::vector<std::string>{".other.tmp-AbC123", ".value.tmp-short", "value", "value.tmp-AbC123"}));
    EXPECT_EQ(contentsOf(folder.path() / "value"), "kept");
    // An absent folder has nothing to clean and counts as zero.
    EXPECT_EQ(AtomicFile::removeStaleTemporaries(folder.path() / "absent", "value"), 0u);
}

TEST(AtomicFile, CreatePrivateFolderCreatesParentsAndSetsTheExactMode)
{
    test::TemporaryDirectory root;
    test::ScopedUmask umask(0);
    auto folder = root.path() / "a" / "b" / "private";
    ASSERT_TRUE(AtomicFile::createPrivateFolder(folder).has_value());
    EXPECT_EQ(modeOf(folder), 0700);
    // An existing folder is brought to the mode, whether it was looser or not.
    for (mode_t existing : {mode_t(0755), mode_t(0777), mode_t(0711), mode_t(0700)}) {
        ASSERT_EQ(::chmod(folder.c_str(), existing), 0);
        ASSERT_TRUE(AtomicFile::createPrivateFolder(folder).has_value());
        EXPECT_EQ(modeOf(folder), 0700) << std::oct << existing;
    }
    // The mode asked for is applied to an existing folder as well, here widening 0700 to 0750.
    ASSERT_TRUE(AtomicFile::createPrivateFolder(folder, 0750).has_value());
    EXPECT_EQ(modeOf(folder), 0750);
}

// A folder of the user's own that its owner cannot read or search is still the user's to repair.
TEST(AtomicFile, CreatePrivateFolderRepairsAFolderItsOwnerCannotRead)
{
    test::TemporaryDirectory root;
    // A gtest failure recorded in the child would be lost with it. The body therefore gathers
    // failures as text, which comes back to the parent, and an empty text means that all modes
    // passed.
    EXPECT_EQ(test::runAsAnyUser([&] {
        std::string failures;
        // Of these modes only 0500 lets the owner read; it lacks write permission instead. The
        // others cover no permission at all and write or search without read.
        for (mode_t existing : {mode_t(0000), mode_t(0300), mode_t(0100), mode_t(0200), mode_t(0500)}) {
            char name[16];
            std::snprintf(name, sizeof name, "mode-%04o", static_cast<unsigned>(existing));
            auto folder = root.path() / name;
            // mkdir is subject to the umask, so chmod sets the exact starting mode.
            if (::mkdir(folder.c_str(), 0700) != 0 || ::chmod(folder.c_str(), existing) != 0) {
                failures += std::string(name) + ": not made\n";
                continue;
            }
            // As to any user: only a folder its owner may read opens for reading.
            FileDescriptor readable(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            // Guards the test's own premise: if the capabilities were still in force, unreadable
            // folders would open here and the repair would be shown for root only.
            if (bool(readable) != bool(existing & 0400))
                failures += std::string(name) + ": readable " + std::to_string(bool(readable)) + "\n";
            readable.reset();
            auto repaired = AtomicFile::createPrivateFolder(folder);
            if (!repaired)
                failures += std::string(name) + ": " + repaired.error() + "\n";
            else if (modeOf(folder) != 0700)
                failures += std::string(name) + ": left at " + std::to_string(modeOf(folder)) + "\n";
        }
        return failures;
    }), "");
}

TEST(AtomicFile, CreatePrivateFolderRefusesAFileOrALinkInItsPlace)
{
    test::TemporaryDirectory root;
    std::ofstream(root.path() / "file") << "x";
    std::filesystem::create_directory(root.path() / "real");
    // A mode other than 0700 is needed here, or a change made through the link would not show in
    // the last check.
    ASSERT_EQ(::chmod((root.path() / "real").c_str(), 0755), 0);
    std::filesystem::create_symlink(root.path() / "real", root.path() / "link");
    for (const char* name : {"file", "link"})
        EXPECT_FALSE(AtomicFile::createPrivateFolder(root.path() / name).has_value()) << name;
    // The folder behind the link keeps its mode.
    EXPECT_EQ(modeOf(root.path() / "real"), 0755);
}

// A loose folder swapped for a link to one of the user's files after it was checked and before
// its mode is set: the folder that was checked gets the mode, the file keeps its own.
TEST(AtomicFile, CreatePrivateFolderSetsTheModeOfTheFolderItCheckedOnly)
{
    test::TemporaryDirectory root;
    auto folder = root.path() / "private";
    auto file = root.path() / "notes.txt";
    std::filesystem::create_directory(folder);
    // The folder starts loose so that its mode has to be changed; the swap runs only when a mode
    // change comes.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    std::ofstream(file) << "mine";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    {
        test::BeforeNextModeChange swap([&] { test::swapForLink(folder, file); });
        (void)AtomicFile::createPrivateFolder(folder);
        // Without this check the test could pass with no swap having happened. It has to stand
        // inside the block, while `swap` still exists.
        ASSERT_TRUE(swap.ran());
    }
    // symlink_status does not follow the link, so this confirms that the swap took place;
    // swapForLink itself reports nothing.
    EXPECT_EQ(std::filesystem::symlink_status(folder).type(), std::filesystem::file_type::symlink);
    EXPECT_EQ(modeOf(file), 0644);
    // The checked folder now stands under its moved name and still received the mode, so the
    // change followed the opened folder and not its path. A chmod by path would have gone through
    // the link to notes.txt.
    EXPECT_EQ(modeOf(root.path() / "private.moved"), 0700);
    // Then the link itself is refused.
    EXPECT_FALSE(AtomicFile::createPrivateFolder(folder).has_value());
    EXPECT_EQ(modeOf(file), 0644);
}

} // namespace
} // namespace sorvanite
