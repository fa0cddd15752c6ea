/*
 * Checks the downloads sheet at three levels: the size text on its own, the presenter that turns
 * the browser's list of downloads into rows, and the view that draws those rows in a window. The
 * presenter and view tests share one fixture, whose list, browser->ephemeralDownloads, drives the
 * sheet: a test sets it and then reads the rows. Whether a row can be shared depends on the disk,
 * so the tests create some files in the fixture's folder and only name others.
 */
#include "MainLoop.h"
#include "SheetTestWindow.h"
#include "WidgetTree.h"
#include "engine/BrowserViewModel.h"
#include "presenters/DownloadsSheetFileSize.h"
#include "presenters/DownloadsSheetPresenter.h"
#include "support/TemporaryDirectory.h"
#include "views/DownloadsSheetView.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::click;
using sorvanite::test::SheetTestWindow;
using Badge = DownloadsSheetState::Badge;

namespace {

// Sixty-four characters, the length item() looks for when it marks a file as checked. The size
// lines show just the first sixteen, 9f86d081884c7d65. Nothing computes it from the files the
// tests write.
constexpr const char* digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// The sheet's match line joins two of these texts, the name and the description, as "Pegasus:
// Known implant hash".
SpywareMatch pegasusMatch()
{
    return SpywareMatch(Uuid::random(), FindingSeverity::critical, IoCType::sha256, digest, digest, "Pegasus",
                        "STIX 2.1", "Known implant hash");
}

// Gives each test a browser, a folder and a dismissal count of its own. Members are built in the
// order they are declared, so the toolkit has started before the browser exists; keep
// toolkitStarted first.
struct DownloadsSheetFixture : ::testing::Test {
    // The comma expression runs the call for its effect and stores true, which lets a member
    // initializer do the work of a constructor body.
    bool toolkitStarted = (test::initializeToolkit(), true);
    std::shared_ptr<BrowserViewModel> browser = BrowserViewModel::create();
    test::TemporaryDirectory folder;
    int dismissals = 0;

    // A file on disk in the test's folder.
    std::filesystem::path file(const std::string& name, const std::string& content = "payload")
    {
        auto path = folder.path() / name;
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the path is returned.
        std::ofstream(path) << content;
        return path;
    }
    // Builds a download without touching the disk: a path that was never passed through file()
    // stands for a file that is gone.
    static DownloadedFileItem item(std::string name, std::filesystem::path path, std::int64_t bytes,
                                   std::string sha256, std::optional<SpywareMatch> match, bool quarantined)
    {
        DownloadedFileItem item;
        item.filename = std::move(name);
        item.fileURL = std::move(path);
        item.byteCount = bytes;
        // As the engine records it with scanning on: the check runs on every hashed file.
        item.checked = match.has_value() || sha256.size() == 64;
        // The two moves come after checked is worked out, because that line reads the digest's
        // length and whether there is a match. "unavailable" has 11 characters, so without a match
        // the file counts as not checked.
        item.sha256 = std::move(sha256);
        item.spywareMatch = std::move(match);
        item.quarantined = quarantined;
        return item;
    }
};

using DownloadsSheetPresenterTest = DownloadsSheetFixture;
using DownloadsSheetViewTest = DownloadsSheetFixture;

} // namespace

TEST(DownloadsSheetFileSizeTest, DecimalFileSizes)
{
    // Units step by 1000, not 1024. Kilobytes are whole, megabytes show up to one decimal and
    // gigabytes up to two, without trailing zeros. 999'499 rounds to 999 KB, while 999'600 would
    // round to 1000 KB and so moves up to 1 MB. A negative count reads as zero.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "Zero KB"},       {1, "1 byte"},          {999, "999 bytes"},        {1000, "1 KB"},
        {1500, "2 KB"},       {999'499, "999 KB"},    {999'600, "1 MB"},         {1'500'000, "1.5 MB"},
        {2'000'000, "2 MB"},  {1'234'567'890, "1.23 GB"}, {5'000'000'000'000, "5 TB"}, {-3, "Zero KB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(downloadsFileSizeText(bytes), text) << bytes;
}

// Covers each badge from a full list that is set before the presenter is built.
TEST_F(DownloadsSheetPresenterTest, RowsAndBadges)
{
    // Only these three files exist; gone.bin and removed.txt are just paths, which is what makes
    // their rows unshareable.
    auto kept = file("kept.bin");
    auto clean = file("clean.pdf");
    auto unhashed = file("unreadable.zip");
    struct Case {
        DownloadedFileItem item;
        Badge badge;
        const char* badgeText;
        ShellColor color;
        const char* sizeLine;
        std::optional<std::string> matchLine;
        bool shareable;
    };
    // The badge follows the item's fields: quarantined wins over a match, a match wins over clean,
    // and an unmatched file that was not checked is shown as not scanned. Sharing depends on the
    // file instead, so a matched file still on disk keeps its button.
    const Case cases[] = {
        {item("clean.pdf", clean, 1500, digest, std::nullopt, false), Badge::clean, "CLEAN", ShellColor::green,
         "2 KB · SHA-256: 9f86d081884c7d65…", std::nullopt, true},
        // The digest could not be made, so the check never looked at the file.
        {item("unreadable.zip", unhashed, 7, "unavailable", std::nullopt, false), Badge::notScanned, "NOT SCANNED",
         ShellColor::secondary, "7 bytes · SHA-256: unavailable…", std::nullopt, true},
        {item("kept.bin", kept, 2'500'000, digest, pegasusMatch(), false), Badge::matched, "MATCHED IoC",
         ShellColor::orange, "2.5 MB · SHA-256: 9f86d081884c7d65…", "Pegasus: Known implant hash", true},
        // Quarantined: the engine deleted the file.
        {item("gone.bin", folder.path() / "gone.bin", 0, digest, pegasusMatch(), true), Badge::quarantined,
         "QUARANTINED", ShellColor::red, "Zero KB · SHA-256: 9f86d081884c7d65…", "Pegasus: Known implant hash", false},
        // Removed by other means: the row stays without its share button.
        {item("removed.txt", folder.path() / "removed.txt", 12, digest, std::nullopt, false), Badge::clean, "CLEAN",
         ShellColor::green, "12 bytes · SHA-256: 9f86d081884c7d65…", std::nullopt, false},
    };
    std::vector<DownloadedFileItem> items;
    for (const auto& each : cases)
        items.push_back(each.item);
    browser->ephemeralDownloads.set(items);

    DownloadsSheetPresenter presenter(browser, [this] { ++dismissals; });
    const auto& rows = presenter.state.get().rows;
    // Stops the test on a wrong count, since the loop below uses one index for both the rows and
    // the cases.
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        const auto& expected = cases[index];
        SCOPED_TRACE(expected.item.filename);
        // The list holds copies of the items, so a row must carry over the id that share() later
        // takes.
        EXPECT_EQ(row.id, expected.item.id);
        EXPECT_EQ(row.filename, expected.item.filename);
        EXPECT_EQ(row.badge, expected.badge);
        EXPECT_EQ(row.badgeText, expected.badgeText);
        EXPECT_EQ(row.badgeColor, expected.color);
        EXPECT_EQ(row.sizeLine, expected.sizeLine);
        EXPECT_EQ(row.matchLine, expected.matchLine);
        EXPECT_EQ(row.shareable, expected.shareable);
    }

    // A file removed while the sheet is up loses its button when the rows are built again.
    std::filesystem::remove(clean);
    // Deleting a file does not change the list, so the test asks for the rebuild itself. Row 0 is
    // clean.pdf, and it stays in the list without its button.
    presenter.refresh();
    EXPECT_FALSE(presenter.state.get().rows[0].shareable);
    EXPECT_EQ(presenter.state.get().rows.size(), std::size(cases));
}

TEST_F(DownloadsSheetPresenterTest, FollowsTheListAndSharesOnlyFilesOnDisk)
{
    // Built over an empty list, so the rows checked later can only come from the presenter
    // following the list.
    DownloadsSheetPresenter presenter(browser, [this] { ++dismissals; });
    EXPECT_TRUE(presenter.state.get().rows.empty());

    auto first = item("a.txt", file("a.txt"), 7, digest, std::nullopt, false);
    // This path is never written to disk, and the item is quarantined as well.
    auto quarantined = item("b.bin", folder.path() / "b.bin", 7, digest, pegasusMatch(), true);
    browser->ephemeralDownloads.set({first});
    // A download that finishes while the sheet is up goes on top.
    browser->ephemeralDownloads.set({quarantined, first});
    ASSERT_EQ(presenter.state.get().rows.size(), 2u);
    // The rows keep the order of the list, so the first item set is the top row.
    EXPECT_EQ(presenter.state.get().rows[0].id, quarantined.id);

    presenter.share(quarantined.id);
    EXPECT_FALSE(presenter.state.get().shareURL) << "no share button, nothing to share";
    presenter.share(first.id);
    EXPECT_EQ(presenter.state.get().shareURL, first.fileURL);
    presenter.shareClosed();
    EXPECT_FALSE(presenter.state.get().shareURL);

    // A burn that deletes downloads empties the list.
    browser->ephemeralDownloads.set({});
    EXPECT_TRUE(presenter.state.get().rows.empty());
    presenter.done();
    EXPECT_EQ(dismissals, 1);
}

// Runs the real widgets from an empty list to an open share dialog, with the main loop turning
// between the steps.
TEST_F(DownloadsSheetViewTest, ShowsTheEmptyStateThenTheRowsAndSharesAFile)
{
    // Declared before the window, so it outlives the view whose callback refers to it.
    int closes = 0;
    SheetTestWindow host;
    auto* view = Gtk::make_managed<DownloadsSheetView>(browser, [&] { ++closes; });
    host.present(*view);
    EXPECT_TRUE(view->showsEmptyState());
    EXPECT_FALSE(host.savePicture("ui-downloads-empty.png").empty());

    auto kept = item("report-kept.bin", file("report-kept.bin"), 48'213, digest, pegasusMatch(), false);
    auto clean = item("paper.pdf", file("paper.pdf"), 1'532'001, digest, std::nullopt, false);
    auto gone = item("implant.dylib", folder.path() / "implant.dylib", 0, digest, pegasusMatch(), true);
    auto unscanned = item("archive.zip", file("archive.zip"), 912, "unavailable", std::nullopt, false);
    browser->ephemeralDownloads.set({kept, clean, gone, unscanned});
    // Both conditions are awaited together, so the badge checks below find all four rows in place.
    ASSERT_TRUE(iterateUntil([&] { return !view->showsEmptyState() && view->rowCount() == 4; }));
    EXPECT_EQ(view->badgeText(0).raw(), "MATCHED IoC");
    EXPECT_EQ(view->badgeText(1).raw(), "CLEAN");
    EXPECT_EQ(view->badgeText(2).raw(), "QUARANTINED");
    EXPECT_EQ(view->badgeText(3).raw(), "NOT SCANNED");
    // Row 2 is the quarantined file, which has no button at all rather than a disabled one.
    EXPECT_EQ(view->shareButton(2), nullptr);
    ASSERT_NE(view->shareButton(1), nullptr);
    // Comparing with an empty list, instead of testing empty(), makes a failure print what the
    // call returned.
    EXPECT_EQ(test::imagesWithoutThemeIcon(GTK_WIDGET(view->gobj())), std::vector<std::string>{});
    host.waitForFrame();
    EXPECT_FALSE(host.savePicture("ui-downloads-rows.png").empty());

    click(*view->shareButton(1));
    ASSERT_NE(view->shareDialog(), nullptr);
    ASSERT_NE(view->shareDialog()->dialog(), nullptr);
    EXPECT_EQ(view->presenter().state.get().shareURL, clean.fileURL);
    view->shareDialog()->respond("close");
    EXPECT_FALSE(view->presenter().state.get().shareURL) << "closing the share dialog clears the file";
    // Closing the share dialog must leave the sheet itself open.
    EXPECT_EQ(closes, 0);
    host.removeSheet();
}
