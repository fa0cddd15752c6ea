#pragma once

#include "base/RawValueEnum.h"

namespace sorvanite {

// What a "sorvanite-action://<name>" link asks of the browser: go to the start page in the
// link's tab, or open one of the app's screens. The raw value is the action name, matched exactly.
enum class InternalAction { goHome, openVault, openTLS, openSpyware, openGitHub, openGemini, openVPN, openSettings };

template<>
struct RawValues<InternalAction> {
    static constexpr std::array<std::string_view, 8> texts{"go-home",     "open-vault",  "open-tls", "open-spyware",
                                                           "open-github", "open-gemini", "open-vpn", "open-settings"};
};

} // namespace sorvanite
