/*
 * Gathers what the settings screen runs on from a live browser, taking the store, executor and
 * folders at once and leaving the Tor check, kill-switch gate and sheet switch as callbacks that
 * act when called.
 */
#include "presenters/SettingsScreenServices.h"

#include "engine/BrowserViewModel.h"
#include "presenters/TLSInspectorPresenter.h"
#include "tls/TLSInspector.h"

#include <cstdlib>

namespace sorvanite {
namespace {

// Gives nothing for an unset, empty or relative value, so the caller can move on to its next
// choice.
std::optional<std::filesystem::path> absolutePath(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    std::filesystem::path path(text);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

} // namespace

SettingsScreenServices SettingsScreenServices::fromBrowser(const std::shared_ptr<BrowserViewModel>& browser,
                                                           TLSInspector& inspector,
                                                           std::shared_ptr<OwnerAuthenticator> authenticator)
{
    // The sheet callback must not keep the browser alive; once the browser is gone, the call does
    // nothing.
    std::weak_ptr<BrowserViewModel> weakBrowser = browser;
    return SettingsScreenServices{
        .settingsManager = browser->settingsManager,
        .mainExecutor = browser->sharedMainExecutor(),
        .temporaryFolder = browser->temporaryFolder().path(),
        .userDataFolder = standardUserDataFolder(),
        .authenticator = std::move(authenticator),
        .checkTorReachable =
            [&inspector](std::string host, std::uint16_t port, std::move_only_function<void(bool)> completion) {
                inspector.checkTorSOCKS5Reachable(std::move(host), port, std::move(completion));
            },
        .requestsBlocked = TLSInspectorPresenter::killSwitchGate(browser),
        .showSheet =
            [weakBrowser](ActiveSheet::Kind kind) {
                if (auto vm = weakBrowser.lock())
                    vm->activeSheet.set(ActiveSheet::of(kind));
            },
    };
}

std::optional<std::filesystem::path> SettingsScreenServices::standardUserDataFolder()
{
    // With XDG_DATA_HOME=data and HOME=/home/user, the relative first value is passed over and the
    // result is /home/user/.local/share/sorvanite.
    if (auto dataHome = absolutePath(std::getenv("XDG_DATA_HOME")))
        return *dataHome / "sorvanite";
    if (auto home = absolutePath(std::getenv("HOME")))
        return *home / ".local" / "share" / "sorvanite";
    return std::nullopt;
}

} // namespace sorvanite
