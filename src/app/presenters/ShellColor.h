#pragma once

namespace sorvanite {

// The colours the shell's screens paint with, by role; the views map each role to a CSS class.
// `accent` follows the theme; the others are fixed system colours.
enum class ShellColor { accent, green, orange, red, cyan, purple, primary, secondary };

} // namespace sorvanite
