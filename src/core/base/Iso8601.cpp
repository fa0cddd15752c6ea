/*
 * Converts between time points and fixed-width UTC text. Formatting splits a time into a calendar
 * date and a time of day. Parsing reads fields at fixed offsets, checks their ranges, then shifts
 * local time to UTC by the zone, giving no value at the first failure.
 */
#include "base/Iso8601.h"

#include <cstdio>

namespace sorvanite::Iso8601 {
namespace {

using namespace std::chrono;

// Accepts ASCII digits only, so signs and spaces fail. On a non-digit, value keeps a partial
// result that callers must ignore.
bool readDigits(std::string_view text, std::size_t offset, std::size_t count, int& value)
{
    if (offset + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char c = text[offset + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool expectChar(std::string_view text, std::size_t offset, char c)
{
    return offset < text.size() && text[offset] == c;
}

} // namespace

std::string format(TimePoint time)
{
    // Floor rounds toward the past, so times before 1970 still get a non-negative clock: one
    // second before the epoch becomes day -1 at 23:59:59.
    auto seconds = floor<std::chrono::seconds>(time);
    auto days = floor<std::chrono::days>(seconds);
    year_month_day date{days};
    hh_mm_ss clock{seconds - days};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), long(clock.hours().count()),
                  long(clock.minutes().count()), long(clock.seconds().count()));
    return buffer;
}

std::optional<TimePoint> parse(std::string_view text)
{
    int y, mo, d, h, mi, s;
    if (!readDigits(text, 0, 4, y) || !expectChar(text, 4, '-') || !readDigits(text, 5, 2, mo)
        || !expectChar(text, 7, '-') || !readDigits(text, 8, 2, d) || !expectChar(text, 10, 'T')
        || !readDigits(text, 11, 2, h) || !expectChar(text, 13, ':') || !readDigits(text, 14, 2, mi)
        || !expectChar(text, 16, ':') || !readDigits(text, 17, 2, s))
        return std::nullopt;

    int offsetMinutes = 0;
    // The seconds digits ended at offset 19, so the text is long enough and substr cannot throw.
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!readDigits(zone, 1, 2, oh) || !readDigits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-03:30" gives -210, and subtracting that
        // below moves 12:00 to 15:30 UTC.
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }

    year_month_day date{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    // Second 60 is refused too, so leap seconds yield no value.
    if (!date.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;

    auto utc = sys_days{date} + hours{h} + minutes{mi} + seconds{s} - minutes{offsetMinutes};
    // TimePoint counts nanoseconds in 64 bits; a date outside its span has no value rather than an
    // overflowed one. The casts round toward zero, so both bounds lie inside the span.
    constexpr auto earliest = time_point_cast<seconds>(TimePoint::min());
    constexpr auto latest = time_point_cast<seconds>(TimePoint::max());
    if (utc < earliest || utc > latest)
        return std::nullopt;
    return TimePoint{utc};
}

} // namespace sorvanite::Iso8601
