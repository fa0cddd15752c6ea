#include "forensics/BackupStoredCopies.h"

#include "ForensicFixtures.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;

// The listings made on the first look-up answer as the file system does, for every kind of entry
// a backup may hold in place of a copy or of its folder.
TEST(BackupStoredCopies, FindsWhatTheFileSystemHoldsAndNothingOutsideTheBackup)
{
    test::TemporaryDirectory folder;
    fs::path backup = folder.path() / "backup";
    fs::path outside = folder.path() / "outside";
    test::writeFile(outside / "secret", "outside");
    test::writeFile(backup / "ab" / "abcdef", "in its folder");
    test::writeFile(backup / "toplevel", "at the top");
    test::writeFile(backup / "cd", "a file where a folder would be");
    fs::create_directories(backup / "ef" / "efgh");
    fs::create_directory_symlink(outside, backup / "li");
    fs::create_symlink(outside / "secret", backup / "ab" / "ablink");
    fs::create_symlink(outside / "secret", backup / "toplink");

    struct Case {
        const char* fileID;
        std::optional<fs::path> copy;
    };
    const Case cases[] = {
        {"abcdef", backup / "ab" / "abcdef"},
        {"toplevel", backup / "toplevel"},
        {"abmissing", std::nullopt},
        {"cdef", std::nullopt},  // its folder is a file
        {"efgh", std::nullopt},  // a folder, not a file
        {"lisecret", std::nullopt}, // its folder is a link out of the backup
        {"secret", std::nullopt},
        {"ablink", std::nullopt},
        {"toplink", std::nullopt},
        {"zz0000", std::nullopt}, // no such folder
        {"", std::nullopt},
        {"..", std::nullopt},
        {"ab/../toplevel", std::nullopt},
    };
    BackupStoredCopies copies(backup);
    for (int round = 0; round < 2; ++round) {
        for (const auto& [fileID, copy] : cases)
            EXPECT_EQ(copies.find(fileID), copy) << fileID << " in round " << round;
    }
    // A listing only rules copies out: a copy found is checked on disk again.
    fs::remove(backup / "ab" / "abcdef");
    EXPECT_EQ(copies.find("abcdef"), std::nullopt);
    // A backup that cannot be listed is asked entry by entry.
    BackupStoredCopies unlisted(folder.path() / "no backup here");
    EXPECT_EQ(unlisted.find("abcdef"), std::nullopt);
}

} // namespace
} // namespace sorvanite
