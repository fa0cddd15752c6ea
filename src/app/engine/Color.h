#pragma once

#include <optional>
#include <string_view>

namespace sorvanite {

// An opaque or translucent sRGB colour; components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    // The colour of a text that, once every character that is not a letter, mark or number has
    // been trimmed from both ends, is exactly six hexadecimal digits ("#22D3EE", " 22d3ee "); none
    // for anything else.
    static std::optional<Color> fromHex(std::string_view text);

    // The fallbacks of the accent colours.
    static Color cyan() { return Color{0, 1, 1, 1}; }
    static Color purple() { return Color{0.5, 0, 0.5, 1}; }

    bool operator==(const Color&) const = default;
};

} // namespace sorvanite
