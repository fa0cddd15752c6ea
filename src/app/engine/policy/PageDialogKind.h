#pragma once

#include <string_view>

namespace sorvanite {

// The three panels a page can ask for.
enum class PageDialogKind { alert, confirm, prompt };

// "Page Alert", "Confirm", "Page Prompt".
std::string_view dialogTitle(PageDialogKind kind);

} // namespace sorvanite
