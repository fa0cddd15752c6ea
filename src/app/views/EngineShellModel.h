#pragma once

#include "engine/BrowserViewModel.h"
#include "views/ShellEngine.h"

#include <memory>
#include <vector>

namespace sorvanite {

// The window's view of the one BrowserViewModel: reads its fields and its active tab's, forwards
// the screens' actions to its operations, and reports a change whenever one of the observed
// fields (or the active tab, or one of that tab's page fields) changes.
class EngineShellModel final : public ShellEngine {
public:
    explicit EngineShellModel(std::shared_ptr<BrowserViewModel> browser);
    ~EngineShellModel() override;

    BrowserViewModel& browser() const { return *m_browser; }

    std::optional<TabState> activeTab() const override;
    std::size_t tabCount() const override;
    std::string addressText() const override;
    void setAddressText(std::string text) override;
    AnonymousSearchProvider selectedSearchProvider() const override;
    void setSelectedSearchProvider(AnonymousSearchProvider provider) override;
    bool torEnabled() const override;
    void setTorEnabled(bool enabled) override;
    bool spywareShieldEnabled() const override;
    void setSpywareShieldEnabled(bool enabled) override;
    bool hxOnlyEnabled() const override;
    void setHxOnlyEnabled(bool enabled) override;
    bool httpsOnlyEnabled() const override;
    void setHttpsOnlyEnabled(bool enabled) override;
    bool trackerShieldEnabled() const override;
    void setTrackerShieldEnabled(bool enabled) override;
    std::size_t downloadCount() const override;
    bool showFindBar() const override;
    void setShowFindBar(bool shown) override;
    std::string findQuery() const override;
    void setFindQuery(std::string query) override;
    std::optional<std::string> toastMessage() const override;
    std::string accentColorHex() const override;
    AppSettings settings() const override;

    void openSheet(Sheet sheet) override;
    void navigate(const std::string& input) override;
    void reloadOrStop() override;
    void goBack() override;
    void goForward() override;
    void goHome() override;
    void findInPage(bool forward) override;
    void adjustZoom(double delta) override;
    void resetZoom() override;
    void recordActivity() override;
    void burnAllSessions(bool isAutoBurn) override;
    void checkIdleAutoBurnOnForeground() override;

    ObservationToken observe(std::function<void()> changed) override;

    GtkWidget* activeWebView() const override;
    std::shared_ptr<BrowserViewModel> viewModel() const override { return m_browser; }

    // "#RRGGBB" of a colour, each component rounded to the nearest of 0...255.
    static std::string hexText(const Color& color);

private:
    void followActiveTab();
    void changed();

    std::shared_ptr<BrowserViewModel> m_browser;
    Observable<std::uint64_t> m_revision{0, NotifyPolicy::Always};
    std::vector<ObservationToken> m_fieldObservations;
    std::shared_ptr<BrowserTab> m_followedTab;
    std::vector<ObservationToken> m_tabObservations;
};

} // namespace sorvanite
