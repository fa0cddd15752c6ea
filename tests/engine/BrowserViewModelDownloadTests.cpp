#include "EngineTestSupport.h"
#include "threat/SpywareIoC.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace sorvanite;
using namespace sorvanite::test;

namespace {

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
    engine->settingsManager->update([](AppSettings& settings) {
        settings.autoScanDownloads = true;
        settings.autoQuarantineMaliciousDownloads = true;
    });
    auto tab = engine->activeTab();

    engine->navigate(server.baseURL() + "/first");
    ASSERT_TRUE(runUntil([&] { return engine->ephemeralDownloads->size() == 1; }));
    DownloadedFileItem first = engine->ephemeralDownloads->front();
    EXPECT_EQ(first.filename, "report.txt");
    EXPECT_EQ(first.fileURL, engine->ephemeralDownloadsDir / "report.txt");
    EXPECT_TRUE(std::filesystem::exists(first.fileURL));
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
    EXPECT_FALSE(std::filesystem::exists(second.fileURL));
    EXPECT_TRUE(std::filesystem::exists(first.fileURL));
}
