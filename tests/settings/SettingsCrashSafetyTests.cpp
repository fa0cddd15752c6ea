#include "settings/SettingsManager.h"
#include "support/FileInspection.h"
#include "support/TemporaryDirectory.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvanite {
namespace {

using test::namesIn;

// Two records large enough that each write takes many system calls.
AppSettings writerRecord(bool first)
{
    AppSettings record;
    record.theme = first ? AppTheme::midnightAmber : AppTheme::frostedSlate;
    record.wireGuardCompanionConf = std::string(512 * 1024, first ? 'a' : 'b');
    record.customSTIXFeedURLs.assign(200, first ? "https://first.example/feed" : "https://second.example/feed");
    return record;
}

[[noreturn]] void writeForever(const std::filesystem::path& folder)
{
    SettingsManager manager(std::make_shared<KeyValueStore>(folder));
    const AppSettings records[] = {writerRecord(true), writerRecord(false)};
    for (unsigned i = 0;; ++i)
        manager.update([&](AppSettings& s) { s = records[i % 2]; });
}

// A writer killed at any moment leaves the previous or the new record, never a torn file.
TEST(SettingsCrashSafety, WriterKilledAtRandomPointsLeavesAWholeRecord)
{
    test::TemporaryDirectory directory;
    const auto folder = directory.path() / "sorvanite";
    const AppSettings first = writerRecord(true);
    const AppSettings second = writerRecord(false);

    // The first record is in place before any writer starts, so every round has a whole record
    // to find however slowly the machine runs.
    SettingsManager(std::make_shared<KeyValueStore>(folder)).update([&](AppSettings& s) { s = first; });

    std::mt19937 random(20261214);
    std::uniform_int_distribution<int> delayMicroseconds(0, 40'000);
    int secondsSeen = 0;
    constexpr int kills = 40;

    for (int round = 0; round < kills; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            writeForever(folder);

        ::usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        KeyValueStore store(folder);
        auto stored = store.data(SettingsManager::userDefaultsKey);
        ASSERT_TRUE(stored) << stored.error().message;
        ASSERT_TRUE(stored->has_value());
        auto decoded = AppSettings::decode(asText(**stored));
        ASSERT_TRUE(decoded) << "torn record after round " << round << ": " << decoded.error().what();
        EXPECT_TRUE(*decoded == first || *decoded == second) << "round " << round;
        secondsSeen += *decoded == second;
    }
    // How many rounds ended on the second record goes into the test report.
    RecordProperty("roundsEndingOnTheSecondRecord", secondsSeen);

    // A later store over the same folder loads the surviving record, and sweeps the temporary
    // copies that killed writers left behind (each a whole record, secrets included).
    SettingsManager survivor(std::make_shared<KeyValueStore>(folder));
    AppSettings loaded = survivor.settings();
    EXPECT_TRUE(loaded == first || loaded == second);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{std::string(SettingsManager::userDefaultsKey)});
}

// Killed writers' copies are swept at load and when persistence is turned off, never a live one's.
TEST(SettingsCrashSafety, StaleCopiesOfTheRecordAreSweptAtLoadAndWhenPersistenceStops)
{
    test::TemporaryDirectory directory;
    const auto folder = directory.path() / "sorvanite";
    auto store = std::make_shared<KeyValueStore>(folder);
    ASSERT_TRUE(store->set(SettingsManager::userDefaultsKey, asBytes("{}")));
    const std::string copy = ".com.sorvanite.settings.v2.tmp-";
    auto plant = [&](std::string_view suffix) {
        std::ofstream(folder / (copy + std::string(suffix))) << R"({"wireGuardCompanionConf":"PrivateKey = x"})";
    };

    plant("Ab12Cd");
    SettingsManager manager(store);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{std::string(SettingsManager::userDefaultsKey)});

    plant("Ef34Gh");
    manager.update([](AppSettings& s) { s.persistPreferencesLocally = false; });
    EXPECT_TRUE(namesIn(folder).empty());
}

} // namespace
} // namespace sorvanite
