#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace sorvanite::Iso8601 {

using TimePoint = std::chrono::system_clock::time_point;

// "2026-12-13T21:38:56Z": UTC, whole seconds (the fraction is dropped), trailing "Z".
std::string format(TimePoint time);

// Reads the internet date-time form with whole seconds and a "Z" or "+HH:MM"/"-HH:MM" zone.
// Out-of-range fields (month 13, 31 April, hour 24...) yield no value, and so do dates that
// TimePoint cannot hold (before 1677-09-21T00:12:44Z or after 2262-04-11T23:47:16Z).
std::optional<TimePoint> parse(std::string_view text);

} // namespace sorvanite::Iso8601
