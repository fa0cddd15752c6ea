#pragma once

#include "engine/BrowserViewModel.h"
#include "presenters/TabSwitcherState.h"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace sorvanite {

// The tab switcher: every open tab as a card, switching to a tab, closing tabs, a new tab and the
// burn behind a confirmation. It keeps no tab state of its own: the cards are recomputed from the
// engine's tabs whenever the list, the active tab, a shown field of a tab or the settings change.
class TabSwitcherPresenter final {
public:
    // The engine's burn; the app passes the one its shell model runs.
    using BurnAction = std::function<void(bool isAutoBurn)>;

    static constexpr std::string_view titlePrefix = "Isolated RAM Tabs (";
    static constexpr std::string_view startPageLine = "Offline Start Page (0 network requests)";
    static constexpr std::string_view burnTitle = "Burn All";
    static constexpr std::string_view burnSystemImage = "flame.fill";
    static constexpr std::string_view newTabSystemImage = "plus";
    static constexpr std::string_view closeSystemImage = "xmark.circle.fill";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view burnConfirmTitle = "Burn All Sessions?";
    static constexpr std::string_view burnAndRotateAction = "Burn All & Rotate ML-KEM-1024 Keys";
    static constexpr std::string_view burnOnlyAction = "Burn All Sessions";
    static constexpr std::string_view burnCancelAction = "Cancel";

    // `dismiss` closes the sheet.
    TabSwitcherPresenter(std::shared_ptr<BrowserViewModel> browser, BurnAction burnAllSessions,
                         std::function<void()> dismiss);
    TabSwitcherPresenter(const TabSwitcherPresenter&) = delete;
    TabSwitcherPresenter& operator=(const TabSwitcherPresenter&) = delete;

    Observable<TabSwitcherState> state;

    // A tap on a card (anywhere but its close button): the tab becomes active, the sheet closes.
    void selectCard(const Uuid& id);
    // The card's close button: the tab goes, the sheet stays.
    void closeCard(const Uuid& id);
    // "plus": a new selected tab on the homepage, then the sheet closes.
    void openNewTab();
    void done();

    void tapBurn();
    // The destructive action: the confirmed burn, then the sheet closes.
    void confirmBurn();
    void cancelBurn();

private:
    void refresh();
    void dismiss();
    void followTabs();
    TabSwitcherState compute() const;

    std::shared_ptr<BrowserViewModel> m_browser;
    BurnAction m_burnAllSessions;
    std::function<void()> m_dismiss;
    bool m_showBurnConfirm = false;
    std::vector<ObservationToken> m_modelObservations;
    std::vector<ObservationToken> m_tabObservations;
};

} // namespace sorvanite
