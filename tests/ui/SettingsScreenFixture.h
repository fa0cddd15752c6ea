#pragma once

#include "MainLoop.h"
#include "VaultScreenFixture.h"
#include "base/KeyValueStore.h"
#include "engine/GLibMainExecutor.h"
#include "presenters/SettingsScreenPresenter.h"
#include "support/TemporaryDirectory.h"
#include "tls/TLSInspector.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanite::test {

// The settings screen's services for tests: a settings store in memory, the real Tor check of a
// TLS inspector on the main loop, folders in a test folder, the fake owner check, and the kill
// switch and the sheet switch as plain fields.
struct SettingsScreenFixture {
    TemporaryDirectory directory;
    std::shared_ptr<GLibMainExecutor> executor = std::make_shared<GLibMainExecutor>();
    std::shared_ptr<SettingsManager> settings = std::make_shared<SettingsManager>(std::make_shared<KeyValueStore>());
    std::shared_ptr<FakeOwnerAuthenticator> authenticator = std::make_shared<FakeOwnerAuthenticator>();
    TLSInspector inspector{*executor};
    std::filesystem::path temporaryFolder = directory.path() / "launch";
    std::optional<std::filesystem::path> userDataFolder = directory.path() / "data" / "sorvanite";
    bool blocked = false;
    std::vector<ActiveSheet::Kind> shownSheets;
    // Every record the store announced.
    std::vector<AppSettings> announced;
    int torChecks = 0;

    SettingsScreenFixture()
    {
        std::filesystem::create_directories(temporaryFolder);
        settings->setOnSettingsChanged([this](const AppSettings& record) { announced.push_back(record); });
    }

    SettingsScreenServices services()
    {
        return SettingsScreenServices{
            .settingsManager = settings,
            .mainExecutor = executor,
            .temporaryFolder = temporaryFolder,
            .userDataFolder = userDataFolder,
            .authenticator = authenticator,
            .checkTorReachable =
                [this](std::string host, std::uint16_t port, std::move_only_function<void(bool)> completion) {
                    ++torChecks;
                    inspector.checkTorSOCKS5Reachable(std::move(host), port, std::move(completion));
                },
            .requestsBlocked = [this] { return blocked; },
            .showSheet = [this](ActiveSheet::Kind kind) { shownSheets.push_back(kind); },
        };
    }

    std::shared_ptr<SettingsScreenPresenter> makePresenter()
    {
        auto presenter = SettingsScreenPresenter::create(services());
        presenter->onAppear();
        return presenter;
    }
};

} // namespace sorvanite::test
