/*
 * Joins a dialog's fixed kind title with whoever asked for it.
 */
#include "engine/policy/PageDialog.h"

namespace sorvanite {

std::string PageDialog::title() const
{
    std::string text(dialogTitle(kind));
    if (!host.empty())
        text += " — " + host;
    return text;
}

} // namespace sorvanite
