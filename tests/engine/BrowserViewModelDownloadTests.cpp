/*
 * Serves attachments from a loopback server and checks where the engine saves them, under which
 * name and file mode, and what its screening makes of them. Navigating to an attachment becomes a
 * download, whose item turns up at the front of ephemeralDownloads. The tests therefore wait for
 * the list to reach the expected size before they read front(). The last test goes round the
 * engine's navigation and starts a download directly on the network session of a closed tab, which
 * must come to nothing.
 */
#include "EngineTestSupport.h"
#include "engine/policy/DownloadDestination.h"
#include "support/FileInspection.h"
#include "threat/SpywareIoC.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

// The attachment disposition is what turns the navigation into a download, since WebKit would show
// text/plain as a page. The filename goes between the quotes as it is, so it must not contain a
// quote or a backslash.
LoopbackHttpServer::Response attachment(std::string body, std::string filename)
{
    LoopbackHttpServer::Response response;
    response.body = std::move(body);
    response.headers = {{"Content-Type", "text/plain"},
                        {"Content-Disposition", "attachment; filename=\"" + filename + "\""}};
    return response;
}

} // namespace

TEST(BrowserViewModelDownloadTest, AnAttachmentIsSavedInTheLaunchFolderHashedScreenedAndQuarantinedOnAMatch)
{
    LoopbackHttpServer server;
    server.route("/first", attachment("same payload", "report.txt"));
    server.route("/second", attachment("same payload", "again.txt"));
    auto engine = makeTestEngine();
    // Both settings are switched on here so that the outcome does not hang on the defaults: the
    // scan finds the match and the quarantine acts on it.
    engine->settingsManager->update([](AppSettings& settings) {
        settings.autoScanDownloads = true;
        settings.autoQuarantineMaliciousDownloads = true;
    });
    auto tab = engine->activeTab();

    engine->navigate(server.baseURL() + "/first");
    ASSERT_TRUE(runUntil([&] { return engine->ephemeralDownloads->size() == 1; }));
    // Copied, because the second download takes over the front of the list while this item's
    // digest and path are still needed.
    DownloadedFileItem first = engine->ephemeralDownloads->front();
    EXPECT_EQ(first.filename, "report.txt");
    EXPECT_EQ(first.fileURL, engine->ephemeralDownloadsDir / "report.txt");
    EXPECT_TRUE(std::filesystem::exists(first.fileURL));
    // "same payload" is 4 + 1 + 7 = 12 bytes, and a SHA-256 digest of 32 bytes is written as 64
    // hex digits.
    EXPECT_EQ(first.byteCount, 12);
    EXPECT_EQ(first.sha256.size(), 64u);
    EXPECT_TRUE(first.checked);
    EXPECT_FALSE(first.spywareMatch);
    EXPECT_FALSE(first.quarantined);
    EXPECT_EQ(engine->activeSheet.get(), ActiveSheet::of(ActiveSheet::Kind::downloads));
    EXPECT_EQ(engine->runningDownloadCount(), 0u);

    // The same bytes again, now with an indicator of their digest: the file is removed.
    engine->spywareEngine->insert(
        std::vector{SpywareIoC(IoCType::sha256, first.sha256, "Digest Campaign", "Test Feed", "The payload.")},
        "Test Feed");
    engine->navigate(server.baseURL() + "/second");
    ASSERT_TRUE(runUntil([&] { return engine->ephemeralDownloads->size() == 2; }));
    DownloadedFileItem second = engine->ephemeralDownloads->front();
    EXPECT_EQ(second.filename, "again.txt");
    ASSERT_TRUE(second.spywareMatch);
    EXPECT_TRUE(second.quarantined);
    // Quarantine deletes the file but keeps its item in the list, so the user can still see what
    // was caught. The first file has the same digest yet stays, as it was screened before the
    // indicator existed.
    EXPECT_FALSE(std::filesystem::exists(second.fileURL));
    EXPECT_TRUE(std::filesystem::exists(first.fileURL));
}

TEST(BrowserViewModelDownloadTest, ASuggestedNameLongerThanAFileNameMayBeIsSavedCutToFit)
{
    LoopbackHttpServer server;
    // The first name has 300 + 4 = 304 bytes. The second has 251 + 4 = 255, right at the usual
    // Linux limit for one file name.
    struct {
        std::string suggested;
        std::string extension;
    } const cases[] = {
        {std::string(300, 'a') + ".pdf", ".pdf"},
        {std::string(251, 'b') + ".txt", ".txt"},
    };
    auto engine = makeTestEngine();
    std::size_t count = 0;
    for (const auto& c : cases) {
        std::string route = "/long" + std::to_string(count);
        server.route(route, attachment("payload", c.suggested));
        engine->navigate(server.baseURL() + route);
        // The engine is shared by the rounds and its list keeps growing, so the wait is for the
        // running total: 1, then 2.
        ++count;
        ASSERT_TRUE(runUntil([&] { return engine->ephemeralDownloads->size() == count; }))
            << engine->toastMessage->value_or("");
        DownloadedFileItem item = engine->ephemeralDownloads->front();
        // The expected name comes from the engine's own policy function, so the two checks that
        // follow test that function's result independently: it fits the limit, and the cut falls
        // before the extension.
        EXPECT_EQ(item.filename, DownloadDestination::fittedName(c.suggested));
        EXPECT_LE(item.filename.size(), DownloadDestination::maximumNameBytes);
        EXPECT_TRUE(item.filename.ends_with(c.extension)) << item.filename;
        EXPECT_TRUE(std::filesystem::exists(item.fileURL));
        EXPECT_EQ(item.byteCount, 7);
    }
}

TEST(BrowserViewModelDownloadTest, DownloadsAreWrittenForTheOwnerAlone)
{
    LoopbackHttpServer server;
    // A script and a web page stand beside plain text to show that the kind of file earns no wider
    // mode, such as an execute bit.
    const std::string names[] = {"plain.txt", "script.sh", "page.html"};
    for (const auto& name : names)
        server.route("/" + name, attachment("payload", name));
    auto engine = makeTestEngine();
    std::size_t count = 0;
    for (const auto& name : names) {
        engine->navigate(server.baseURL() + "/" + name);
        ++count;
        ASSERT_TRUE(runUntil([&] { return engine->ephemeralDownloads->size() == count; }))
            << engine->toastMessage->value_or("");
        DownloadedFileItem item = engine->ephemeralDownloads->front();
        EXPECT_EQ(item.fileURL, engine->ephemeralDownloadsDir / name);
        // 0600 lets the owner read and write and gives the group and others nothing.
        EXPECT_EQ(modeOf(item.fileURL), 0600) << name;
    }
}

TEST(BrowserViewModelDownloadTest, ATornDownTabsSessionCancelsEveryDownload)
{
    LoopbackHttpServer server;
    server.route("/late", attachment("late payload", "late.txt"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    // Fetched while the tab is still open; the test's own hold on the tab lets it go on using the
    // session after closeTab.
    WebKitNetworkSession* session = tab->dataStore();

    // Heard before the tab's own handlers, so the outcome is seen however the download ends.
    struct Outcome {
        bool failed = false;
        bool finished = false;
    } outcome;
    // The handlers are lambdas without captures, turned into plain function pointers by the +, so
    // the outcome reaches them through the user data pointer.
    gulong started = g_signal_connect(session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
        g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
            static_cast<Outcome*>(data)->failed = true;
        }), data);
        g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
            static_cast<Outcome*>(data)->finished = true;
        }), data);
    }), &outcome);
    engine->closeTab(tab->id);
    ASSERT_TRUE(tab->isTornDown());

    WebKitDownload* download = webkit_network_session_download_uri(session, (server.baseURL() + "/late").c_str());
    // WebKit emits "finished" after a failure too, so this wait ends either way and the failed
    // flag tells which it was.
    ASSERT_TRUE(runUntil([&] { return outcome.finished; }));
    EXPECT_TRUE(outcome.failed);
    const char* userDownloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    // WebKit by default saves to the user's download folder, so a download without the engine's
    // handling could land there or in the home folder. The first path may be null where no such
    // folder is configured, hence the check inside the loop.
    for (const char* folder : {userDownloads, g_get_home_dir()}) {
        if (folder && std::filesystem::is_directory(folder)) {
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "late.txt")) << folder;
        }
    }
    EXPECT_TRUE(engine->ephemeralDownloads->empty());
    // webkit_network_session_download_uri hands its caller a reference, which is given back here.
    g_object_unref(download);
    // The handler points at outcome on this stack frame, so it must be gone before the test
    // returns.
    g_signal_handler_disconnect(session, started);
}
