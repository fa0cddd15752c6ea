#pragma once

#include "base/KeyValueStore.h"
#include "settings/AppSettings.h"
#include "settings/PendingSettingsChanges.h"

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
//
// A stored record that cannot be read at load (its folder refused, an I/O error) may still be the
// user's: the store runs on the defaults, writes nothing over it, and notes each change. Once the
// record reads again, the noted changes are made to it and it is written; a record there that is
// too large to read or does not decode is kept aside first (as one found at load is). A change
// that cannot be stored stays in memory, is said in one line and through the write-failure
// callback (once for each reason), and is stored with the next change that can be.
class SettingsManager {
public:
    using Mutation = std::function<void(AppSettings&)>;
    using ChangeCallback = std::function<void(const AppSettings&)>;
    // Receives why a change could not be stored.
    using WriteFailureCallback = std::function<void(const std::string& reason)>;

    static constexpr std::string_view userDefaultsKey = "com.sorvanite.settings.v2";
    // Where a stored record that could not be read is kept before it would first be overwritten.
    // While a record is kept there, a later one is kept under the same key with ".2", ".3" and so
    // on up to keptUnreadableRecords appended; the last of them takes each one after it.
    static constexpr std::string_view unreadableRecordKey = "com.sorvanite.settings.v2.unreadable";
    static constexpr unsigned keptUnreadableRecords = 8;
    // The key of the `number`th record kept aside, from 1.
    static std::string unreadableRecordKeyFor(unsigned number);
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
    // and persists the copy, then runs the callback on the calling thread (and the write-failure
    // callback when the record could not be stored). A mutation only changes its argument: one
    // that calls back into the store (which would deadlock on its own lock) ends the process with
    // a message naming the fault. While the stored record is unread, the mutation is also run,
    // first, on records unlike the current one, to learn every part it sets (see
    // PendingSettingsChanges).
    void update(const Mutation& mutation);

    // Installs, persists and announces the sanitized default record.
    void resetToDefaults();

    // Tries again to store the changes held in memory only, as the next change would: while the
    // stored record is unread it is read again and, once it reads, they are made to it, and that
    // record is installed, written and announced. A reason they still cannot be stored goes to the
    // write-failure callback as update() gives it. Nothing when every change is stored. The
    // browser calls it as it ends, and as the settings screen opens so that its note is fresh.
    void storePendingChanges();

    // The callback receives every record installed by update() or resetToDefaults(), never the
    // one loaded at construction.
    void setOnSettingsChanged(ChangeCallback callback);
    // Run, on the thread that made the change, after the settings-changed callback, with the
    // reason a change could not be stored: once for each reason, until another reason or a
    // change that is stored comes between (unsavedReason() tells it all the while). A reason met
    // before the callback was set is given to it at the next change that fails for it.
    void setOnWriteFailure(WriteFailureCallback callback);

    // Why the changes made since the last stored one are held in memory only; none while the
    // stored record is up to date.
    std::optional<std::string> unsavedReason() const;

    // Repairs a record in place; idempotent.
    static void sanitize(AppSettings& settings);

    // Writes the record under userDefaultsKey when its persistPreferencesLocally is on, else
    // removes the stored copy. A record that does not encode (never one sanitized) writes nothing.
    static std::expected<void, KeyValueStoreError> persist(const AppSettings& settings, KeyValueStore& userDefaults);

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
    // Decodes, migrates and sanitizes stored bytes; none when they do not decode.
    static std::optional<AppSettings> decodeStored(const Bytes& bytes);
    void runMutation(const Mutation& mutation, AppSettings& record);
    std::optional<std::string> install(AppSettings& record);
    std::expected<std::optional<AppSettings>, KeyValueStoreError> readStoredRecord();
    std::optional<std::string> store(const AppSettings& record);
    std::expected<void, KeyValueStoreError> keepUnreadableRecordAside();
    std::optional<std::string> failed(std::string reason);
    // `record` is none when the record installed is the one announced before.
    void announce(const std::optional<AppSettings>& record, const std::optional<std::string>& failure);
    void refuseCallFromMutation() const;

    mutable std::mutex m_lock;
    std::shared_ptr<KeyValueStore> m_userDefaults;
    AppSettings m_currentSettings;
    ChangeCallback m_onSettingsChanged;
    WriteFailureCallback m_onWriteFailure;
    // Set while the stored record, too large to read or not decoding, is still to be kept aside
    // (under unreadableRecordKey) before the first write replaces it.
    bool m_recordToKeepAside = false;
    // Set while the stored record could not be read at all (its folder refused, a link, a folder,
    // no permission, an I/O error): nothing is written over it until a read succeeds, and the
    // changes made meanwhile are noted to be made to it then.
    bool m_storedRecordUnread = false;
    PendingSettingsChanges m_pendingChanges;
    // Why the latest change could not be stored (last said on the standard error).
    std::optional<std::string> m_unsavedReason;
    // The reason last given to the write-failure callback, since the last change stored (one
    // met while no callback was set was said to no one).
    std::optional<std::string> m_reasonSaid;
    // The thread running a mutation, while it runs.
    std::atomic<std::thread::id> m_mutatingThread;
};

} // namespace sorvanite
