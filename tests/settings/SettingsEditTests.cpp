#include "settings/AppSettingsFields.h"
#include "settings/SettingsEdit.h"

#include <gtest/gtest.h>
#include <set>
#include <type_traits>

namespace sorvanite {
namespace {

AppSettings usersRecord()
{
    AppSettings record = AppSettings::defaults();
    record.theme = AppTheme::midnightAmber;
    record.customWallpaperPath = "/home/me/wall.png";
    record.torPort = 65535;
    record.autoBurnIdleMinutes = std::numeric_limits<std::int64_t>::max();
    record.customBlockedTrackerDomains = {"ads.mine.example", "track.mine.example"};
    record.aiKeySlotLabels = {{"groq.primary", "Work"}};
    return record;
}

// Only the parts that differ are edited; each takes the state the source has, and the rest of the
// record it is made to stays.
TEST(SettingsEdit, MakesToAnotherRecordOnlyThePartsThatDiffer)
{
    AppSettings from = AppSettings::defaults();
    from.customBlockedTrackerDomains = {"shown.example", "gone.example"};
    from.aiKeySlotLabels = {{"openai.primary", "Home"}};
    AppSettings to = from;
    to.compactToolbar = true;
    to.customBlockedTrackerDomains = {"shown.example", "new.example"};
    to.aiKeySlotLabels = {{"groq.backup", "Spare"}};

    AppSettings record = usersRecord();
    record.customBlockedTrackerDomains.push_back("gone.example");
    record.aiKeySlotLabels["openai.primary"] = "Mine";

    AppSettings expected = usersRecord();
    expected.compactToolbar = true;
    expected.customBlockedTrackerDomains.push_back("new.example");
    expected.aiKeySlotLabels["groq.backup"] = "Spare";
    const SettingsEdit edit = SettingsEdit::between(from, to);
    EXPECT_EQ(edit.appliedTo(record, to), expected);
    EXPECT_TRUE(SettingsEdit::between(to, to).empty());
    EXPECT_EQ(SettingsEdit::between(to, to).appliedTo(record, to), record);
}

// Every plain field of each unlike record differs from the record's, every case of each
// enumeration is in one of them, and they hold every entry the edit names in another state.
TEST(SettingsEdit, UnlikeRecordsDifferInEveryPart)
{
    AppSettings named = AppSettings::defaults();
    named.customBlockedTrackerDomains = {"ads.mine.example", "named.example"};
    named.aiKeySlotLabels = {{"named.primary", "x"}};
    const SettingsEdit edit = SettingsEdit::between(AppSettings::defaults(), named);
    for (const AppSettings& record : {AppSettings::defaults(), usersRecord()}) {
        std::vector<AppSettings> unlike;
        for (std::size_t variant = 1; variant <= SettingsEdit::unlikeVariants(); ++variant)
            unlike.push_back(edit.unlike(record, variant));
        AppSettingsFields::forEach([&](std::string_view name, auto member) {
            SCOPED_TRACE(std::string(name));
            using Field = std::remove_cvref_t<decltype(record.*member)>;
            if constexpr (std::same_as<Field, std::vector<std::string>>) {
                for (const auto& other : unlike) {
                    for (const auto& element : other.*member)
                        EXPECT_EQ(std::ranges::count(record.*member, element), 0) << element;
                }
            } else if constexpr (std::same_as<Field, std::map<std::string, std::string>>) {
                for (const auto& other : unlike) {
                    for (const auto& [key, value] : record.*member)
                        EXPECT_NE((other.*member).at(key), value) << key;
                }
            } else {
                EXPECT_FALSE(unlike[0].*member == record.*member);
                if constexpr (RawValueEnum<Field>) {
                    std::set<Field> cases{record.*member};
                    for (const auto& other : unlike)
                        cases.insert(other.*member);
                    EXPECT_EQ(cases.size(), caseCount<Field>());
                }
            }
        });
        EXPECT_EQ(unlike[0].customBlockedTrackerDomains.size() + record.customBlockedTrackerDomains.size(),
                  record == AppSettings::defaults() ? 2u : 3u);
        EXPECT_TRUE(unlike[0].aiKeySlotLabels.contains("named.primary"));
    }
}

} // namespace
} // namespace sorvanite
