/*
 * Gathers the vault screen's services from a live view model in one step, taking the owner check
 * and clipboard from the caller.
 */
#include "presenters/VaultScreenServices.h"

#include "engine/BrowserViewModel.h"

namespace sorvanite {

// `browser` must not be null, as it is dereferenced at once.
VaultScreenServices VaultScreenServices::fromBrowser(const std::shared_ptr<BrowserViewModel>& browser,
                                                     std::shared_ptr<OwnerAuthenticator> authenticator,
                                                     std::shared_ptr<VaultPasteboard> pasteboard)
{
    // `temporaryFolder` uses shared_ptr's aliasing constructor: it points at the folder but shares
    // ownership of `browser`, so the reference cannot dangle.
    return VaultScreenServices{
        .vault = browser->vault.get(),
        .settingsManager = browser->settingsManager,
        .authenticator = std::move(authenticator),
        .mainExecutor = browser->sharedMainExecutor(),
        .temporaryFolder = std::shared_ptr<const PrivateTemporaryFolder>(browser, &browser->temporaryFolder()),
        .pasteboard = std::move(pasteboard),
    };
}

} // namespace sorvanite
