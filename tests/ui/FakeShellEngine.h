/*
 * Stands in for the browser engine behind the screens, with no engine running. Getters return
 * public fields, and setters store a value and then notify through one revision counter. Actions
 * such as navigation, zoom and burning are only recorded, so they neither change the state the
 * screens read nor notify anyone. A test that writes a field directly has to call changed() itself
 * before observers hear of it.
 */
#pragma once

#include "views/ShellEngine.h"

#include <string>
#include <vector>

namespace sorvanite::test {

// A browser engine made of plain values: tests set the fields, call changed(), and read back the
// actions the screens asked for.
class FakeShellEngine final : public ShellEngine {
public:
    // Starts with one tab open, matching the count below. The two fields are independent: a test
    // that wants no tab sets this to nullopt and tabs to 0.
    std::optional<TabState> tab = TabState{false, 0, false, false, SecurityState::neutral,
                                           "Offline Start Page (0 network requests)"};
    std::size_t tabs = 1;
    std::string address;
    AnonymousSearchProvider provider = AnonymousSearchProvider::hxAnon;
    bool tor = false;
    bool spywareShield = true;
    bool hxOnly = false;
    bool httpsOnly = true;
    bool trackerShield = true;
    std::size_t downloads = 0;
    bool findBarShown = false;
    std::string query;
    std::optional<std::string> toast;
    std::string accent = "#22D3EE";
    AppSettings appSettings;
    // A plain pointer that is handed out as it is and never freed here; it is null until a test
    // sets it.
    GtkWidget* webView = nullptr;

    // What the screens asked for.
    std::vector<Sheet> sheetsOpened;
    std::vector<std::string> navigations;
    std::vector<bool> findsForward;
    // One entry for each burn, holding its isAutoBurn flag, so a burn asked for by the user adds
    // false.
    std::vector<bool> burns;
    int reloads = 0;
    int backs = 0;
    int forwards = 0;
    int homes = 0;
    int idleChecks = 0;
    std::vector<double> zoomDeltas;
    int zoomResets = 0;
    int activities = 0;

    // Tells the observers that fields changed.
    void changed() { m_revision.set(m_revision.get() + 1); }

    std::optional<TabState> activeTab() const override { return tab; }
    std::size_t tabCount() const override { return tabs; }
    std::string addressText() const override { return address; }
    // A screen that edits the address through this setter triggers its own observers, as with the
    // other setters.
    void setAddressText(std::string text) override { assign(address, std::move(text)); }
    AnonymousSearchProvider selectedSearchProvider() const override { return provider; }
    void setSelectedSearchProvider(AnonymousSearchProvider value) override { assign(provider, value); }
    bool torEnabled() const override { return tor; }
    void setTorEnabled(bool enabled) override { assign(tor, enabled); }
    bool spywareShieldEnabled() const override { return spywareShield; }
    void setSpywareShieldEnabled(bool enabled) override { assign(spywareShield, enabled); }
    bool hxOnlyEnabled() const override { return hxOnly; }
    void setHxOnlyEnabled(bool enabled) override { assign(hxOnly, enabled); }
    bool httpsOnlyEnabled() const override { return httpsOnly; }
    void setHttpsOnlyEnabled(bool enabled) override { assign(httpsOnly, enabled); }
    bool trackerShieldEnabled() const override { return trackerShield; }
    void setTrackerShieldEnabled(bool enabled) override { assign(trackerShield, enabled); }
    std::size_t downloadCount() const override { return downloads; }
    bool showFindBar() const override { return findBarShown; }
    void setShowFindBar(bool shown) override { assign(findBarShown, shown); }
    std::string findQuery() const override { return query; }
    void setFindQuery(std::string text) override { assign(query, std::move(text)); }
    std::optional<std::string> toastMessage() const override { return toast; }
    std::string accentColorHex() const override { return accent; }
    AppSettings settings() const override { return appSettings; }

    void openSheet(Sheet sheet) override { sheetsOpened.push_back(sheet); }
    // The input is kept exactly as given; neither the address nor the tab follows it.
    void navigate(const std::string& input) override { navigations.push_back(input); }
    void reloadOrStop() override { ++reloads; }
    void goBack() override { ++backs; }
    void goForward() override { ++forwards; }
    void goHome() override { ++homes; }
    void findInPage(bool forward) override { findsForward.push_back(forward); }
    void adjustZoom(double delta) override { zoomDeltas.push_back(delta); }
    void resetZoom() override { ++zoomResets; }
    void recordActivity() override { ++activities; }
    void burnAllSessions(bool isAutoBurn) override { burns.push_back(isAutoBurn); }
    void checkIdleAutoBurnOnForeground() override { ++idleChecks; }

    ObservationToken observe(std::function<void()> changed) override
    {
        // The revision number is dropped here: observers learn that something changed, not what,
        // and read the getters again.
        return m_revision.observe([changed = std::move(changed)](int) { changed(); });
    }

    GtkWidget* activeWebView() const override { return webView; }

private:
    // Both parameters must give the same T, so callers pass the field's exact type, such as a
    // std::string for query and not a literal.
    template<typename T>
    void assign(T& field, T value)
    {
        // There is no comparison with the old value: setting tor to false twice notifies twice.
        // The value is stored before changed() runs, so an observer that reads the getter finds
        // the new one.
        field = std::move(value);
        changed();
    }

    // Its value has no meaning beyond being different after each change.
    Observable<int> m_revision{0, NotifyPolicy::Always};
};

} // namespace sorvanite::test
