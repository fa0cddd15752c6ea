#pragma once

#include "base/Uuid.h"
#include "engine/Color.h"
#include "presenters/ShellColor.h"

#include <string>
#include <vector>

namespace sorvanite {

// What the tab switcher shows: one card per open tab, in the engine's order, and the burn
// confirmation while it is asked for.
struct TabSwitcherState {
    struct Card {
        Uuid id;
        std::string title;
        // The tab's address, or the start page's line while it has none.
        std::string addressLine;
        std::string statusText;
        // The dot and the status text: accent, green, orange or red by the tab's security state.
        ShellColor securityColor = ShellColor::accent;
        // The active card has the accent border.
        bool active = false;

        bool operator==(const Card&) const = default;
    };

    // "Isolated RAM Tabs (N)".
    std::string title;
    std::vector<Card> cards;
    bool showBurnConfirm = false;
    // The destructive action of the burn confirmation: it names the key rotation only when the
    // burn will rotate the vault's keys.
    std::string burnConfirmAction;
    Color accentColor;

    bool operator==(const TabSwitcherState&) const = default;
};

} // namespace sorvanite
