/*
 * Turns the engine's tabs into the tab switcher's cards and passes the user's taps back to the
 * engine. An observed change, or a change of the confirmation flag, leads to refresh(), which
 * rebuilds the whole state with compute() and publishes it. The observers come in two sets: those
 * on the engine are made once, those on the tabs are renewed whenever the list changes. Methods
 * that close the sheet call dismiss() last, since the presenter may not survive it.
 */
#include "presenters/TabSwitcherPresenter.h"

#include "base/AddressLength.h"

namespace sorvanite {
namespace {

ShellColor securityColor(BrowserTab::SecurityState state)
{
    switch (state) {
    case BrowserTab::SecurityState::neutral:
        return ShellColor::accent;
    case BrowserTab::SecurityState::postQuantum:
        return ShellColor::green;
    case BrowserTab::SecurityState::classical:
        return ShellColor::orange;
    case BrowserTab::SecurityState::blocked:
        return ShellColor::red;
    }
    // Reached only by a value outside the enumerators, as the four cases return.
    return ShellColor::accent;
}

// The tab's address; without one, the start page's line for the start page alone, and the title
// for every other page without an address (the blank page, say).
std::string addressLineOf(const BrowserTab& tab)
{
    if (!tab.urlString.get().empty())
        return AddressLength::shown(tab.urlString.get());
    return tab.isStartPage.get() ? std::string(TabSwitcherPresenter::startPageLine) : tab.title.get();
}

} // namespace

TabSwitcherPresenter::TabSwitcherPresenter(std::shared_ptr<BrowserViewModel> browser, BurnAction burnAllSessions,
                                           std::function<void()> dismiss)
    : m_browser(std::move(browser))
    , m_burnAllSessions(std::move(burnAllSessions))
    , m_dismiss(std::move(dismiss))
{
    auto& vm = *m_browser;
    // The tab observers are renewed before the redraw, so a tab added by this change is already
    // followed when its card appears.
    m_modelObservations.push_back(vm.tabs.observe([this](const auto&) {
        followTabs();
        refresh();
    }));
    m_modelObservations.push_back(vm.activeTabID.observe([this](const Uuid&) { refresh(); }));
    m_modelObservations.push_back(vm.lastAppliedSettings.observe([this](const AppSettings&) { refresh(); }));
    followTabs();
    refresh();
}

void TabSwitcherPresenter::followTabs()
{
    // Clearing first keeps a tab that stays in the list from being observed twice, and lets go of
    // the tokens of closed tabs.
    m_tabObservations.clear();
    for (const auto& tab : m_browser->tabs.get()) {
        m_tabObservations.push_back(tab->title.observe([this](const std::string&) { refresh(); }));
        m_tabObservations.push_back(tab->urlString.observe([this](const std::string&) { refresh(); }));
        m_tabObservations.push_back(tab->tlsStatusText.observe([this](const std::string&) { refresh(); }));
        m_tabObservations.push_back(tab->securityState.observe([this](BrowserTab::SecurityState) { refresh(); }));
        m_tabObservations.push_back(tab->isStartPage.observe([this](bool) { refresh(); }));
    }
}

void TabSwitcherPresenter::refresh()
{
    state.set(compute());
}

TabSwitcherState TabSwitcherPresenter::compute() const
{
    const auto& vm = *m_browser;
    TabSwitcherState next;
    const auto& tabs = vm.tabs.get();
    // The prefix ends with the opening bracket: two tabs give "Isolated RAM Tabs (2)".
    next.title = std::string(titlePrefix) + std::to_string(tabs.size()) + ")";
    for (const auto& tab : tabs) {
        next.cards.push_back({
            .id = tab->id,
            .title = tab->title.get(),
            .addressLine = addressLineOf(*tab),
            .statusText = tab->tlsStatusText.get(),
            .securityColor = securityColor(tab->securityState.get()),
            .active = tab->id == vm.activeTabID.get(),
        });
    }
    // The flag lives in the presenter, so a redraw caused by a tab leaves an open confirmation up.
    next.showBurnConfirm = m_showBurnConfirm;
    next.burnConfirmAction =
        std::string(vm.currentSettings().burnRotatesVaultKeys ? burnAndRotateAction : burnOnlyAction);
    next.accentColor = vm.accentColor();
    return next;
}

void TabSwitcherPresenter::selectCard(const Uuid& id)
{
    m_browser->selectTab(id);
    dismiss();
}

void TabSwitcherPresenter::closeCard(const Uuid& id)
{
    // No refresh here: the card goes when the observer of the tab list reports the change.
    m_browser->closeTab(id);
}

void TabSwitcherPresenter::openNewTab()
{
    m_browser->openNewTab(std::nullopt, true);
    dismiss();
}

void TabSwitcherPresenter::done()
{
    dismiss();
}

void TabSwitcherPresenter::dismiss()
{
    // The sheet may end this presenter; the callback is copied so that it outlives the call.
    auto dismissSheet = m_dismiss;
    dismissSheet();
}

void TabSwitcherPresenter::tapBurn()
{
    m_showBurnConfirm = true;
    refresh();
}

void TabSwitcherPresenter::confirmBurn()
{
    // The confirmation is taken down before the burn, so no redraw during the burn can show it
    // again. The `false` below marks the burn as asked for by the user, not automatic.
    m_showBurnConfirm = false;
    refresh();
    m_burnAllSessions(false);
    dismiss();
}

void TabSwitcherPresenter::cancelBurn()
{
    m_showBurnConfirm = false;
    refresh();
}

} // namespace sorvanite
