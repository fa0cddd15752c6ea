#include "presenters/DownloadsSheetFileSize.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace sorvanite {
namespace {

struct Unit {
    std::string_view name;
    int fractionDigits;
};

constexpr std::array<Unit, 6> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

// `value` with at most `digits` decimals and no trailing zeros.
std::string trimmedDecimal(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    std::string result(text);
    if (result.find('.') != std::string::npos) {
        while (result.back() == '0')
            result.pop_back();
        if (result.back() == '.')
            result.pop_back();
    }
    return result;
}

} // namespace

std::string downloadsFileSizeText(std::int64_t byteCount)
{
    if (byteCount <= 0)
        return "Zero KB";
    if (byteCount == 1)
        return "1 byte";
    if (byteCount < 1000)
        return std::to_string(byteCount) + " bytes";
    double value = static_cast<double>(byteCount) / 1000.0;
    std::size_t unit = 0;
    // A value that would round up to 1,000 of its unit is shown in the next one.
    while (unit + 1 < units.size()) {
        double scale = std::pow(10.0, units[unit].fractionDigits);
        if (std::round(value * scale) / scale < 1000.0)
            break;
        value /= 1000.0;
        ++unit;
    }
    return trimmedDecimal(value, units[unit].fractionDigits) + " " + std::string(units[unit].name);
}

} // namespace sorvanite
