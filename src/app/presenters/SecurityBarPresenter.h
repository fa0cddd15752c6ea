#pragma once

#include "presenters/ModelStatePresenter.h"
#include "presenters/SecurityBarState.h"

#include <string_view>

namespace sorvanite {

// The top security bar: the active tab's security badge, the tunnel and Tor pills, and the
// assistant and spyware-shield buttons. Every button only opens a sheet, except the Tor pill,
// which turns Tor off (it is shown only while Tor is on).
class SecurityBarPresenter final : public ModelStatePresenter<SecurityBarState> {
public:
    explicit SecurityBarPresenter(BrowserShellModel& model);

    static constexpr std::string_view noTabStatusText = "Offline Start Page";
    static constexpr std::string_view torPillText = "Tor";
    static constexpr std::string_view pillSystemImage = "network.badge.shield.half.filled";
    static constexpr std::string_view assistantSystemImage = "sparkles";
    static constexpr std::string_view assistantAccessibilityLabel = "Gemini Security AI";
    static constexpr std::string_view spywareAccessibilityLabel = "Spyware & MVT Verifier";

    void tapBadge();
    void tapTunnelPill();
    void tapTorPill();
    void tapAssistant();
    void tapSpywareShield();

private:
    SecurityBarState compute() const override;
};

} // namespace sorvanite
