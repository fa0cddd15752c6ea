/*
 * Maps each dialog kind to fixed heading text.
 */
#include "engine/policy/PageDialogKind.h"

namespace sorvanite {

std::string_view dialogTitle(PageDialogKind kind)
{
    switch (kind) {
    case PageDialogKind::alert:
        return "Page Alert";
    case PageDialogKind::confirm:
        return "Confirm";
    case PageDialogKind::prompt:
        return "Page Prompt";
    }
    // Reached only for a value outside the enumerators; the title is then empty.
    return {};
}

} // namespace sorvanite
