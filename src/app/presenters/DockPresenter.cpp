/*
 * Builds the dock's state from the shell model plus two local flags, and passes the user's actions
 * back to the model. Changes to the local flags call refresh() themselves, since the model knows
 * nothing of them.
 */
#include "presenters/DockPresenter.h"

#include "base/AddressLength.h"

namespace sorvanite {

DockPresenter::DockPresenter(BrowserShellModel& model) : ModelStatePresenter(model)
{
    follow();
}

DockState DockPresenter::compute() const
{
    DockState state;
    auto selected = model().selectedSearchProvider();
    state.providerBadge = std::string(shortBadge(selected));
    for (auto provider : allCases<AnonymousSearchProvider>())
        state.providerRows.push_back({provider, std::string(displayName(provider)), provider == selected});

    // A long address is shown cut short; the view model keeps it whole.
    state.addressText = AddressLength::shown(model().addressText());
    state.addressFocused = m_addressFocused;
    auto tab = model().activeTab();
    // Focus outranks loading: while a page loads, a focused field with text offers clear, and stop
    // appears once the field is empty or loses focus.
    if (m_addressFocused && !state.addressText.empty()) {
        state.trailingButton = DockState::TrailingButton::clear;
        state.trailingSystemImage = "xmark.circle.fill";
    } else if (tab && tab->isLoading) {
        state.trailingButton = DockState::TrailingButton::stop;
        state.trailingSystemImage = "xmark";
    } else {
        state.trailingButton = DockState::TrailingButton::reload;
        state.trailingSystemImage = "arrow.clockwise";
    }
    // Without a tab both directions are disabled.
    state.backEnabled = tab && tab->canGoBack;
    state.forwardEnabled = tab && tab->canGoForward;
    state.tabCountText = std::to_string(model().tabCount());
    state.showBurnConfirm = m_showBurnConfirm;
    // Read once, so that the message and the action agree on whether keys rotate.
    bool rotatesKeys = model().settings().burnRotatesVaultKeys;
    state.burnConfirmMessage = std::string(rotatesKeys ? burnConfirmMessage : burnConfirmMessageKeepingKeys);
    state.burnConfirmAction = std::string(rotatesKeys ? burnConfirmAction : burnConfirmActionKeepingKeys);
    state.accentColorHex = model().accentColorHex();
    return state;
}

void DockPresenter::chooseProvider(AnonymousSearchProvider provider)
{
    model().setSelectedSearchProvider(provider);
}

void DockPresenter::editAddress(std::string text)
{
    // The field reporting the cut text it was given is no edit: the view model keeps the whole.
    if (text == state.get().addressText && text != model().addressText())
        return;
    // An address short enough to be shown whole still gets here when the field reports it back, as
    // it equals the model's text.
    model().setAddressText(std::move(text));
}

void DockPresenter::setAddressFocused(bool focused)
{
    m_addressFocused = focused;
    refresh();
}

void DockPresenter::submitAddress()
{
    // Takes the model's text rather than the state's, which may be cut short, so a long address is
    // loaded whole.
    model().navigate(model().addressText());
}

void DockPresenter::tapTrailingButton()
{
    // Decides by the published state, so the tap does what the button on screen offered.
    if (state.get().trailingButton == DockState::TrailingButton::clear)
        model().setAddressText("");
    else
        model().reloadOrStop();
}

void DockPresenter::goBack()
{
    model().goBack();
}

void DockPresenter::goForward()
{
    model().goForward();
}

void DockPresenter::goHome()
{
    model().goHome();
}

void DockPresenter::openTabs()
{
    model().openSheet(BrowserShellModel::Sheet::tabs);
}

void DockPresenter::tapBurn()
{
    m_showBurnConfirm = true;
    refresh();
}

void DockPresenter::confirmBurn()
{
    // The confirmation is taken down before the burn starts, so state computed during the burn no
    // longer asks for it.
    m_showBurnConfirm = false;
    refresh();
    model().burnAllSessions(false);
}

void DockPresenter::cancelBurn()
{
    m_showBurnConfirm = false;
    refresh();
}

} // namespace sorvanite
