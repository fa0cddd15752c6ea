/*
 * Checks how settings changes made in memory, while the stored record could not be read, are later
 * carried over to that record. Changes run on a copy of the defaults and are noted one by one,
 * then appliedTo makes them to the stored record. What has to survive is the intent of a change,
 * not the final value in memory: a toggle turns the stored value, a set field takes the value set,
 * and lists and maps merge entry by entry. The table drives these rules through one helper, and a
 * smaller test covers when there is anything pending.
 */
#include "settings/PendingSettingsChanges.h"
#include "settings/SettingsManager.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace sorvanite {
namespace {

using Change = std::function<void(AppSettings&)>;

// The record that could not be read while the changes were made.
AppSettings storedRecord()
{
    // The fields set here differ from the defaults, so a case that wrongly copies a field from
    // memory over the stored one shows up as a mismatch.
    AppSettings stored = AppSettings::defaults();
    stored.theme = AppTheme::midnightAmber;
    stored.customHomepageURL = "https://mine.example";
    stored.torPort = 9150;
    stored.backgroundStyle = BackgroundStyle::customImage;
    stored.customWallpaperPath = "/home/me/wall.png";
    stored.compactToolbar = true;
    stored.zaraderUzazirProfileJSON = R"({"name":"home relay"})";
    stored.customBlockedTrackerDomains = {"ads.mine.example", "track.mine.example"};
    stored.aiKeySlotLabels = {{"groq.primary", "Work"}};
    return stored;
}

// The tunnel screen's start: a mode without the browser's tunnel is promoted to the one with it.
void promoteTunnelMode(AppSettings& s)
{
    // The outcome depends on the mode found, so replaying has to work from the stored mode: off in
    // memory gives quantumBrowserTunnel, while a stored wireGuardRosenpass must give dualHybrid.
    // Both results are left alone by a second call, so repeating the change is harmless.
    if (s.quantumVPNMode == QuantumVPNMode::off)
        s.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel;
    else if (s.quantumVPNMode == QuantumVPNMode::wireGuardRosenpass)
        s.quantumVPNMode = QuantumVPNMode::dualHybrid;
}

// A burn's wallpaper reset.
void resetWallpaper(AppSettings& s)
{
    // The path is cleared unconditionally, but the style changes only if it depended on the custom
    // image.
    s.customWallpaperPath = std::nullopt;
    if (s.backgroundStyle == BackgroundStyle::customImage)
        s.backgroundStyle = BackgroundStyle::quantumWallpaper;
}

// Makes `changes` to the defaults one after another, as the store does while it runs on them,
// noting each; then makes the noted changes to `stored`.
AppSettings replayed(const std::vector<Change>& changes, bool resetFirst, const AppSettings& stored)
{
    PendingSettingsChanges pending;
    AppSettings current = AppSettings::defaults();
    // The reset is noted ahead of the changes, so they count as made after it.
    if (resetFirst)
        pending.noteReset();
    for (const auto& change : changes) {
        // This must see the record as it was before the change, so it comes before current is
        // replaced. Its result goes to note, because comparing before and after cannot tell a
        // field set to the value it already had from one left alone.
        auto unlikeRuns = pending.runOnUnlike(change, current);
        AppSettings after = current;
        change(after);
        // Sanitizing comes before noting, so the cleaned value is what gets replayed:
        // "New.Example" reaches the stored list as "new.example".
        SettingsManager::sanitize(after);
        pending.note(current, after, std::move(unlikeRuns));
        // The next change starts from this result, which is what makes a second toggle undo the
        // first.
        current = after;
    }
    return pending.appliedTo(stored, current);
}

TEST(PendingSettingsChanges, OnlyWhatTheUserChangedIsMadeToTheStoredRecord)
{
    // expected is itself a change, made to a copy of the stored record, so a case states only how
    // the result differs from what was stored.
    struct Case {
        const char* name;
        std::vector<Change> changes;
        Change expected;
        bool resetFirst = false;
        // What the stored record holds besides storedRecord().
        Change stored = [](AppSettings&) {};
    };
    // The stored compactToolbar is true and the one in memory false. Two turns leave the stored
    // true; three give false, though memory ends at true; a turn, a set to false and a turn give
    // true whatever was stored. Domains go by entry: adding and then clearing "ads.mine.example"
    // leaves memory as empty as it began, yet the stored pair shrinks to "track.mine.example". New
    // entries go behind the stored ones, and an entry already there is not added twice.
    const Case cases[] = {
        {"nothing", {}, [](AppSettings&) {}},
        {"a whole record assigned: every plain field is set, as in memory",
         {[](AppSettings& s) { s = AppSettings::defaults(); }},
         [](AppSettings& s) {
             // Saved before the assignment below overwrites them. Memory's lists and maps were
             // empty already, so assigning the defaults removes no entry and the stored ones stay,
             // while plain fields all take the default. The two collections not saved here are
             // empty in the stored record anyway.
             const auto lists = s.customBlockedTrackerDomains;
             const auto labels = s.aiKeySlotLabels;
             s = AppSettings::defaults();
             s.customBlockedTrackerDomains = lists;
             s.aiKeySlotLabels = labels;
         }},
        {"one switch", {[](AppSettings& s) { s.hxOnlyDefault = true; }},
         [](AppSettings& s) { s.hxOnlyDefault = true; }},
        {"a switch set to what it is in memory", {[](AppSettings& s) { s.compactToolbar = false; }},
         [](AppSettings& s) { s.compactToolbar = false; }},
        {"a switch turned, then turned back: as the stored record has it",
         {[](AppSettings& s) { s.compactToolbar = !s.compactToolbar; },
          [](AppSettings& s) { s.compactToolbar = !s.compactToolbar; }},
         [](AppSettings&) {}},
        {"a switch turned three times: the stored value, turned",
         {[](AppSettings& s) { s.compactToolbar = !s.compactToolbar; },
          [](AppSettings& s) { s.compactToolbar = !s.compactToolbar; },
          [](AppSettings& s) { s.compactToolbar = !s.compactToolbar; }},
         [](AppSettings& s) { s.compactToolbar = false; }},
        {"a switch turned, set, then turned: from the value set",
         {[](AppSettings& s) { s.compactToolbar = !s.compactToolbar; },
          [](AppSettings& s) { s.compactToolbar = false; },
          [](AppSettings& s) { s.compactToolbar = !s.compactToolbar; }},
         [](AppSettings& s) { s.compactToolbar = true; }},
        {"the wallpaper reset by a burn, where memory has none", {resetWallpaper},
         [](AppSettings& s) {
             // Clearing a path that memory never had changes nothing there, but the stored
             // "/home/me/wall.png" still has to go, and with it the customImage style.
             s.customWallpaperPath.reset();
             s.backgroundStyle = BackgroundStyle::quantumWallpaper;
         }},
        {"the wallpaper reset by a burn, where the stored style is no custom image", {resetWallpaper},
         [](AppSettings& s) { s.customWallpaperPath.reset(); }, false,
         [](AppSettings& s) { s.backgroundStyle = BackgroundStyle::solidObsidian; }},
        {"a style chosen, then the wallpaper reset by a burn: the style chosen",
         {[](AppSettings& s) { s.backgroundStyle = BackgroundStyle::minimalGradient; }, resetWallpaper},
         [](AppSettings& s) {
             // By the time of the reset the style in memory is minimalGradient, so the reset
             // leaves it alone, and the explicit choice replaces the stored solidObsidian.
             s.customWallpaperPath.reset();
             s.backgroundStyle = BackgroundStyle::minimalGradient;
         },
         false, [](AppSettings& s) { s.backgroundStyle = BackgroundStyle::solidObsidian; }},
        {"the tunnel's mode promoted from the stored one", {promoteTunnelMode},
         [](AppSettings& s) { s.quantumVPNMode = QuantumVPNMode::dualHybrid; }, false,
         [](AppSettings& s) { s.quantumVPNMode = QuantumVPNMode::wireGuardRosenpass; }},
        {"the tunnel's mode promoted where the stored one has it already", {promoteTunnelMode, promoteTunnelMode},
         [](AppSettings&) {}, false, [](AppSettings& s) { s.quantumVPNMode = QuantumVPNMode::dualHybrid; }},
        {"the tunnel's mode promoted from the stored default", {promoteTunnelMode},
         [](AppSettings& s) { s.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel; }},
        {"a tunnel profile removed that memory never had",
         {[](AppSettings& s) { s.zaraderUzazirProfileJSON.clear(); }},
         [](AppSettings& s) { s.zaraderUzazirProfileJSON.clear(); }},
        {"the port set to the default it has in memory", {[](AppSettings& s) { s.torPort = 9050; }},
         [](AppSettings& s) { s.torPort = 9050; }},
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
        {"a domain the record has, added and removed again: the removal counts",
         {[](AppSettings& s) { s.customBlockedTrackerDomains.push_back("ads.mine.example"); },
          [](AppSettings& s) { s.customBlockedTrackerDomains.clear(); }},
         [](AppSettings& s) { s.customBlockedTrackerDomains = {"track.mine.example"}; }},
        {"a domain the record has, added, then removed",
         {[](AppSettings& s) { s.customBlockedTrackerDomains = {"x.example", "ads.mine.example"}; },
          [](AppSettings& s) { s.customBlockedTrackerDomains = {"x.example"}; }},
         [](AppSettings& s) { s.customBlockedTrackerDomains = {"track.mine.example", "x.example"}; }},
        {"a domain added, removed, then removed again where memory lacks it",
         {[](AppSettings& s) { s.customBlockedTrackerDomains.push_back("ads.mine.example"); },
          [](AppSettings& s) { std::erase(s.customBlockedTrackerDomains, "ads.mine.example"); },
          [](AppSettings& s) { std::erase(s.customBlockedTrackerDomains, "ads.mine.example"); }},
         [](AppSettings& s) { s.customBlockedTrackerDomains = {"track.mine.example"}; }},
        {"a domain the record has, removed and added once more",
         {[](AppSettings& s) { s.customBlockedTrackerDomains.push_back("ads.mine.example"); },
          [](AppSettings& s) { std::erase(s.customBlockedTrackerDomains, "ads.mine.example"); },
          [](AppSettings& s) { s.customBlockedTrackerDomains.push_back("ads.mine.example"); }},
         [](AppSettings&) {}},
        {"a feed added", {[](AppSettings& s) { s.customSTIXFeedURLs.push_back("https://feed.example/a.json"); }},
         [](AppSettings& s) { s.customSTIXFeedURLs = {"https://feed.example/a.json"}; }},
        {"a label set",
         {[](AppSettings& s) { s.aiKeySlotLabels["openai.primary"] = "Home"; }},
         [](AppSettings& s) { s.aiKeySlotLabels["openai.primary"] = "Home"; }},
        {"a label the record has, set and removed",
         {[](AppSettings& s) { s.aiKeySlotLabels["groq.primary"] = "Old"; },
          [](AppSettings& s) { s.aiKeySlotLabels.erase("groq.primary"); }},
         [](AppSettings& s) { s.aiKeySlotLabels.erase("groq.primary"); }},
        {"a label set, removed, then removed again where memory lacks it",
         {[](AppSettings& s) { s.aiKeySlotLabels["groq.primary"] = "Work"; },
          [](AppSettings& s) { s.aiKeySlotLabels.erase("groq.primary"); },
          [](AppSettings& s) { s.aiKeySlotLabels.erase("groq.primary"); }},
         [](AppSettings& s) { s.aiKeySlotLabels.erase("groq.primary"); }},
        {"a label set to the value the record has already",
         {[](AppSettings& s) { s.aiKeySlotLabels["groq.primary"] = "Work"; }}, [](AppSettings&) {}},
        {"a reset, then a switch", {[](AppSettings& s) { s.compactToolbar = true; }},
         [](AppSettings& s) {
             // Unlike assigning a default record, a noted reset discards the stored lists and
             // labels too; only the switch turned afterwards remains on top of the defaults.
             s = AppSettings::defaults();
             s.compactToolbar = true;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's own adjustment is made before expected is copied, so both sides start from
        // the same record.
        AppSettings stored = storedRecord();
        c.stored(stored);
        AppSettings expected = stored;
        c.expected(expected);
        EXPECT_EQ(replayed(c.changes, c.resetFirst, stored), expected);
    }
}

TEST(PendingSettingsChanges, EmptyUntilAChangeIsNotedAndAfterClear)
{
    PendingSettingsChanges pending;
    EXPECT_TRUE(pending.empty());
    // With nothing noted, the stored record comes back as it was, and the defaults passed as the
    // second argument do not leak into it.
    EXPECT_EQ(pending.appliedTo(storedRecord(), AppSettings::defaults()), storedRecord());
    pending.noteReset();
    // A reset counts as pending even though no field change was noted, otherwise it could be
    // dropped before it reached the stored record.
    EXPECT_FALSE(pending.empty());
    pending.clear();
    EXPECT_TRUE(pending.empty());
    AppSettings changed = AppSettings::defaults();
    changed.compactToolbar = true;
    // The difference between before and after is enough to make a change pending, even with an
    // empty third argument.
    pending.note(AppSettings::defaults(), changed, {});
    EXPECT_FALSE(pending.empty());
}

} // namespace
} // namespace sorvanite
