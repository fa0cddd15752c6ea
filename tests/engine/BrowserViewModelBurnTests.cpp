#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace sorvanite;
using namespace sorvanite::test;

TEST(BrowserViewModelBurnTest, ABurnLeavesOneHomepageTabANewFingerprintAndAnEmptyDownloadsFolder)
{
    auto engine = makeTestEngine();
    engine->openNewTab(std::nullopt, true);
    engine->openNewTab(std::nullopt, false);
    ASSERT_EQ(engine->tabs->size(), 3u);
    std::string fingerprint = engine->vault.get()->publicKeyFingerprint();
    std::ofstream(engine->ephemeralDownloadsDir / "left-over.txt") << "left over";
    engine->allowedClassicalHosts.set({"127.0.0.2"});
    engine->activeSheet.set(ActiveSheet::of(ActiveSheet::Kind::vault));

    engine->burnAllSessions(false);

    ASSERT_EQ(engine->tabs->size(), 1u);
    auto tab = engine->tabs->front();
    EXPECT_EQ(engine->activeTabID.get(), tab->id);
    EXPECT_TRUE(tab->isStartPage.get());
    EXPECT_EQ(engine->addressText.get(), "");
    EXPECT_NE(engine->vault.get()->publicKeyFingerprint(), fingerprint);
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

    engine->checkIdleAutoBurnOnForeground();
    EXPECT_EQ(engine->vault.get()->publicKeyFingerprint(), fingerprint);

    engine->lastActivityDate.set(std::chrono::system_clock::now() - std::chrono::minutes(6));
    engine->checkIdleAutoBurnOnForeground();
    EXPECT_NE(engine->vault.get()->publicKeyFingerprint(), fingerprint);
    EXPECT_EQ(engine->toastMessage.get(), "Auto-burned ephemeral session after 5m idle");
}
