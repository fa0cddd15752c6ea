#pragma once

namespace sorvanite {

// Adds a sheet's own style rules for the default display, above the shell's style sheet, once per
// process: `rules` must be a constant of static storage, the same text on every call for one
// sheet. The accent colour of the shell's sheet is available to them as @accent_color.
void installSheetStyleRules(const char* rules);

} // namespace sorvanite
