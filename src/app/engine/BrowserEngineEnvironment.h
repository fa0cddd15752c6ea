#pragma once

#include "base/KeyValueStore.h"
#include "base/MainExecutor.h"
#include "base/PrivateTemporaryFolder.h"
#include "engine/pages/PageResources.h"
#include "search/SearchServiceHosts.h"
#include "tls/TLSProbeTimeouts.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace sorvanite {

// What the engine takes from its surroundings. Every member left empty gets the app's own: the
// user's settings store, the GLib main context, GLib timeouts, a new private temporary folder.
// Tests fill in a memory-only store, their own folder or a scheduler they drive themselves.
struct BrowserEngineEnvironment {
    using Task = std::move_only_function<void()>;
    // Runs `task` on the main thread once `delay` has passed on the monotonic clock.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, Task task)>;

    std::shared_ptr<KeyValueStore> userDefaults;
    std::shared_ptr<MainExecutor> mainExecutor;
    Scheduler scheduleAfter;
    std::shared_ptr<PrivateTemporaryFolder> temporaryFolder;
    // The search services' hosts (bangs, outside providers and the in-app search).
    SearchServiceHosts searchHosts;
    // The logo and wallpaper of the internal pages; empty sources leave the pages without them.
    PageResources pageResources;
    // The folder of the web process extension that every tab's web processes load (it holds each
    // request of a page to the tab's rules); empty: the folder "web-process-extensions" beside
    // the executable, where the build and an installation put it.
    std::filesystem::path webProcessExtensionsDirectory;
    // The time limits of the TLS probe run at each commit; empty: the inspector's own.
    std::optional<TLSProbeTimeouts> tlsProbeTimeouts;
};

} // namespace sorvanite
