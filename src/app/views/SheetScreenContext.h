#pragma once

#include "engine/BrowserViewModel.h"
#include "presenters/VaultPasteboard.h"
#include "tls/TLSInspector.h"
#include "vault/OwnerAuthenticator.h"

#include <functional>
#include <memory>

namespace sorvanite {

// What the sheet router hands to each screen it builds: the one view model, the sheet's close
// action, and the process-wide helpers the screens share.
struct SheetScreenContext {
    std::shared_ptr<BrowserViewModel> browser;
    // Ends the sheet (activeSheet becomes none); safe to call from the screen's own handlers.
    std::function<void()> close;
    // The confirmed burn, as the main screen runs it.
    std::function<void(bool isAutoBurn)> burnAllSessions;
    // Runs the TLS probes; lives as long as the window.
    TLSInspector& inspector;
    std::shared_ptr<OwnerAuthenticator> authenticator;
    std::shared_ptr<VaultPasteboard> pasteboard;
};

} // namespace sorvanite
