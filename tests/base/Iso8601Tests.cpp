#include "base/Iso8601.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace std::chrono;
using Iso8601::TimePoint;

TimePoint at(year_month_day date, hours h = {}, minutes m = {}, seconds s = {})
{
    return TimePoint{sys_days{date} + h + m + s};
}

struct FormatCase {
    const char* name;
    TimePoint time;
    std::string_view text;
};

class Iso8601Format : public testing::TestWithParam<FormatCase> {};

TEST_P(Iso8601Format, WritesUtcWholeSecondsWithZ)
{
    EXPECT_EQ(Iso8601::format(GetParam().time), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Dates, Iso8601Format,
    testing::Values(
        FormatCase{"Example", at(2026y / 12 / 13, 21h, 38min, 56s), "2026-12-13T21:38:56Z"},
        FormatCase{"FractionDropped", at(2026y / 12 / 13, 21h, 38min, 56s) + 999'999'999ns, "2026-12-13T21:38:56Z"},
        FormatCase{"Epoch", TimePoint{}, "1970-01-01T00:00:00Z"},
        FormatCase{"PaddedFields", at(2001y / 2 / 3, 4h, 5min, 6s), "2001-02-03T04:05:06Z"},
        FormatCase{"LastSecondOfYear", at(1999y / 12 / 31, 23h, 59min, 59s), "1999-12-31T23:59:59Z"},
        FormatCase{"LeapDay", at(2024y / 2 / 29, 12h), "2024-02-29T12:00:00Z"},
        // Before 1970 the fraction is dropped by rounding down, to the second that holds the instant.
        FormatCase{"SecondBeforeEpoch", TimePoint{} - 1s, "1969-12-31T23:59:59Z"},
        FormatCase{"NanosecondBeforeEpoch", TimePoint{} - 1ns, "1969-12-31T23:59:59Z"},
        FormatCase{"FractionBeforeEpochDropped", at(1969y / 7 / 20, 20h, 17min, 40s) + 500ms, "1969-07-20T20:17:40Z"},
        FormatCase{"Year1900", at(1900y / 3 / 1), "1900-03-01T00:00:00Z"},
        FormatCase{"Year1700", at(1700y / 1 / 1, 6h), "1700-01-01T06:00:00Z"},
        // The ends of what TimePoint holds.
        FormatCase{"Latest", TimePoint::max(), "2262-04-11T23:47:16Z"},
        FormatCase{"Earliest", TimePoint::min(), "1677-09-21T00:12:43Z"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    std::string_view text;
    std::optional<TimePoint> time;
};

class Iso8601Parse : public testing::TestWithParam<ParseCase> {};

TEST_P(Iso8601Parse, ReadsOnlyWellFormedDates)
{
    EXPECT_EQ(Iso8601::parse(GetParam().text), GetParam().time) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Valid, Iso8601Parse,
    testing::Values(
        ParseCase{"Utc", "2026-12-13T21:38:56Z", at(2026y / 12 / 13, 21h, 38min, 56s)},
        ParseCase{"PlusTwoHours", "2026-12-13T21:38:56+02:00", at(2026y / 12 / 13, 19h, 38min, 56s)},
        ParseCase{"MinusFiveAndAHalfHours", "2026-12-13T21:38:56-05:30", at(2026y / 12 / 14, 3h, 8min, 56s)},
        ParseCase{"ZeroOffset", "2026-12-13T21:38:56+00:00", at(2026y / 12 / 13, 21h, 38min, 56s)},
        ParseCase{"NegativeZeroOffset", "2026-12-13T21:38:56-00:00", at(2026y / 12 / 13, 21h, 38min, 56s)},
        ParseCase{"OffsetIntoNextYear", "2026-12-31T23:30:00-01:00", at(2027y / 1 / 1, 0h, 30min)},
        ParseCase{"OffsetIntoPreviousYear", "2027-01-01T00:30:00+01:00", at(2026y / 12 / 31, 23h, 30min)},
        ParseCase{"LargestOffset", "2026-06-15T12:00:00+23:59", at(2026y / 6 / 14, 12h, 1min)},
        ParseCase{"LeapDay", "2024-02-29T00:00:00Z", at(2024y / 2 / 29)},
        ParseCase{"LeapDayOf2000", "2000-02-29T23:59:59Z", at(2000y / 2 / 29, 23h, 59min, 59s)},
        ParseCase{"LastSecondOfDay", "2026-04-30T23:59:59Z", at(2026y / 4 / 30, 23h, 59min, 59s)},
        ParseCase{"Epoch", "1970-01-01T00:00:00Z", TimePoint{}},
        ParseCase{"BeforeEpoch", "1969-12-31T23:59:59Z", TimePoint{} - 1s},
        ParseCase{"Latest", "2262-04-11T23:47:16Z", at(2262y / 4 / 11, 23h, 47min, 16s)},
        ParseCase{"LatestThroughOffset", "2262-04-12T01:47:16+02:00", at(2262y / 4 / 11, 23h, 47min, 16s)},
        ParseCase{"Earliest", "1677-09-21T00:12:44Z", at(1677y / 9 / 21, 0h, 12min, 44s)}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Invalid, Iso8601Parse,
    testing::Values(
        ParseCase{"Empty", "", std::nullopt},
        ParseCase{"DateOnly", "2026-12-13", std::nullopt},
        ParseCase{"MissingZone", "2026-12-13T21:38:56", std::nullopt},
        ParseCase{"LowercaseT", "2026-12-13t21:38:56Z", std::nullopt},
        ParseCase{"LowercaseZ", "2026-12-13T21:38:56z", std::nullopt},
        ParseCase{"BlankForT", "2026-12-13 21:38:56Z", std::nullopt},
        ParseCase{"FractionalSeconds", "2026-12-13T21:38:56.123Z", std::nullopt},
        ParseCase{"FractionalSecondsWithOffset", "2026-12-13T21:38:56.5+02:00", std::nullopt},
        ParseCase{"NoSeconds", "2026-12-13T21:38Z", std::nullopt},
        ParseCase{"Month00", "2026-00-13T21:38:56Z", std::nullopt},
        ParseCase{"Month13", "2026-13-13T21:38:56Z", std::nullopt},
        ParseCase{"Day00", "2026-12-00T21:38:56Z", std::nullopt},
        ParseCase{"Day32", "2026-12-32T21:38:56Z", std::nullopt},
        ParseCase{"April31", "2026-04-31T12:00:00Z", std::nullopt},
        ParseCase{"February29NotLeap", "2026-02-29T12:00:00Z", std::nullopt},
        ParseCase{"February29Of1900", "1900-02-29T12:00:00Z", std::nullopt},
        ParseCase{"February30LeapYear", "2024-02-30T12:00:00Z", std::nullopt},
        ParseCase{"Hour24", "2026-12-13T24:00:00Z", std::nullopt},
        ParseCase{"Minute60", "2026-12-13T21:60:00Z", std::nullopt},
        ParseCase{"Second60", "2026-12-31T23:59:60Z", std::nullopt},
        ParseCase{"OneDigitMonth", "2026-1-13T21:38:56Z", std::nullopt},
        ParseCase{"ShortYear", "226-12-13T21:38:56Z", std::nullopt},
        ParseCase{"SignedYear", "+2026-12-13T21:38:56Z", std::nullopt},
        ParseCase{"SlashSeparators", "2026/12/13T21:38:56Z", std::nullopt},
        ParseCase{"LeadingBlank", " 2026-12-13T21:38:56Z", std::nullopt},
        ParseCase{"TrailingBlank", "2026-12-13T21:38:56Z ", std::nullopt},
        ParseCase{"TrailingNewline", "2026-12-13T21:38:56Z\n", std::nullopt},
        ParseCase{"TrailingText", "2026-12-13T21:38:56Zjunk", std::nullopt},
        ParseCase{"ZAndOffset", "2026-12-13T21:38:56Z+02:00", std::nullopt},
        ParseCase{"OffsetWithoutColon", "2026-12-13T21:38:56+0200", std::nullopt},
        ParseCase{"OffsetHoursOnly", "2026-12-13T21:38:56+02", std::nullopt},
        ParseCase{"OffsetOneDigitHour", "2026-12-13T21:38:56+2:00", std::nullopt},
        ParseCase{"OffsetHour24", "2026-12-13T21:38:56+24:00", std::nullopt},
        ParseCase{"OffsetMinute60", "2026-12-13T21:38:56+02:60", std::nullopt},
        ParseCase{"OffsetNotDigits", "2026-12-13T21:38:56+0a:00", std::nullopt},
        ParseCase{"OffsetTrailingText", "2026-12-13T21:38:56+02:00x", std::nullopt},
        ParseCase{"LetterInYear", "2O26-12-13T21:38:56Z", std::nullopt},
        ParseCase{"FullWidthDigit", "\xef\xbc\x92" "026-12-13T21:38:56Z", std::nullopt},
        ParseCase{"EmbeddedNul", std::string_view("2026-12-13T21:38:56Z\0", 21), std::nullopt},
        // Beyond what TimePoint holds.
        ParseCase{"Year9999", "9999-12-31T23:59:59Z", std::nullopt},
        ParseCase{"Year0000", "0000-01-01T00:00:00Z", std::nullopt},
        ParseCase{"AfterLatest", "2262-04-11T23:47:17Z", std::nullopt},
        ParseCase{"AfterLatestThroughOffset", "2262-04-11T23:47:16-00:01", std::nullopt},
        ParseCase{"BeforeEarliest", "1677-09-21T00:12:43Z", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Iso8601, FormattedTextParsesBackToTheWholeSecond)
{
    const TimePoint times[] = {
        TimePoint{},
        at(2026y / 12 / 13, 21h, 38min, 56s) + 123456789ns,
        at(1969y / 7 / 20, 20h, 17min, 40s) + 1ns,
        at(2024y / 2 / 29, 23h, 59min, 59s) + 999ms,
        at(1800y / 1 / 1),
        time_point_cast<seconds>(TimePoint::max()),
        time_point_cast<seconds>(TimePoint::min()),
    };
    for (auto time : times) {
        auto text = Iso8601::format(time);
        auto back = Iso8601::parse(text);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, floor<seconds>(time)) << text;
        EXPECT_EQ(Iso8601::format(*back), text);
    }
}

TEST(Iso8601, EveryOffsetNamesTheSameInstantAsItsUtcForm)
{
    struct {
        std::string_view local;
        std::string_view utc;
    } const cases[] = {
        {"2026-03-29T03:15:00+02:00", "2026-03-29T01:15:00Z"},
        {"2026-03-01T01:00:00+05:45", "2026-02-28T19:15:00Z"},
        {"2024-02-28T22:00:00-03:00", "2024-02-29T01:00:00Z"},
        {"2026-12-13T21:38:56-05:30", "2026-12-14T03:08:56Z"},
    };
    for (auto [local, utc] : cases) {
        auto time = Iso8601::parse(local);
        ASSERT_TRUE(time.has_value()) << local;
        EXPECT_EQ(Iso8601::format(*time), utc) << local;
    }
}

} // namespace
} // namespace sorvanite
