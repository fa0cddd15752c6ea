#pragma once

#include "base/Observable.h"
#include "search/AnonymousSearchProvider.h"
#include "settings/AppSettings.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace sorvanite {

// What the main screen and the app entry read of the browser engine and what they ask of it,
// narrowed to plain values so that the presenters run without a window or a web view. The app
// implements it over the one BrowserViewModel; the presenters' tests over a table of values.
//
// Every member runs on the main thread. `observe` reports any change of what the getters return
// (the active tab's page state included); the presenters then read the getters again.
class BrowserShellModel {
public:
    // The badge verdict of a tab.
    enum class SecurityState { neutral, postQuantum, classical, blocked };

    // The sheets the main screen opens itself (the payload-free cases of the engine's sheet).
    enum class Sheet { tabs, vault, tlsInspector, spywareVerifier, githubToolkit, geminiAI, quantumVPN, settings, downloads };

    // The active tab's page state as the screens show it.
    struct TabState {
        bool isLoading = false;
        double estimatedProgress = 0;
        bool canGoBack = false;
        bool canGoForward = false;
        SecurityState securityState = SecurityState::neutral;
        std::string tlsStatusText;

        bool operator==(const TabState&) const = default;
    };

    virtual ~BrowserShellModel() = default;

    // None when there is no tab.
    virtual std::optional<TabState> activeTab() const = 0;
    virtual std::size_t tabCount() const = 0;

    virtual std::string addressText() const = 0;
    virtual void setAddressText(std::string text) = 0;
    virtual AnonymousSearchProvider selectedSearchProvider() const = 0;
    virtual void setSelectedSearchProvider(AnonymousSearchProvider provider) = 0;
    virtual bool torEnabled() const = 0;
    virtual void setTorEnabled(bool enabled) = 0;
    virtual bool spywareShieldEnabled() const = 0;
    virtual void setSpywareShieldEnabled(bool enabled) = 0;
    virtual bool hxOnlyEnabled() const = 0;
    virtual void setHxOnlyEnabled(bool enabled) = 0;
    virtual bool httpsOnlyEnabled() const = 0;
    virtual void setHttpsOnlyEnabled(bool enabled) = 0;
    virtual bool trackerShieldEnabled() const = 0;
    virtual void setTrackerShieldEnabled(bool enabled) = 0;
    // The number of this launch's finished downloads.
    virtual std::size_t downloadCount() const = 0;
    virtual bool showFindBar() const = 0;
    virtual void setShowFindBar(bool shown) = 0;
    virtual std::string findQuery() const = 0;
    virtual void setFindQuery(std::string query) = 0;
    virtual std::optional<std::string> toastMessage() const = 0;

    // The accent colour as "#RRGGBB": the applied theme's primary accent, or the fallback cyan.
    virtual std::string accentColorHex() const = 0;
    // A snapshot of the settings store's current record, taken under its lock.
    virtual AppSettings settings() const = 0;

    virtual void openSheet(Sheet sheet) = 0;
    virtual void navigate(const std::string& input) = 0;
    virtual void reloadOrStop() = 0;
    // Records activity, then moves the active tab's web view through its own history.
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // Records activity, then shows the offline start page in the active tab with fresh settings.
    virtual void goHome() = 0;
    virtual void findInPage(bool forward) = 0;
    // The active tab's page zoom plus `delta` (clamped), or the settings' default; toasted.
    virtual void adjustZoom(double delta) = 0;
    virtual void resetZoom() = 0;
    // A key press, click or scroll in one of the app's windows: the idle auto-burn waits again.
    virtual void recordActivity() = 0;
    virtual void burnAllSessions(bool isAutoBurn) = 0;
    virtual void checkIdleAutoBurnOnForeground() = 0;

    // Calls `changed` after any change of the values above, until the token is destroyed.
    [[nodiscard]] virtual ObservationToken observe(std::function<void()> changed) = 0;
};

} // namespace sorvanite
