#include "settings/SettingsManager.h"

#include "base/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sorvanite {
namespace {

double clampPreferringNumbers(double value, double low, double high)
{
    // fmax/fmin return the number when the other operand is NaN, so NaN becomes `low`.
    return std::fmin(std::fmax(value, low), high);
}

void trimOrDefault(std::string& field, std::string_view fallback)
{
    field = UnicodeText::trimmed(field);
    if (field.empty())
        field = std::string(fallback);
}

std::string trimmedNonEmptyOr(std::string_view text, std::string_view fallback)
{
    std::string trimmed = UnicodeText::trimmed(text);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

} // namespace

SettingsManager::SettingsManager(std::shared_ptr<KeyValueStore> userDefaults)
    : m_userDefaults(std::move(userDefaults))
{
    load();
}

void SettingsManager::load()
{
    // Copies of the record that writers killed mid-write left behind.
    (void)m_userDefaults->removeStaleTemporaries(userDefaultsKey);

    auto stored = m_userDefaults->data(userDefaultsKey);
    if (!stored && stored.error().code == KeyValueStoreError::Code::tooLarge) {
        m_recordToKeepAside = true;
        std::fprintf(stderr,
                     "sorvanite: cannot read the stored settings (%s); running on the defaults, and the record is "
                     "kept aside before the first change is stored\n",
                     stored.error().message.c_str());
        return;
    }
    if (!stored) {
        // Run on the defaults, and never write them over a record that may be perfectly good.
        m_storedRecordUnread = true;
        m_unsavedReason = "cannot read the stored settings (" + stored.error().message + ")";
        std::fprintf(stderr,
                     "sorvanite: %s; running on the defaults, and changes are kept in memory until the stored "
                     "record can be read\n",
                     m_unsavedReason->c_str());
        return;
    }
    if (!stored->has_value())
        return;
    if (auto record = decodeStored(**stored)) {
        m_currentSettings = std::move(*record);
        return;
    }
    // Start from the defaults; the unreadable bytes stay where they are and are kept aside
    // before anything would replace them.
    m_recordToKeepAside = true;
}

std::optional<AppSettings> SettingsManager::decodeStored(const Bytes& bytes)
{
    auto decoded = AppSettings::decode(asText(bytes));
    if (!decoded)
        return std::nullopt;
    AppSettings record = std::move(*decoded);
    if (record.aiCustomEndpointURL == legacyAIEndpointURL || UnicodeText::isBlank(record.aiCustomEndpointURL))
        record.aiCustomEndpointURL = AppSettings::defaults().aiCustomEndpointURL;
    sanitize(record);
    return record;
}

// The lock is not recursive: a mutation that reaches back into the store would wait for itself
// for ever. Ending the process with the reason is the better failure.
void SettingsManager::refuseCallFromMutation() const
{
    if (m_mutatingThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return;
    std::fputs("sorvanite: a settings mutation called back into the settings store\n", stderr);
    std::abort();
}

AppSettings SettingsManager::settings() const
{
    refuseCallFromMutation();
    std::lock_guard lock(m_lock);
    return m_currentSettings;
}

void SettingsManager::update(const Mutation& mutation)
{
    refuseCallFromMutation();
    AppSettings record;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(m_lock);
        record = m_currentSettings;
        if (m_storedRecordUnread) {
            auto unlikeRuns = m_pendingChanges.runOnUnlike(
                [&](AppSettings& unlike) { runMutation(mutation, unlike); }, record);
            runMutation(mutation, record);
            sanitize(record);
            m_pendingChanges.note(m_currentSettings, record, std::move(unlikeRuns));
        } else {
            runMutation(mutation, record);
            sanitize(record);
        }
        failure = install(record);
    }
    announce(record, failure);
}

// Called with the lock held.
void SettingsManager::runMutation(const Mutation& mutation, AppSettings& record)
{
    m_mutatingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    try {
        mutation(record);
    } catch (...) {
        m_mutatingThread.store(std::thread::id(), std::memory_order_relaxed);
        throw;
    }
    m_mutatingThread.store(std::thread::id(), std::memory_order_relaxed);
}

void SettingsManager::resetToDefaults()
{
    refuseCallFromMutation();
    AppSettings record = AppSettings::defaults();
    std::optional<std::string> failure;
    {
        std::lock_guard lock(m_lock);
        sanitize(record);
        if (m_storedRecordUnread)
            m_pendingChanges.noteReset();
        failure = install(record);
    }
    announce(record, failure);
}

void SettingsManager::storePendingChanges()
{
    refuseCallFromMutation();
    std::optional<AppSettings> installed;
    std::optional<std::string> failure;
    {
        std::lock_guard lock(m_lock);
        if (!m_unsavedReason)
            return;
        if (m_storedRecordUnread && m_pendingChanges.empty()) {
            // No change is held: the record is only read again, so that the browser runs on it and
            // the screen's note goes, and nothing is written over it; still refused, nothing is said.
            auto stored = readStoredRecord();
            if (!stored)
                return;
            m_storedRecordUnread = false;
            m_unsavedReason.reset();
            m_reasonSaid.reset();
            if (*stored && **stored != m_currentSettings)
                installed = m_currentSettings = **stored;
        } else {
            const AppSettings before = m_currentSettings;
            AppSettings record = before;
            failure = install(record);
            // The stored record, read again, may hold more than the one the browser runs on.
            if (record != before)
                installed = std::move(record);
        }
    }
    announce(installed, failure);
}

// Runs the callbacks, without the lock, with what install() left.
void SettingsManager::announce(const std::optional<AppSettings>& record, const std::optional<std::string>& failure)
{
    ChangeCallback changed;
    WriteFailureCallback writeFailed;
    {
        std::lock_guard lock(m_lock);
        changed = m_onSettingsChanged;
        writeFailed = m_onWriteFailure;
    }
    if (changed && record)
        changed(*record);
    if (failure && writeFailed)
        writeFailed(*failure);
}

void SettingsManager::setOnSettingsChanged(ChangeCallback callback)
{
    refuseCallFromMutation();
    std::lock_guard lock(m_lock);
    m_onSettingsChanged = std::move(callback);
}

void SettingsManager::setOnWriteFailure(WriteFailureCallback callback)
{
    refuseCallFromMutation();
    std::lock_guard lock(m_lock);
    m_onWriteFailure = std::move(callback);
}

std::optional<std::string> SettingsManager::unsavedReason() const
{
    refuseCallFromMutation();
    std::lock_guard lock(m_lock);
    return m_unsavedReason;
}

// Called with the lock held, with a sanitized record whose change is noted when the stored record
// has not been read. It is read again then: once it reads, the changes noted so far are made to it
// (never to the defaults the store ran on), and that is the record installed. Returns the reason
// to say when the record could not be stored, if not said already.
std::optional<std::string> SettingsManager::install(AppSettings& record)
{
    if (m_storedRecordUnread) {
        auto stored = readStoredRecord();
        if (!stored) {
            m_currentSettings = record;
            return failed("cannot read the stored settings (" + stored.error().message + ")");
        }
        if (*stored) {
            record = m_pendingChanges.appliedTo(**stored, record);
            sanitize(record);
        }
        m_storedRecordUnread = false;
        m_pendingChanges.clear();
    }
    m_currentSettings = record;
    return store(record);
}

// Called with the lock held, while the record read at load failed. The record stored now, when it
// reads and decodes; none when there is none, or it is too large or does not decode (it is then
// kept aside before the first write).
std::expected<std::optional<AppSettings>, KeyValueStoreError> SettingsManager::readStoredRecord()
{
    auto stored = m_userDefaults->data(userDefaultsKey);
    if (!stored && stored.error().code == KeyValueStoreError::Code::tooLarge) {
        m_recordToKeepAside = true;
        return std::optional<AppSettings>();
    }
    if (!stored)
        return std::unexpected(stored.error());
    if (!stored->has_value())
        return std::optional<AppSettings>();
    if (auto record = decodeStored(**stored))
        return record;
    m_recordToKeepAside = true;
    return std::optional<AppSettings>();
}

std::string SettingsManager::unreadableRecordKeyFor(unsigned number)
{
    std::string key(unreadableRecordKey);
    return number <= 1 ? key : key + "." + std::to_string(number);
}

// Called with the lock held. Never over a record kept aside before, while there is room.
std::expected<void, KeyValueStoreError> SettingsManager::keepUnreadableRecordAside()
{
    for (unsigned number = 1; number < keptUnreadableRecords; ++number) {
        auto moved = m_userDefaults->moveValueIfFree(userDefaultsKey, unreadableRecordKeyFor(number));
        if (!moved)
            return std::unexpected(moved.error());
        if (*moved)
            return {};
    }
    return m_userDefaults->moveValue(userDefaultsKey, unreadableRecordKeyFor(keptUnreadableRecords));
}

// Called with the lock held. Keeps a stored record that could not be read aside (once), then
// persists.
std::optional<std::string> SettingsManager::store(const AppSettings& record)
{
    if (m_recordToKeepAside) {
        if (auto kept = keepUnreadableRecordAside(); !kept)
            return failed("cannot keep the unreadable stored settings aside (" + kept.error().message + ")");
        m_recordToKeepAside = false;
    }
    if (auto written = persist(record, *m_userDefaults); !written)
        return failed("cannot write the stored settings (" + written.error().message + ")");
    m_reasonSaid.reset();
    if (std::exchange(m_unsavedReason, std::nullopt))
        std::fputs("sorvanite: the settings are stored again\n", stderr);
    return std::nullopt;
}

// Called with the lock held. Keeps the reason, says a new one in one line on the standard error,
// and returns it for the write-failure callback unless that was given it last: a reason is said
// once until another one, or a stored change, comes between; it counts as said once a write-failure
// callback is there to be given it.
std::optional<std::string> SettingsManager::failed(std::string reason)
{
    if (reason != m_unsavedReason)
        std::fprintf(stderr, "sorvanite: %s; the change is kept in memory and stored with the next one that can be\n",
                     reason.c_str());
    m_unsavedReason = reason;
    if (reason == m_reasonSaid)
        return std::nullopt;
    // Marked under the same lock as the decision, so that a change stored on another thread
    // meanwhile cannot leave an old reason marked said.
    if (m_onWriteFailure)
        m_reasonSaid = reason;
    return reason;
}

void SettingsManager::sanitize(AppSettings& s)
{
    const AppSettings& defaults = AppSettings::defaults();
    s.backgroundBlurPx = std::clamp<std::int64_t>(s.backgroundBlurPx, 0, 30);
    s.backgroundDimOpacity = clampPreferringNumbers(s.backgroundDimOpacity, 0.2, 0.9);
    s.defaultPageZoom = clampPreferringNumbers(s.defaultPageZoom, 0.75, 2.0);
    if (s.torPort == 0)
        s.torPort = 1;
    trimOrDefault(s.torHost, defaults.torHost);
    if (s.customWallpaperPath) {
        std::string path = UnicodeText::trimmed(*s.customWallpaperPath);
        if (path.empty())
            s.customWallpaperPath.reset();
        else
            s.customWallpaperPath = std::move(path);
    }
    trimOrDefault(s.customHomepageURL, defaults.customHomepageURL);
    trimOrDefault(s.customSearxngURL, defaults.customSearxngURL);
    s.customUserAgentString = UnicodeText::trimmed(s.customUserAgentString);

    std::vector<std::string> domains;
    for (const auto& domain : s.customBlockedTrackerDomains) {
        std::string trimmed = UnicodeText::trimmed(domain);
        if (!trimmed.empty())
            domains.push_back(UnicodeText::lowercased(trimmed));
    }
    s.customBlockedTrackerDomains = std::move(domains);

    std::vector<std::string> feeds;
    for (const auto& feed : s.customSTIXFeedURLs) {
        std::string trimmed = UnicodeText::trimmed(feed);
        if (!trimmed.empty())
            feeds.push_back(std::move(trimmed));
    }
    s.customSTIXFeedURLs = std::move(feeds);

    s.autoBurnIdleMinutes = std::max<std::int64_t>(s.autoBurnIdleMinutes, 0);
    s.geminiCustomModelID = UnicodeText::trimmed(s.geminiCustomModelID);
    trimOrDefault(s.aiCustomEndpointURL, defaults.aiCustomEndpointURL);
}

std::expected<void, KeyValueStoreError> SettingsManager::persist(const AppSettings& settings, KeyValueStore& userDefaults)
{
    if (!settings.persistPreferencesLocally)
        return userDefaults.remove(userDefaultsKey);
    auto encoded = settings.encode();
    if (!encoded)
        return {};
    return userDefaults.set(userDefaultsKey, asBytes(*encoded));
}

std::optional<std::string> SettingsManager::resolvedUserAgent(const AppSettings& settings)
{
    switch (settings.userAgentPreset) {
    case UserAgentPreset::macosSafari:
        return std::nullopt;
    case UserAgentPreset::minimalGeneric:
        return std::string(minimalGenericUserAgent);
    case UserAgentPreset::firefoxLike:
        return std::string(desktopUserAgent);
    case UserAgentPreset::custom: {
        std::string custom = UnicodeText::trimmed(settings.customUserAgentString);
        if (custom.empty())
            return std::nullopt;
        return custom;
    }
    }
    return std::nullopt;
}

std::string SettingsManager::resolvedGeminiModelID(const AppSettings& settings)
{
    if (settings.geminiModelPreset == GeminiModelPreset::custom)
        return trimmedNonEmptyOr(settings.geminiCustomModelID, rawValue(GeminiModelPreset::flash25));
    return std::string(rawValue(settings.geminiModelPreset));
}

std::string SettingsManager::resolvedAIModelID(const AppSettings& settings, std::optional<AIProvider> provider)
{
    AIProvider chosen = provider.value_or(settings.aiProvider);
    auto entry = settings.aiSelectedModelByProvider.find(std::string(rawValue(chosen)));
    if (entry != settings.aiSelectedModelByProvider.end()) {
        std::string model = UnicodeText::trimmed(entry->second);
        if (!model.empty())
            return model;
    }
    if (chosen == AIProvider::gemini)
        return resolvedGeminiModelID(settings);
    return std::string(defaultModel(chosen));
}

std::string SettingsManager::resolvedKeySlotLabel(const AppSettings& settings, AIProvider provider, AIKeySlot slot)
{
    std::string key = std::string(rawValue(provider)) + "." + std::string(rawValue(slot));
    auto label = settings.aiKeySlotLabels.find(key);
    if (label != settings.aiKeySlotLabels.end()) {
        std::string trimmed = UnicodeText::trimmed(label->second);
        if (!trimmed.empty())
            return trimmed;
    }
    return shortLabel(slot);
}

} // namespace sorvanite
