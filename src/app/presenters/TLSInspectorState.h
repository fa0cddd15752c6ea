#pragma once

#include "base/Uuid.h"
#include "presenters/ShellColor.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite {

// What the TLS inspector screen shows: the active tab's handshake, the live probe's form, the
// filtered audit log and the export being shared.
struct TLSInspectorState {
    // One probe result as a card.
    struct Card {
        Uuid id;
        // host, ":" and the port.
        std::string hostLine;
        // "POST-QUANTUM" or "CLASSICAL".
        std::string badgeText;
        // Green for a post-quantum exchange, orange otherwise: the badge and the exchange line.
        ShellColor color = ShellColor::orange;
        // group, " (", the code or "N/A", ") · ", the TLS version.
        std::string keyExchangeLine;
        // cipher suite, " · ", certificate summary.
        std::string detailLine;
        // "HRR " and/or "Tor SOCKS5", in purple; none for a direct probe without a retry.
        std::optional<std::string> flagsLine;
        std::optional<std::string> errorLine;

        bool operator==(const Card&) const = default;
    };

    std::optional<Card> activeTabCard;

    std::string probeHost;
    std::string probePort = "443";
    bool probeViaTor = false;
    bool isProbing = false;
    bool probeButtonEnabled = false;
    std::string probeButtonTitle;

    // 0 all, 1 post-quantum, 2 classical.
    int filterMode = 0;
    // "Audit Log (N)" with the number of cards below.
    std::string auditHeader;
    std::vector<Card> auditCards;

    // The written export while the share dialog is up.
    std::optional<std::filesystem::path> shareURL;

    bool operator==(const TLSInspectorState&) const = default;
};

} // namespace sorvanite
