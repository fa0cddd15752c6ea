#include "settings/PendingSettingsChanges.h"
#include "settings/SettingsManager.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace sorvanite {
namespace {

using Change = std::function<void(AppSettings&)>;

// The record that could not be read while the changes were made.
AppSettings storedRecord()
{
    AppSettings stored = AppSettings::defaults();
    stored.theme = AppTheme::midnightAmber;
    stored.customHomepageURL = "https://mine.example";
    stored.torPort = 9150;
    stored.customWallpaperPath = "/home/me/wall.png";
    stored.customBlockedTrackerDomains = {"ads.mine.example", "track.mine.example"};
    stored.aiKeySlotLabels = {{"groq.primary", "Work"}};
    return stored;
}

// Makes `changes` to the defaults one after another, as the store does while it runs on them,
// noting each; then makes the noted changes to the stored record.
AppSettings replayed(const std::vector<Change>& changes, bool resetFirst = false)
{
    PendingSettingsChanges pending;
    AppSettings current = AppSettings::defaults();
    if (resetFirst)
        pending.noteReset();
    for (const auto& change : changes) {
        AppSettings after = current;
        change(after);
        SettingsManager::sanitize(after);
        pending.note(current, after);
        current = after;
    }
    return pending.appliedTo(storedRecord(), current);
}

TEST(PendingSettingsChanges, OnlyWhatTheUserChangedIsMadeToTheStoredRecord)
{
    struct Case {
        const char* name;
        std::vector<Change> changes;
        Change expected;
        bool resetFirst = false;
    };
    const Case cases[] = {
        {"nothing", {}, [](AppSettings&) {}},
        {"a whole copy of the record, unchanged",
         {[](AppSettings& s) { s = AppSettings::defaults(); }}, [](AppSettings&) {}},
        {"one switch", {[](AppSettings& s) { s.compactToolbar = true; }},
         [](AppSettings& s) { s.compactToolbar = true; }},
        {"a field set and set back: the last word counts",
         {[](AppSettings& s) { s.theme = AppTheme::midnightAmber; },
          [](AppSettings& s) { s.theme = AppTheme::quantumCyanViolet; }},
         [](AppSettings& s) { s.theme = AppTheme::quantumCyanViolet; }},
        {"a text, as sanitized", {[](AppSettings& s) { s.customHomepageURL = "  https://new.example \n"; }},
         [](AppSettings& s) { s.customHomepageURL = "https://new.example"; }},
        {"the wallpaper set", {[](AppSettings& s) { s.customWallpaperPath = "/tmp/new.png"; }},
         [](AppSettings& s) { s.customWallpaperPath = "/tmp/new.png"; }},
        {"a domain added", {[](AppSettings& s) { s.customBlockedTrackerDomains.push_back("New.Example"); }},
         [](AppSettings& s) { s.customBlockedTrackerDomains.push_back("new.example"); }},
        {"a domain the record has already, added",
         {[](AppSettings& s) { s.customBlockedTrackerDomains.push_back("ads.mine.example"); }}, [](AppSettings&) {}},
        {"a domain added and removed again",
         {[](AppSettings& s) { s.customBlockedTrackerDomains.push_back("ads.mine.example"); },
          [](AppSettings& s) { s.customBlockedTrackerDomains.clear(); }},
         [](AppSettings&) {}},
        {"a domain the record has, added, then removed",
         {[](AppSettings& s) { s.customBlockedTrackerDomains = {"x.example", "ads.mine.example"}; },
          [](AppSettings& s) { s.customBlockedTrackerDomains = {"x.example"}; }},
         [](AppSettings& s) { s.customBlockedTrackerDomains.push_back("x.example"); }},
        {"a feed added", {[](AppSettings& s) { s.customSTIXFeedURLs.push_back("https://feed.example/a.json"); }},
         [](AppSettings& s) { s.customSTIXFeedURLs = {"https://feed.example/a.json"}; }},
        {"a label set",
         {[](AppSettings& s) { s.aiKeySlotLabels["openai.primary"] = "Home"; }},
         [](AppSettings& s) { s.aiKeySlotLabels["openai.primary"] = "Home"; }},
        {"a label the record has, set and removed",
         {[](AppSettings& s) { s.aiKeySlotLabels["groq.primary"] = "Old"; },
          [](AppSettings& s) { s.aiKeySlotLabels.erase("groq.primary"); }},
         [](AppSettings& s) { s.aiKeySlotLabels.erase("groq.primary"); }},
        {"a reset, then a switch", {[](AppSettings& s) { s.compactToolbar = true; }},
         [](AppSettings& s) {
             s = AppSettings::defaults();
             s.compactToolbar = true;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings expected = storedRecord();
        c.expected(expected);
        EXPECT_EQ(replayed(c.changes, c.resetFirst), expected);
    }
}

TEST(PendingSettingsChanges, EmptyUntilAChangeIsNotedAndAfterClear)
{
    PendingSettingsChanges pending;
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(pending.appliedTo(storedRecord(), AppSettings::defaults()), storedRecord());
    pending.noteReset();
    EXPECT_FALSE(pending.empty());
    pending.clear();
    EXPECT_TRUE(pending.empty());
    AppSettings changed = AppSettings::defaults();
    changed.compactToolbar = true;
    pending.note(AppSettings::defaults(), changed);
    EXPECT_FALSE(pending.empty());
}

} // namespace
} // namespace sorvanite
