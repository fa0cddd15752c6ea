#pragma once

#include "base/MainExecutor.h"
#include "base/PrivateTemporaryFolder.h"
#include "presenters/VaultPasteboard.h"
#include "settings/SettingsManager.h"
#include "vault/HxSessionVault.h"
#include "vault/OwnerAuthenticator.h"

#include <memory>

namespace sorvanite {

class BrowserViewModel;

// What the vault screen works with: the process's vault and settings, the owner check, the main
// thread, the folder its export goes to, and the clipboard. Tests pass the real vault and
// settings with a fake owner check and clipboard.
struct VaultScreenServices {
    std::shared_ptr<HxSessionVault> vault;
    std::shared_ptr<const SettingsManager> settingsManager;
    std::shared_ptr<OwnerAuthenticator> authenticator;
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<const PrivateTemporaryFolder> temporaryFolder;
    std::shared_ptr<VaultPasteboard> pasteboard;

    // The services of `browser`, with the given owner check and clipboard. The folder is shared
    // with the view model, which it keeps alive. The executor is the view model's own, shared
    // without it: the screen's workers hold the executor while they post their results, and were
    // they to hold the view model, the last of them could release it on its own thread.
    static VaultScreenServices fromBrowser(const std::shared_ptr<BrowserViewModel>& browser,
                                           std::shared_ptr<OwnerAuthenticator> authenticator,
                                           std::shared_ptr<VaultPasteboard> pasteboard);
};

} // namespace sorvanite
