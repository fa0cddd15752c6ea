/*
 * Adapts one BrowserViewModel to the interface that the window's screens use. Getters read the
 * view model's observable fields at the moment of the call and setters write them, so no field
 * value is cached here. Changes travel the other way through a single counter: a change in an
 * observed field raises m_revision, and the callbacks registered through observe() run without
 * being told what changed. The observations of the active tab's page fields are kept apart from
 * the others, because they have to be replaced when another tab becomes active.
 */
#include "views/EngineShellModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sorvanite {
namespace {

// A value outside the enumeration leaves the switch and shows as neutral.
BrowserShellModel::SecurityState shellState(BrowserTab::SecurityState state)
{
    switch (state) {
    case BrowserTab::SecurityState::neutral:
        return BrowserShellModel::SecurityState::neutral;
    case BrowserTab::SecurityState::postQuantum:
        return BrowserShellModel::SecurityState::postQuantum;
    case BrowserTab::SecurityState::classical:
        return BrowserShellModel::SecurityState::classical;
    case BrowserTab::SecurityState::blocked:
        return BrowserShellModel::SecurityState::blocked;
    }
    return BrowserShellModel::SecurityState::neutral;
}

// Sheets are matched by name, not cast by number, so the two enumerations may order their values
// differently. A value outside the enumeration opens the tabs sheet.
ActiveSheet::Kind sheetKind(BrowserShellModel::Sheet sheet)
{
    using Sheet = BrowserShellModel::Sheet;
    using Kind = ActiveSheet::Kind;
    switch (sheet) {
    case Sheet::tabs:
        return Kind::tabs;
    case Sheet::vault:
        return Kind::vault;
    case Sheet::tlsInspector:
        return Kind::tlsInspector;
    case Sheet::spywareVerifier:
        return Kind::spywareVerifier;
    case Sheet::githubToolkit:
        return Kind::githubToolkit;
    case Sheet::geminiAI:
        return Kind::geminiAI;
    case Sheet::quantumVPN:
        return Kind::quantumVPN;
    case Sheet::settings:
        return Kind::settings;
    case Sheet::downloads:
        return Kind::downloads;
    }
    return Kind::tabs;
}

// Adds an observation of `field` that reports every change through `changed`.
template<typename T>
void follow(std::vector<ObservationToken>& tokens, Observable<T>& field, const std::function<void()>& changed)
{
    // The vector that receives the token decides how long the field is followed: clearing it ends
    // the observation. `changed` is copied into the lambda, so the caller's function object may go
    // away.
    tokens.push_back(field.observe([changed](const T&) { changed(); }));
}

} // namespace

EngineShellModel::EngineShellModel(std::shared_ptr<BrowserViewModel> browser) : m_browser(std::move(browser))
{
    auto& vm = *m_browser;
    std::function<void()> report = [this] { changed(); };
    // A change of the tab list or of the active ID may put another tab in front, so the page
    // observations are moved first and the change is reported afterwards.
    std::function<void()> tabsChanged = [this] {
        followActiveTab();
        changed();
    };
    follow(m_fieldObservations, vm.tabs, tabsChanged);
    follow(m_fieldObservations, vm.activeTabID, tabsChanged);
    follow(m_fieldObservations, vm.addressText, report);
    follow(m_fieldObservations, vm.torEnabled, report);
    follow(m_fieldObservations, vm.spywareShieldEnabled, report);
    follow(m_fieldObservations, vm.hxOnlyEnabled, report);
    follow(m_fieldObservations, vm.httpsOnlyEnabled, report);
    follow(m_fieldObservations, vm.trackerShieldEnabled, report);
    follow(m_fieldObservations, vm.ephemeralDownloads, report);
    follow(m_fieldObservations, vm.selectedSearchProvider, report);
    follow(m_fieldObservations, vm.showFindBar, report);
    follow(m_fieldObservations, vm.findQuery, report);
    follow(m_fieldObservations, vm.toastMessage, report);
    follow(m_fieldObservations, vm.lastAppliedSettings, report);
    // Takes up a tab that is already active, without waiting for one of the tab fields to change.
    followActiveTab();
}

// Members go in reverse order of declaration: the page observations before the tab they watch, and
// the field observations before the view model pointer.
EngineShellModel::~EngineShellModel() = default;

void EngineShellModel::followActiveTab()
{
    auto tab = m_browser->activeTab();
    // The tab list can change while the same tab stays active, for example when a background tab
    // closes; its observations are then kept. Two null pointers are equal as well, so having no
    // tab twice in a row does nothing.
    if (tab == m_followedTab)
        return;
    // The old tokens go before m_followedTab is replaced, because that pointer may be the last one
    // keeping the old tab and its observed fields alive.
    m_tabObservations.clear();
    m_followedTab = tab;
    if (!tab)
        return;
    std::function<void()> report = [this] { changed(); };
    follow(m_tabObservations, tab->isLoading, report);
    follow(m_tabObservations, tab->estimatedProgress, report);
    follow(m_tabObservations, tab->canGoBack, report);
    follow(m_tabObservations, tab->canGoForward, report);
    follow(m_tabObservations, tab->securityState, report);
    follow(m_tabObservations, tab->tlsStatusText, report);
}

void EngineShellModel::changed()
{
    // The number itself has no meaning; it only has to be set for the observers to run. Changes in
    // three observed fields give three reports.
    m_revision.set(m_revision.get() + 1);
}

ObservationToken EngineShellModel::observe(std::function<void()> changed)
{
    // The counter's value is dropped, so an observer has to read the getters again to learn what
    // is new.
    return m_revision.observe([changed = std::move(changed)](std::uint64_t) { changed(); });
}

std::optional<BrowserShellModel::TabState> EngineShellModel::activeTab() const
{
    auto tab = m_browser->activeTab();
    if (!tab)
        return std::nullopt;
    // A snapshot that does not follow the tab afterwards. The initialisers are positional: their
    // order has to match TabState's members, and a swap of two members of the same type would
    // still compile.
    return TabState{tab->isLoading.get(),         tab->estimatedProgress.get(), tab->canGoBack.get(),
                    tab->canGoForward.get(),      shellState(tab->securityState.get()),
                    tab->tlsStatusText.get()};
}

std::size_t EngineShellModel::tabCount() const
{
    return m_browser->tabs.get().size();
}

std::string EngineShellModel::addressText() const
{
    return m_browser->addressText.get();
}

void EngineShellModel::setAddressText(std::string text)
{
    m_browser->addressText.set(std::move(text));
}

AnonymousSearchProvider EngineShellModel::selectedSearchProvider() const
{
    return m_browser->selectedSearchProvider.get();
}

void EngineShellModel::setSelectedSearchProvider(AnonymousSearchProvider provider)
{
    m_browser->selectedSearchProvider.set(provider);
}

bool EngineShellModel::torEnabled() const
{
    return m_browser->torEnabled.get();
}

void EngineShellModel::setTorEnabled(bool enabled)
{
    m_browser->torEnabled.set(enabled);
}

bool EngineShellModel::spywareShieldEnabled() const
{
    return m_browser->spywareShieldEnabled.get();
}

void EngineShellModel::setSpywareShieldEnabled(bool enabled)
{
    m_browser->spywareShieldEnabled.set(enabled);
}

bool EngineShellModel::hxOnlyEnabled() const
{
    return m_browser->hxOnlyEnabled.get();
}

void EngineShellModel::setHxOnlyEnabled(bool enabled)
{
    m_browser->hxOnlyEnabled.set(enabled);
}

bool EngineShellModel::httpsOnlyEnabled() const
{
    return m_browser->httpsOnlyEnabled.get();
}

void EngineShellModel::setHttpsOnlyEnabled(bool enabled)
{
    m_browser->httpsOnlyEnabled.set(enabled);
}

bool EngineShellModel::trackerShieldEnabled() const
{
    return m_browser->trackerShieldEnabled.get();
}

void EngineShellModel::setTrackerShieldEnabled(bool enabled)
{
    m_browser->trackerShieldEnabled.set(enabled);
}

std::size_t EngineShellModel::downloadCount() const
{
    return m_browser->ephemeralDownloads.get().size();
}

bool EngineShellModel::showFindBar() const
{
    return m_browser->showFindBar.get();
}

void EngineShellModel::setShowFindBar(bool shown)
{
    m_browser->showFindBar.set(shown);
}

std::string EngineShellModel::findQuery() const
{
    return m_browser->findQuery.get();
}

void EngineShellModel::setFindQuery(std::string query)
{
    m_browser->findQuery.set(std::move(query));
}

std::optional<std::string> EngineShellModel::toastMessage() const
{
    return m_browser->toastMessage.get();
}

std::string EngineShellModel::hexText(const Color& color)
{
    auto component = [](double value) {
        // NaN is caught first because std::clamp's comparisons are all false for it, so it would
        // come out unchanged and reach lround, which has no defined result for it.
        double clamped = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
        // Rounds instead of cutting off: 0.5 gives 127.5, which becomes 128, or 80 in hexadecimal.
        return static_cast<unsigned>(std::lround(clamped * 255));
    };
    // Seven characters and the terminating null. The clamping keeps each component at 255 or less,
    // so two digits are enough.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", component(color.red), component(color.green),
                  component(color.blue));
    return text;
}

std::string EngineShellModel::accentColorHex() const
{
    return hexText(m_browser->accentColor());
}

AppSettings EngineShellModel::settings() const
{
    return m_browser->settingsManager->settings();
}

void EngineShellModel::openSheet(Sheet sheet)
{
    // activeSheet is not among the fields followed in the constructor, so this write by itself
    // does not raise m_revision.
    m_browser->activeSheet.set(ActiveSheet::of(sheetKind(sheet)));
}

void EngineShellModel::navigate(const std::string& input)
{
    m_browser->navigate(input);
}

void EngineShellModel::reloadOrStop()
{
    m_browser->reloadOrStop();
}

void EngineShellModel::goBack()
{
    m_browser->goBack();
}

void EngineShellModel::goForward()
{
    m_browser->goForward();
}

void EngineShellModel::goHome()
{
    m_browser->goHome();
}

void EngineShellModel::findInPage(bool forward)
{
    m_browser->findInPage(forward);
}

void EngineShellModel::adjustZoom(double delta)
{
    m_browser->adjustZoom(delta);
}

void EngineShellModel::resetZoom()
{
    m_browser->resetZoom();
}

void EngineShellModel::recordActivity()
{
    m_browser->recordActivity();
}

void EngineShellModel::burnAllSessions(bool isAutoBurn)
{
    m_browser->burnAllSessions(isAutoBurn);
}

void EngineShellModel::checkIdleAutoBurnOnForeground()
{
    m_browser->checkIdleAutoBurnOnForeground();
}

GtkWidget* EngineShellModel::activeWebView() const
{
    auto tab = m_browser->activeTab();
    // The cast adds no reference: the caller gets a borrowed pointer, or null when no tab is
    // active.
    return tab ? GTK_WIDGET(tab->webView()) : nullptr;
}

} // namespace sorvanite
