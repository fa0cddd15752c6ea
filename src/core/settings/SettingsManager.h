#pragma once

#include "base/KeyValueStore.h"
#include "settings/AppSettings.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace sorvanite {

// The one owner of the current AppSettings. Loads, migrates and sanitizes the stored record at
// construction; applies every change under its lock (mutate a copy, sanitize, install, persist),
// then announces the new record through the settings-changed callback.
class SettingsManager {
public:
    using Mutation = std::function<void(AppSettings&)>;
    using ChangeCallback = std::function<void(const AppSettings&)>;

    static constexpr std::string_view userDefaultsKey = "com.sorvanite.settings.v2";
    // Where a stored record that could not be read is kept before it would first be overwritten.
    static constexpr std::string_view unreadableRecordKey = "com.sorvanite.settings.v2.unreadable";
    // The one endpoint the load step migrates to the default.
    static constexpr std::string_view legacyAIEndpointURL = "http://127.0.0.1:11434/v1/chat/completions";

    // Loads the record; never fails (missing or unreadable data gives the defaults).
    explicit SettingsManager(std::shared_ptr<KeyValueStore> userDefaults);

    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

    // A copy of the current record.
    AppSettings settings() const;
    AppSettings snapshot() const { return settings(); }

    // Runs `mutation` on a copy of the current record while the lock is held, sanitizes, installs
    // and persists the copy, then runs the callback on the calling thread. A mutation only changes
    // its argument: one that calls back into the store (which would deadlock on its own lock) ends
    // the process with a message naming the fault.
    void update(const Mutation& mutation);

    // Installs, persists and announces the sanitized default record.
    void resetToDefaults();

    // The callback receives every record installed by update() or resetToDefaults(), never the
    // one loaded at construction.
    void setOnSettingsChanged(ChangeCallback callback);

    // Repairs a record in place; idempotent.
    static void sanitize(AppSettings& settings);

    // Writes the record under userDefaultsKey when its persistPreferencesLocally is on, else
    // removes the stored copy. Failures are dropped: the record in memory stays authoritative.
    static void persist(const AppSettings& settings, KeyValueStore& userDefaults);

    // The user agent for new web views, or none to keep the engine's own.
    static std::optional<std::string> resolvedUserAgent(const AppSettings& settings);
    static std::string resolvedGeminiModelID(const AppSettings& settings);
    // `provider` absent means the record's aiProvider.
    static std::string resolvedAIModelID(const AppSettings& settings, std::optional<AIProvider> provider = std::nullopt);
    static std::string resolvedKeySlotLabel(const AppSettings& settings, AIProvider provider, AIKeySlot slot);

    static constexpr std::string_view minimalGenericUserAgent =
        "Mozilla/5.0 (iPhone; CPU iPhone OS 26_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/26.0 Mobile/15E148 Safari/604.1";
    static constexpr std::string_view desktopUserAgent =
        "Mozilla/5.0 (Macintosh; Apple Silicon Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/26.0 Safari/605.1.15";

private:
    void load();
    void install(AppSettings& record);
    bool preserveUnreadableRecord();
    bool storedRecordIsReadable();
    void refuseCallFromMutation() const;

    mutable std::mutex m_lock;
    std::shared_ptr<KeyValueStore> m_userDefaults;
    AppSettings m_currentSettings;
    ChangeCallback m_onSettingsChanged;
    // The stored bytes that did not decode at load, until they have been kept aside.
    std::optional<Bytes> m_unreadableRecord;
    // Set while the stored record could not be read at all (a link, a folder, no permission, an
    // I/O error): nothing is written over it until a read succeeds.
    bool m_storedRecordUnreadable = false;
    // The thread running a mutation, while it runs.
    std::atomic<std::thread::id> m_mutatingThread;
};

} // namespace sorvanite
