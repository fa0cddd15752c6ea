#include "settings/SettingsManager.h"

#include "base/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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
    if (!stored) {
        // Run on the defaults, and never write them over a record that may be perfectly good.
        m_storedRecordUnreadable = true;
        std::fprintf(stderr,
                     "sorvanite: cannot read the stored settings (%s); running on the defaults, and changes "
                     "are kept in memory until the stored record can be read\n",
                     stored.error().message.c_str());
        return;
    }
    if (!stored->has_value())
        return;

    auto decoded = AppSettings::decode(asText(**stored));
    if (!decoded) {
        // Start from the defaults; the unreadable bytes stay where they are and are kept aside
        // before anything would replace them.
        m_unreadableRecord = std::move(**stored);
        return;
    }

    AppSettings record = std::move(*decoded);
    if (record.aiCustomEndpointURL == legacyAIEndpointURL || UnicodeText::isBlank(record.aiCustomEndpointURL))
        record.aiCustomEndpointURL = AppSettings::defaults().aiCustomEndpointURL;
    sanitize(record);
    m_currentSettings = std::move(record);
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
    ChangeCallback callback;
    {
        std::lock_guard lock(m_lock);
        record = m_currentSettings;
        m_mutatingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
        try {
            mutation(record);
        } catch (...) {
            m_mutatingThread.store(std::thread::id(), std::memory_order_relaxed);
            throw;
        }
        m_mutatingThread.store(std::thread::id(), std::memory_order_relaxed);
        install(record);
        callback = m_onSettingsChanged;
    }
    if (callback)
        callback(record);
}

void SettingsManager::resetToDefaults()
{
    refuseCallFromMutation();
    AppSettings record = AppSettings::defaults();
    ChangeCallback callback;
    {
        std::lock_guard lock(m_lock);
        install(record);
        callback = m_onSettingsChanged;
    }
    if (callback)
        callback(record);
}

void SettingsManager::setOnSettingsChanged(ChangeCallback callback)
{
    refuseCallFromMutation();
    std::lock_guard lock(m_lock);
    m_onSettingsChanged = std::move(callback);
}

// Called with the lock held.
void SettingsManager::install(AppSettings& record)
{
    sanitize(record);
    m_currentSettings = record;
    if (m_storedRecordUnreadable && !storedRecordIsReadable())
        return; // keep the change in memory; try again on the next one
    if (m_unreadableRecord && !preserveUnreadableRecord())
        return; // never overwrite bytes that could not be kept aside; try again on the next change
    persist(record, *m_userDefaults);
}

// Called with the lock held, while the record read at load failed. Reads it again; once that
// works, bytes found there are kept aside like undecodable ones before anything replaces them.
bool SettingsManager::storedRecordIsReadable()
{
    auto stored = m_userDefaults->data(userDefaultsKey);
    if (!stored)
        return false;
    m_storedRecordUnreadable = false;
    if (stored->has_value())
        m_unreadableRecord = std::move(**stored);
    return true;
}

// Called with the lock held. Keeps the stored bytes that did not decode beside the record, once.
bool SettingsManager::preserveUnreadableRecord()
{
    if (!m_userDefaults->set(unreadableRecordKey, *m_unreadableRecord))
        return false;
    m_unreadableRecord.reset();
    return true;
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

void SettingsManager::persist(const AppSettings& settings, KeyValueStore& userDefaults)
{
    if (!settings.persistPreferencesLocally) {
        (void)userDefaults.remove(userDefaultsKey);
        return;
    }
    auto encoded = settings.encode();
    if (!encoded)
        return;
    (void)userDefaults.set(userDefaultsKey, asBytes(*encoded));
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
