#pragma once

#include "base/MainExecutor.h"
#include "engine/ActiveSheet.h"
#include "settings/SettingsManager.h"
#include "vault/OwnerAuthenticator.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sorvanite {

class BrowserViewModel;
class TLSInspector;

// What the settings screen works with: the settings store it commits to, the main thread, the
// folders the wallpaper may live in, the owner check that guards switching the vault gate off,
// the Tor reachability check, the kill-switch gate and the way to switch the sheet. Tests pass a
// store in memory, a real loopback check and fakes for the rest.
struct SettingsScreenServices {
    // Runs one reachability check of host:port and calls the completion once on the main thread.
    using TorReachabilityCheck =
        std::function<void(std::string host, std::uint16_t port, std::move_only_function<void(bool)> completion)>;

    std::shared_ptr<SettingsManager> settingsManager;
    std::shared_ptr<MainExecutor> mainExecutor;
    // The launch's private folder: the wallpaper's home while preferences are not kept.
    std::filesystem::path temporaryFolder;
    // The per-user data folder: the wallpaper's home while preferences are kept; none when the
    // user has no home.
    std::optional<std::filesystem::path> userDataFolder;
    std::shared_ptr<OwnerAuthenticator> authenticator;
    TorReachabilityCheck checkTorReachable;
    // True while the kill switch would block a web navigation.
    std::function<bool()> requestsBlocked;
    // Puts another sheet in place of this one.
    std::function<void(ActiveSheet::Kind)> showSheet;

    // The services of `browser`. `inspector` runs the Tor check and must outlive every check (the
    // app keeps one for the whole process); `authenticator` is the vault's owner check.
    static SettingsScreenServices fromBrowser(const std::shared_ptr<BrowserViewModel>& browser,
                                              TLSInspector& inspector,
                                              std::shared_ptr<OwnerAuthenticator> authenticator);

    // $XDG_DATA_HOME/sorvanite, else $HOME/.local/share/sorvanite; only absolute paths count.
    static std::optional<std::filesystem::path> standardUserDataFolder();
};

} // namespace sorvanite
