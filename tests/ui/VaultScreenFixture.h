#pragma once

#include "base/KeyValueStore.h"
#include "base/PrivateTemporaryFolder.h"
#include "presenters/VaultScreenPresenter.h"
#include "support/TemporaryDirectory.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sorvanite::test {

// An owner check whose answers the test gives: each check waits until answer() is called, and
// the answer arrives on a thread of its own, as the system's would.
class FakeOwnerAuthenticator final : public OwnerAuthenticator {
public:
    Availability availability{true, std::nullopt};

    Availability canEvaluate() override { return availability; }

    void evaluate(const std::string& reason, Completion completion) override
    {
        std::lock_guard lock(m_lock);
        m_reasons.push_back(reason);
        m_pending.push_back(std::move(completion));
    }

    // Answers the oldest waiting check; false when none waits.
    bool answer(Outcome outcome)
    {
        Completion completion;
        {
            std::lock_guard lock(m_lock);
            if (m_pending.empty())
                return false;
            completion = std::move(m_pending.front());
            m_pending.pop_front();
        }
        std::thread([&] { completion(std::move(outcome)); }).join();
        return true;
    }

    std::vector<std::string> reasons() const
    {
        std::lock_guard lock(m_lock);
        return m_reasons;
    }

private:
    mutable std::mutex m_lock;
    std::deque<Completion> m_pending;
    std::vector<std::string> m_reasons;
};

// The clipboard, as a list of what was copied.
class RecordingPasteboard final : public VaultPasteboard {
public:
    void setString(std::string_view text) override { copied.emplace_back(text); }
    std::vector<std::string> copied;
};

// The real vault, settings store and temporary folder in a test folder, with the fake owner
// check and clipboard. `executor` is the main thread's.
struct VaultScreenFixture {
    explicit VaultScreenFixture(std::shared_ptr<MainExecutor> executor, bool requireOwnerCheck = true)
        : settings(std::make_shared<SettingsManager>(std::make_shared<KeyValueStore>(directory.path() / "settings")))
        , mainExecutor(std::move(executor))
    {
        auto created = HxSessionVault::create();
        auto folder = PrivateTemporaryFolder::createIn(directory.path());
        if (!created || !folder)
            throw std::runtime_error("the vault or the temporary folder could not be made");
        vault = std::make_shared<HxSessionVault>(std::move(*created));
        temporaryFolder = std::make_shared<PrivateTemporaryFolder>(std::move(*folder));
        settings->update([&](AppSettings& record) { record.requireTouchIDForVault = requireOwnerCheck; });
    }

    VaultScreenServices services() const
    {
        return {vault, settings, authenticator, mainExecutor, temporaryFolder, pasteboard};
    }

    std::shared_ptr<VaultScreenPresenter> makePresenter() const { return VaultScreenPresenter::create(services()); }

    TemporaryDirectory directory;
    std::shared_ptr<SettingsManager> settings;
    std::shared_ptr<HxSessionVault> vault;
    std::shared_ptr<FakeOwnerAuthenticator> authenticator = std::make_shared<FakeOwnerAuthenticator>();
    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<PrivateTemporaryFolder> temporaryFolder;
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
};

} // namespace sorvanite::test
