/*
 * Looks an image name up in a fixed table and returns the icon name beside it as a new string. The
 * table is built at compile time and never changes, so calls share no mutable state and can come
 * in any order.
 */
#include "views/SymbolIcons.h"

#include <array>
#include <utility>

namespace sorvanite {

std::string symbolIconName(std::string_view systemImage)
{
    // The size has to keep step with the rows: too many rows don't compile, and too few leave
    // blank pairs at the end, which an empty name would match. Several names share one icon, so an
    // icon name can't be turned back into its image name.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 38> icons{{
        {"shield", "security-medium-symbolic"},
        {"lock.shield.fill", "security-high-symbolic"},
        {"lock.shield", "security-high-symbolic"},
        {"exclamationmark.lock.fill", "security-low-symbolic"},
        {"xmark.shield.fill", "action-unavailable-symbolic"},
        {"network.badge.shield.half.filled", "network-vpn-symbolic"},
        {"sparkles", "starred-symbolic"},
        {"checkmark.shield.fill", "security-high-symbolic"},
        {"shield.slash", "action-unavailable-symbolic"},
        {"shield.lefthalf.filled", "security-medium-symbolic"},
        {"magnifyingglass", "system-search-symbolic"},
        {"doc.text.magnifyingglass", "system-search-symbolic"},
        {"chevron.up", "go-up-symbolic"},
        {"chevron.down", "go-down-symbolic"},
        {"xmark.circle.fill", "edit-clear-symbolic"},
        {"xmark", "process-stop-symbolic"},
        {"arrow.clockwise", "view-refresh-symbolic"},
        {"chevron.backward", "go-previous-symbolic"},
        {"chevron.forward", "go-next-symbolic"},
        {"house", "go-home-symbolic"},
        {"flame.fill", "user-trash-full-symbolic"},
        {"checkmark", "object-select-symbolic"},
        {"key.fill", "dialog-password-symbolic"},
        {"ant.fill", "dialog-warning-symbolic"},
        {"chevron.left.forwardslash.chevron.right", "text-x-generic-symbolic"},
        {"arrow.down.circle", "folder-download-symbolic"},
        {"gearshape.fill", "emblem-system-symbolic"},
        {"plus.magnifyingglass", "zoom-in-symbolic"},
        {"minus.magnifyingglass", "zoom-out-symbolic"},
        {"1.magnifyingglass", "zoom-original-symbolic"},
        {"doc.plaintext", "text-x-generic-symbolic"},
        {"ant", "dialog-warning-symbolic"},
        {"paperplane.fill", "document-send-symbolic"},
        {"ellipsis.circle", "view-more-symbolic"},
        {"cpu", "computer-symbolic"},
        {"bolt.shield", "network-transmit-receive-symbolic"},
        {"arrow.counterclockwise", "edit-undo-symbolic"},
        {"trash", "user-trash-symbolic"},
    }};
    for (const auto& [name, icon] : icons) {
        // Whole names are compared, so row order doesn't matter for names that begin alike:
        // "lock.shield" passes over the "lock.shield.fill" row and matches its own.
        if (name == systemImage)
            return std::string(icon);
    }
    // Reached after the full scan without a match, as with an empty name; callers get a usable
    // icon name and no sign of failure.
    return "image-missing-symbolic";
}

} // namespace sorvanite
