#pragma once

#include "search/AnonymousSearchProvider.h"

#include <string>
#include <vector>

namespace sorvanite {

// What the bottom dock shows.
struct DockState {
    struct ProviderRow {
        AnonymousSearchProvider provider;
        std::string title;
        // The selected provider's row carries the check mark.
        bool checked = false;
        bool operator==(const ProviderRow&) const = default;
    };

    // The button at the end of the address row.
    enum class TrailingButton { clear, stop, reload };

    std::string providerBadge;
    std::vector<ProviderRow> providerRows;
    std::string addressText;
    bool addressFocused = false;
    TrailingButton trailingButton = TrailingButton::reload;
    std::string trailingSystemImage;
    bool backEnabled = false;
    bool forwardEnabled = false;
    std::string tabCountText;
    bool showBurnConfirm = false;
    // The burn confirmation's message and burn choice; the key rotation is named only while the
    // burn settings rotate the vault's keys.
    std::string burnConfirmMessage;
    std::string burnConfirmAction;
    std::string accentColorHex;

    bool operator==(const DockState&) const = default;
};

} // namespace sorvanite
