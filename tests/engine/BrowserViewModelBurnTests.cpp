/*
 * Checks the burn, which wipes the session's state: what a direct call leaves behind, when the
 * idle check triggers it, and which exported files it deletes under which settings. Another test
 * burns in the middle of a transfer and watches the server's end of the connection to see that it
 * stops. Where the keys are expected to rotate, a changed public key fingerprint is the sign that
 * a burn took place.
 */
#include "EngineTestSupport.h"
#include "support/ScriptedTcpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace sorvanite;
using namespace sorvanite::test;

TEST(BrowserViewModelBurnTest, ABurnLeavesOneHomepageTabANewFingerprintAndAnEmptyDownloadsFolder)
{
    auto engine = makeTestEngine();
    // With the tab the engine starts with, these two calls make three, one for each value of the
    // flag, so the burn has both kinds to close.
    engine->openNewTab(std::nullopt, true);
    engine->openNewTab(std::nullopt, false);
    ASSERT_EQ(engine->tabs->size(), 3u);
    std::string fingerprint = engine->vault.get()->publicKeyFingerprint();
    // Written straight into the folder, without an entry in ephemeralDownloads, so the burn must
    // clear the folder itself and not just the files it has listed. The temporary stream closes at
    // the end of the statement, before the burn runs.
    std::ofstream(engine->ephemeralDownloadsDir / "left-over.txt") << "left over";
    engine->allowedClassicalHosts.set({"127.0.0.2"});
    engine->activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::vault));

    engine->burnAllSessions(false);

    ASSERT_EQ(engine->tabs->size(), 1u);
    auto tab = engine->tabs->front();
    // The selected ID is stored apart from the tab list, so it must be moved to the new tab as
    // well.
    EXPECT_EQ(engine->activeTabID.get(), tab->id);
    EXPECT_TRUE(tab->isStartPage.get());
    EXPECT_EQ(engine->addressText.get(), "");
    EXPECT_NE(engine->vault.get()->publicKeyFingerprint(), fingerprint);
    // The folder itself has to survive the burn. On a missing path is_empty would throw, so this
    // check comes first and names the cause.
    EXPECT_TRUE(std::filesystem::is_directory(engine->ephemeralDownloadsDir));
    EXPECT_TRUE(std::filesystem::is_empty(engine->ephemeralDownloadsDir));
    EXPECT_TRUE(engine->ephemeralDownloads->empty());
    EXPECT_TRUE(engine->allowedClassicalHosts->empty());
    EXPECT_FALSE(engine->activeSheet.get().has_value());
    EXPECT_EQ(engine->toastMessage.get(), "All ephemeral sessions burned \u00B7 ML-KEM-1024 keys rotated");
}

TEST(BrowserViewModelBurnTest, TheIdleCheckBurnsOnlyOnceTheIdleMinutesHavePassed)
{
    auto engine = makeTestEngine();
    engine->settingsManager->update([](AppSettings& settings) { settings.autoBurnIdleMinutes = 5; });
    std::string fingerprint = engine->vault.get()->publicKeyFingerprint();

    // The engine was made a moment ago, so the five minutes have not passed and the keys must stay
    // the same.
    engine->checkIdleAutoBurnOnForeground();
    EXPECT_EQ(engine->vault.get()->publicKeyFingerprint(), fingerprint);

    // Moving the last activity back replaces the waiting: 6 minutes exceed the limit of 5, so the
    // next check burns. The "5m" in the toast is the setting, not the time that passed.
    engine->lastActivityDate.set(std::chrono::system_clock::now() - std::chrono::minutes(6));
    engine->checkIdleAutoBurnOnForeground();
    EXPECT_NE(engine->vault.get()->publicKeyFingerprint(), fingerprint);
    EXPECT_EQ(engine->toastMessage.get(), "Auto-burned ephemeral session after 5m idle");
}

TEST(BrowserViewModelBurnTest, ABurnDuringADownloadCancelsItRemovesItsPartialFileAndAnnouncesNothing)
{
    // Promises a large attachment, sends a little of it now and then, and holds the connection
    // open until the browser goes away.
    std::atomic<bool> browserClosed{false};
    ScriptedTcpServer server([&browserClosed](ScriptedTcpServer::Connection& connection) {
        if (!connection.readRequestHead())
            return;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                           "Content-Disposition: attachment; filename=\"large.bin\"\r\n"
                           "Content-Length: 1073741824\r\n\r\n";
        // With 16 KiB per round and a wait of 100 ms between rounds, about 160 KiB go out each
        // second. The promised 1073741824 bytes would take well over an hour, so the burn meets a
        // transfer that is still running.
        Bytes chunk(16 * 1024, 0x5A);
        if (!connection.write(ByteView(reinterpret_cast<const std::uint8_t*>(head.data()), head.size())))
            return;
        while (connection.write(chunk))
            connection.waitForClose(std::chrono::milliseconds(100));
        // Reached only when a write fails after the head was sent; the early returns above leave
        // the flag false.
        browserClosed = true;
    });
    auto engine = makeTestEngine();
    std::vector<std::string> toasts;
    // toastMessage holds just the latest text, so the observer collects them all for the checks at
    // the end.
    auto token = engine->toastMessage.observe([&toasts](const std::optional<std::string>& toast) {
        if (toast)
            toasts.push_back(*toast);
    });
    // The error_code overloads keep a missing folder, or a file that vanishes between listing and
    // query, from throwing inside the poll.
    auto partialFileHasBytes = [&engine] {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(engine->ephemeralDownloadsDir, ignored)) {
            if (entry.is_regular_file(ignored) && entry.file_size(ignored) > 0)
                return true;
        }
        return false;
    };

    engine->navigate("http://127.0.0.1:" + std::to_string(server.port()) + "/large.bin");
    // A download can count as running before it has written anything, so the test also waits for
    // bytes on disk; otherwise there might be no partial file for the burn to remove.
    ASSERT_TRUE(runUntil([&] { return engine->runningDownloadCount() == 1 && partialFileHasBytes(); }));

    engine->burnAllSessions(false);
    // No main loop turn lies between the burn and these checks, so the count and the folder must
    // be cleared before the call returns.
    EXPECT_EQ(engine->runningDownloadCount(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(engine->ephemeralDownloadsDir));

    // The transfer really stops, and nothing is written or announced after it.
    ASSERT_TRUE(runUntil([&] { return browserClosed.load(); }));
    // Gives late callbacks of the cancelled download the chance to run. The folder and the list
    // are then checked again, because such a callback could bring back a file or an entry.
    flushMainLoop(*engine);
    EXPECT_TRUE(std::filesystem::is_directory(engine->ephemeralDownloadsDir));
    EXPECT_TRUE(std::filesystem::is_empty(engine->ephemeralDownloadsDir));
    EXPECT_TRUE(engine->ephemeralDownloads->empty());
    for (const auto& toast : toasts) {
        EXPECT_EQ(toast.find("SHA-256 clean"), std::string::npos) << toast;
        EXPECT_FALSE(toast.starts_with("Download failed")) << toast;
    }
    EXPECT_EQ(toasts.back(), "All ephemeral sessions burned \u00B7 ML-KEM-1024 keys rotated");
}

TEST(BrowserViewModelBurnTest, TheBurnDeletesTheExportsOfWhatItWipes)
{
    const std::vector<std::string> reportExports = {"sorvanite-mvt-report.md", "sorvanite-mvt-report.json"};
    const std::vector<std::string> auditExports = {"sorvanite-tls-audit.json", "sorvanite-tls-audit.csv"};
    const std::vector<std::string> vaultExports = {"sorvanite-backup.hxvault"};
    // The first row turns all three settings on, the others one at a time. A setting that deleted
    // another group's exports would show up in the row where it alone is on.
    struct {
        bool wipesDownloads;
        bool clearsAuditLog;
        bool rotatesVaultKeys;
    } const cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& c : cases) {
        auto engine = makeTestEngine();
        engine->settingsManager->update([&c](AppSettings& settings) {
            settings.burnWipesDownloads = c.wipesDownloads;
            settings.burnClearsTLSAuditLog = c.clearsAuditLog;
            settings.burnRotatesVaultKeys = c.rotatesVaultKeys;
        });
        const auto& folder = engine->temporaryFolder();
        for (const auto& names : {reportExports, auditExports, vaultExports}) {
            for (const auto& name : names)
                ASSERT_TRUE(folder.writeFile(name, asBytes("exported")).has_value());
        }
        // Belongs to none of the three groups, so it must remain even in the row that turns
        // everything on.
        ASSERT_TRUE(folder.writeFile("sorvanite-wallpaper.jpg", asBytes("picture")).has_value());

        engine->burnAllSessions(false);

        // Existence must be the opposite of the setting, so files that should stay are checked as
        // strictly as those that should go.
        for (const auto& name : reportExports)
            EXPECT_EQ(std::filesystem::exists(folder.path() / name), !c.wipesDownloads) << name;
        for (const auto& name : auditExports)
            EXPECT_EQ(std::filesystem::exists(folder.path() / name), !c.clearsAuditLog) << name;
        for (const auto& name : vaultExports)
            EXPECT_EQ(std::filesystem::exists(folder.path() / name), !c.rotatesVaultKeys) << name;
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "sorvanite-wallpaper.jpg")) << "the burn keeps the file";
    }
}
