/*
 * Tests the path of a download from response to message: whether a response becomes a download,
 * which name and folder the file gets, what screening the finished file finds, and what text the
 * user sees. Some naming tests pass in their own check for taken paths and their own prefixes, so
 * that collisions can be staged without a disk; others use a temporary folder. The screening tests
 * share a fixture whose indicator engine knows the digest of the bytes "abc", so writing those
 * bytes makes a file match whenever it is scanned.
 */
#include "engine/policy/DownloadDestination.h"
#include "engine/policy/DownloadResponseRule.h"
#include "engine/policy/DownloadScreening.h"
#include "engine/policy/DownloadToastText.h"

#include "base/UnicodeText.h"
#include "base/Uuid.h"
#include "support/TemporaryDirectory.h"
#include "threat/SpywareIoCEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace sorvanite {
namespace {

namespace fs = std::filesystem;
using test::TemporaryDirectory;

// SHA-256("abc"), FIPS 180-2 appendix B.1.
constexpr std::string_view kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The stream closes when the function returns, so the bytes are written out before the caller
// screens the file. An existing file is replaced.
void writeFile(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(DownloadDestination, NamesAreCleanedLastPathComponents)
{
    // Pairs of suggested and expected name. A trailing slash does not empty the name ("folder/"
    // gives "folder"), and a name with nothing usable left becomes "download.bin". The literals
    // are split after \xAE and \x8B because a hex escape takes in the hex digits that follow it:
    // "\xAEfd" would be read as one escape.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"report.pdf", "report.pdf"},
        {"../../etc/report.pdf", "report.pdf"},
        {"invoice\xE2\x80\xAE" "fdp.sh", "invoicefdp.sh"}, // U+202E would show it as "invoicehs.pdf"
        {"a\xE2\x80\x8B" "b.txt", "ab.txt"},                // zero-width space
        {"bell\x07.txt", "bell.txt"},
        {"", "download.bin"},
        {"/", "download.bin"},
        {"folder/", "folder"},
        {"\xE2\x80\xAE", "download.bin"},
        {" .. ", "download.bin"},
    };
    for (const auto& [suggested, expected] : cases)
        EXPECT_EQ(DownloadDestination::safeName(suggested), expected) << suggested;
}

TEST(DownloadDestination, ALongNameIsCutBetweenCharactersAndKeepsItsExtension)
{
    auto repeat = [](std::string_view piece, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    // The last check in the loop bounds this limit: "AAAAAA-" takes 7 bytes and ".wkdownload" 11,
    // which leaves at most 237 of 255 bytes for the name.
    const std::size_t limit = DownloadDestination::maximumNameBytes;
    // The extension is the ending that must survive the cut. Of ".tar.gz" that is ".gz", and a
    // 40-letter ending is too long to be kept as one. The leading "x" shifts the four-byte
    // characters by one, so the cut meets them at another offset.
    struct {
        std::string suggested;
        std::string extension;
    } const cases[] = {
        {repeat("a", 300) + ".pdf", ".pdf"},
        {repeat("\xC3\xA9", 200) + ".tar.gz", ".gz"},
        {repeat("\xE6\x97\xA5", 100) + ".txt", ".txt"},
        {repeat("\xF0\x9F\x98\x80", 80) + ".html", ".html"},
        {"x" + repeat("\xF0\x9F\x98\x80", 80), ""},
        {repeat("b", 250) + "." + repeat("e", 40), ""},
        {repeat("c", 1000), ""},
    };
    for (const auto& c : cases) {
        std::string name = DownloadDestination::safeName(c.suggested);
        EXPECT_LE(name.size(), limit) << name;
        // A UTF-8 character has at most four bytes, so leaving out one that does not fit wastes
        // three at most.
        EXPECT_GE(name.size(), limit - 3) << "cut no shorter than a character needs: " << name;
        EXPECT_TRUE(UnicodeText::isValidUtf8(name)) << name;
        EXPECT_TRUE(name.ends_with(c.extension)) << name;
        // What stands before the extension must be an unchanged start of the suggestion. With no
        // extension expected, this covers the whole name.
        std::string stem = name.substr(0, name.size() - c.extension.size());
        EXPECT_TRUE(c.suggested.starts_with(stem)) << name;
        // With a unique prefix and WebKit's side file it is still a valid file name.
        EXPECT_LE(std::string("AAAAAA-").size() + name.size() + std::string(".wkdownload").size(), 255u);
    }
    // Exactly at the limit, (limit - 4) + 4 bytes, nothing may be cut.
    std::string fits = repeat("d", limit - 4) + ".pdf";
    EXPECT_EQ(DownloadDestination::safeName(fits), fits);
}

TEST(DownloadDestination, ATakenNameGetsAFreshPrefixUntilItIsFree)
{
    const fs::path folder = "/downloads";
    std::set<fs::path> taken;
    // Captures the set by reference, so paths inserted later count as taken in the next call.
    auto isTaken = [&](const fs::path& path) { return taken.contains(path); };
    std::vector<std::string> prefixes{"AAAAAA", "BBBBBB", "CCCCCC"};
    std::size_t next = 0;
    // The counter picks the prefix and also shows how many were drawn. The modulo lets a caller
    // that never finds a free name go on drawing without running past the vector.
    auto prefix = [&]() -> std::optional<std::string> { return prefixes.at(next++ % prefixes.size()); };

    EXPECT_EQ(DownloadDestination::choose(folder, "", isTaken, prefix), folder / "download.bin");
    // A free plain name is used without drawing a prefix.
    EXPECT_EQ(next, 0u);

    taken.insert(folder / "download.bin");
    EXPECT_EQ(DownloadDestination::choose(folder, "x/download.bin", isTaken, prefix), folder / "AAAAAA-download.bin");

    // Starts again at "AAAAAA", so the two taken names are met in turn and the third prefix wins.
    next = 0;
    taken.insert(folder / "AAAAAA-download.bin");
    taken.insert(folder / "BBBBBB-download.bin");
    EXPECT_EQ(DownloadDestination::choose(folder, "download.bin", isTaken, prefix), folder / "CCCCCC-download.bin");

    // Nothing free, or no randomness: no destination rather than a shared one.
    auto alwaysTaken = [](const fs::path&) { return true; };
    // Every path is taken here, so the search has to give up after some number of tries instead of
    // looping.
    EXPECT_EQ(DownloadDestination::choose(folder, "a.txt", alwaysTaken, prefix), std::nullopt);
    EXPECT_EQ(DownloadDestination::choose(folder, "a.txt", alwaysTaken, [] { return std::optional<std::string>{}; }),
              std::nullopt);
}

TEST(DownloadDestination, TheRealPrefixIsSixCharactersOfAUuidAndTheDiskCounts)
{
    TemporaryDirectory folder;
    auto onDisk = [](const fs::path& path) { return DownloadDestination::existsOnDisk(path); };
    // Without a fourth argument, choose() draws its prefixes from its own source.
    auto first = DownloadDestination::choose(folder.path(), "download.bin", onDisk);
    ASSERT_EQ(first, folder.path() / "download.bin");
    // Occupies the plain name, so the next call must fall back to a prefix.
    writeFile(*first, "x");

    auto second = DownloadDestination::choose(folder.path(), "download.bin", onDisk);
    ASSERT_TRUE(second.has_value());
    std::string name = second->filename().string();
    ASSERT_EQ(name.size(), 6 + 1 + std::string_view("download.bin").size());
    EXPECT_TRUE(name.ends_with("-download.bin"));
    EXPECT_EQ(name.substr(0, 6).find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    EXPECT_EQ(second->parent_path(), folder.path());

    // fs::exists follows a link and would report this one as absent. The link itself occupies the
    // name, so it has to count.
    fs::create_symlink(folder.path() / "missing-target", folder.path() / "dangling");
    EXPECT_TRUE(DownloadDestination::existsOnDisk(folder.path() / "dangling"));
    EXPECT_FALSE(DownloadDestination::existsOnDisk(folder.path() / "never-written"));
}

TEST(DownloadDestination, TheLaunchFolderIsPrivateAndNamedWithAUuid)
{
    TemporaryDirectory parent;
    auto folder = DownloadDestination::launchFolderIn(parent.path());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->parent_path(), parent.path());
    std::string name = folder->filename().string();
    ASSERT_TRUE(name.starts_with("sorvanite-ios-downloads-")) << name;
    EXPECT_TRUE(Uuid::parse(name.substr(std::string_view("sorvanite-ios-downloads-").size())).has_value()) << name;
    EXPECT_NE(DownloadDestination::launchFolderIn(parent.path()), folder);

    auto nested = *folder / "inner";
    EXPECT_TRUE(DownloadDestination::ensureFolder(nested));
    EXPECT_TRUE(DownloadDestination::ensureFolder(nested)); // already there
    // owner_all is mode 0700: the group and others get no access.
    EXPECT_EQ(fs::status(nested).permissions() & fs::perms::all, fs::perms::owner_all);

    // A plain file in the folder's place is a failure, not "already there".
    writeFile(parent.path() / "a-file", "x");
    EXPECT_FALSE(DownloadDestination::ensureFolder(parent.path() / "a-file"));
}

// GoogleTest builds a new fixture for each test, so detections do not carry over from one test to
// another.
class DownloadScreeningTest : public ::testing::Test {
protected:
    DownloadScreeningTest()
    {
        SpywareIoC flagged(IoCType::sha256, std::string(kAbcDigest), "Test Campaign", "Test Feed", "The abc file.");
        spyware.insert(std::span(&flagged, 1), "Test Feed");
    }

    TemporaryDirectory folder;
    SpywareIoCEngine spyware;
};

TEST_F(DownloadScreeningTest, TheFinishFollowsTheScanAndQuarantineSettings)
{
    struct Case {
        const char* name;
        std::string contents;
        bool scan;
        bool quarantine;
        bool matches;
        DownloadScreening::Quarantine state;
        bool fileRemains;
        std::string toast;
    };
    // The second row holds flagged bytes but is not scanned, so there is no match and the
    // quarantine setting has no effect. In the third the match is reported while the file stays.
    const std::vector<Case> cases{
        {"clean, scanned", "hello", true, true, false, DownloadScreening::Quarantine::notAsked, true,
         "✅ Downloaded f.txt (SHA-256 clean)"},
        {"flagged, scan off", "abc", false, true, false, DownloadScreening::Quarantine::notAsked, true,
         "✅ Downloaded f.txt (not scanned)"},
        {"flagged, quarantine off", "abc", true, false, true, DownloadScreening::Quarantine::notAsked, true,
         "⚠️ Spyware IoC in f.txt: Test Campaign"},
        {"flagged, quarantined", "abc", true, true, true, DownloadScreening::Quarantine::done, false,
         "⚠️ Spyware IoC in f.txt: Test Campaign"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The rows share one engine. Without this, the fourth row would find two detections, its
        // own and the third row's.
        spyware.clearDetections();
        auto file = folder.path() / "f.txt";
        writeFile(file, testCase.contents);

        auto result = DownloadScreening::screen(file, spyware, testCase.scan, testCase.quarantine);
        EXPECT_EQ(result.fileURL, file);
        EXPECT_EQ(result.filename, "f.txt");
        EXPECT_EQ(result.byteCount, testCase.contents.size());
        // The digest is computed even with the scan off; what follows the setting is the
        // comparison with the indicators.
        EXPECT_TRUE(result.hashed());
        EXPECT_EQ(result.checked, testCase.scan);
        EXPECT_EQ(result.spywareMatch.has_value(), testCase.matches);
        EXPECT_EQ(result.quarantine, testCase.state);
        EXPECT_EQ(result.quarantined(), testCase.state == DownloadScreening::Quarantine::done);
        EXPECT_EQ(fs::exists(file), testCase.fileRemains);
        EXPECT_EQ(result.toastText(), testCase.toast);

        auto detections = spyware.allDetections();
        ASSERT_EQ(detections.size(), testCase.matches ? 1u : 0u);
        if (testCase.matches) {
            EXPECT_EQ(detections[0].action(), "Download Scan");
            EXPECT_EQ(detections[0].target(), "f.txt");
        }
        // Clears the way for the next row. After a quarantine the file is already gone, and
        // fs::remove then just returns false.
        fs::remove(file);
    }
}

TEST_F(DownloadScreeningTest, TheDigestIsTheFilesSha256)
{
    auto file = folder.path() / "abc.bin";
    writeFile(file, "abc");
    auto result = DownloadScreening::screen(file, spyware, false, false);
    EXPECT_EQ(result.sha256, kAbcDigest);
    EXPECT_EQ(result.byteCount, 3u);
}

TEST_F(DownloadScreeningTest, AFileThatCannotBeRemovedIsNotCalledQuarantined)
{
    // A masqueraded executable that deletion cannot remove (a folder with something inside).
    auto stubborn = folder.path() / "invoice.pdf.exe";
    fs::create_directory(stubborn);
    // The file inside is what makes removal fail, since a folder that is not empty cannot be
    // removed as a single entry.
    writeFile(stubborn / "inside", "x");

    auto result = DownloadScreening::screen(stubborn, spyware, true, true);
    ASSERT_TRUE(result.spywareMatch.has_value());
    EXPECT_EQ(result.quarantine, DownloadScreening::Quarantine::failed);
    EXPECT_FALSE(result.quarantined());
    EXPECT_TRUE(fs::exists(stubborn));
    EXPECT_EQ(result.toastText(), "⚠️ Spyware IoC in invoice.pdf.exe: " + result.spywareMatch->campaign()
                                      + " (quarantine failed: the file is still in the downloads folder)");
}

TEST_F(DownloadScreeningTest, CleanIsClaimedOnlyForAHashedAndCheckedFile)
{
    // Both settings are on, yet without a readable file there is no digest, so the result must not
    // count as checked.
    auto missing = folder.path() / "gone.txt";
    auto result = DownloadScreening::screen(missing, spyware, true, true);
    EXPECT_EQ(result.sha256, "unavailable");
    EXPECT_FALSE(result.hashed());
    EXPECT_FALSE(result.checked);
    EXPECT_EQ(result.byteCount, 0u);
    EXPECT_EQ(result.toastText(), "⚠️ Downloaded gone.txt (SHA-256 unavailable, not checked)");
    EXPECT_EQ(result.toastText().find("clean"), std::string::npos);
}

TEST(DownloadToastText, StartAndFailure)
{
    EXPECT_EQ(DownloadToastText::started("report.pdf"), "Downloading report.pdf…");
    EXPECT_EQ(DownloadToastText::failed("Connection refused"), "Download failed: Connection refused");
}

TEST(DownloadResponseRule, UnshowableTypesAndAttachmentsBecomeDownloads)
{
    struct Row {
        bool canShow;
        std::optional<std::string_view> disposition;
        bool download;
    };
    // A type that cannot be shown is downloaded whatever the header says. Otherwise the
    // disposition type decides, in any letter case and with its parameters ignored; a missing
    // header acts like "inline".
    const std::vector<Row> rows{
        {true, std::nullopt, false},
        {true, "inline", false},
        {true, "attachment; filename=a.pdf", true},
        {true, "ATTACHMENT", true},
        {true, "Attachment; filename=\"x\"", true},
        {false, std::nullopt, true},
        {false, "inline", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DownloadResponseRule::shouldDownload(row.canShow, row.disposition), row.download)
            << row.canShow << " " << row.disposition.value_or("(none)");
}

} // namespace
} // namespace sorvanite
