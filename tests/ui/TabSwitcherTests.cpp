/*
 * Checks the tab switcher at two levels against a real BrowserViewModel: the presenter's state
 * alone, then the GTK view in a window. The fixture owns the engine and hands out callbacks that
 * only record, which separates what the sheet asked for from what the engine did to its tabs. A
 * value set on a tab reaches presenter.state without a turn of the main loop, so the presenter
 * tests read the state straight after each change. The view test waits with iterateUntil where an
 * effect arrives later.
 */
#include "MainLoop.h"
#include "SheetTestWindow.h"
#include "WidgetTree.h"
#include "base/AddressLength.h"
#include "engine/BrowserViewModel.h"
#include "presenters/TabSwitcherPresenter.h"
#include "views/TabSwitcherView.h"

#include <adwaita.h>
#include <algorithm>
#include <gtest/gtest.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::click;
using sorvanite::test::SheetTestWindow;

namespace {

// The real engine with its tabs, and what the sheet asked of the shell.
struct TabSwitcherFixture : ::testing::Test {
    // Members are initialised in the order they are declared, so this must stay above browser: the
    // toolkit has to be up before the engine is created. The comma expression makes the call
    // usable as an initialiser.
    bool toolkitStarted = (test::initializeToolkit(), true);
    std::shared_ptr<BrowserViewModel> browser = BrowserViewModel::create();
    // One entry per burn request, holding the isAutoBurn flag it came with, so a test can check
    // the number and the kind of burns together.
    std::vector<bool> burns;
    int dismissals = 0;

    // The returned lambda captures the fixture, so a presenter holding it must not outlive the
    // test. The tests keep their presenters as locals.
    TabSwitcherPresenter::BurnAction burn()
    {
        return [this](bool isAutoBurn) { burns.push_back(isAutoBurn); };
    }
    std::function<void()> dismiss()
    {
        return [this] { ++dismissals; };
    }
    // Opens tabs until there are `count`, without changing the active one.
    void openTabs(std::size_t count)
    {
        // The count is a total, not a number to add: with one tab open, openTabs(3) opens two, and
        // with three or more it opens none.
        while (browser->tabs.get().size() < count)
            browser->openNewTab(std::nullopt, false);
    }
    // This is the engine's live list, so positions shift when a tab closes. Keep an id or a
    // shared_ptr across a close, not an index.
    const std::vector<std::shared_ptr<BrowserTab>>& tabs() const { return browser->tabs.get(); }
};

using TabSwitcherPresenterTest = TabSwitcherFixture;
using TabSwitcherViewTest = TabSwitcherFixture;

} // namespace

// A card shows a long address cut short, as the address field does, and an ordinary one whole.
TEST_F(TabSwitcherPresenterTest, ACardShowsALongAddressCutShort)
{
    TabSwitcherPresenter presenter(browser, burn(), dismiss());
    auto tab = tabs().front();
    // The filler is 1 KiB, 1 MiB and 10 MiB long, after a prefix of 21 characters.
    for (std::size_t length : {std::size_t(1) << 10, std::size_t(1) << 20, std::size_t(10) << 20}) {
        std::string address = "https://example.org/?" + std::string(length, 'a');
        tab->urlString.set(address);
        const auto& line = presenter.state.get().cards.front().addressLine;
        // A plain comparison under EXPECT_TRUE prints just the length on failure; EXPECT_EQ would
        // print the strings as well.
        EXPECT_TRUE(line == AddressLength::shown(address)) << length;
        // Counts UTF-8 characters, not bytes: a continuation byte has the form 10xxxxxx, which the
        // mask 0xC0 reduces to 0x80. A three-byte character such as E2 80 A6 counts once.
        auto characters = std::ranges::count_if(line, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
        EXPECT_LE(static_cast<std::size_t>(characters), AddressLength::shownMaximum) << length;
    }
    tab->urlString.set("https://example.org/");
    EXPECT_EQ(presenter.state.get().cards.front().addressLine, "https://example.org/");
}

TEST_F(TabSwitcherPresenterTest, OneCardPerTabInOrderWithTheSecurityColourOfEach)
{
    openTabs(4);
    struct Case {
        BrowserTab::SecurityState state;
        const char* address;
        ShellColor color;
    };
    // A row's position is the index of its tab. Row 0 is never applied, since the loop below
    // starts at 1, so it states what an untouched first tab must show.
    const Case cases[] = {
        {BrowserTab::SecurityState::neutral, "", ShellColor::accent},
        {BrowserTab::SecurityState::postQuantum, "https://pq.example/", ShellColor::green},
        {BrowserTab::SecurityState::classical, "https://classic.example/", ShellColor::orange},
        {BrowserTab::SecurityState::blocked, "https://blocked.example/", ShellColor::red},
    };
    for (std::size_t index = 1; index < 4; ++index) {
        tabs()[index]->securityState.set(cases[index].state);
        tabs()[index]->urlString.set(cases[index].address);
        tabs()[index]->tlsStatusText.set("status " + std::to_string(index));
    }
    // Made after the tabs were changed, so the checks that follow cover the state built at
    // construction. The changes further down cover updates to a live presenter.
    TabSwitcherPresenter presenter(browser, burn(), dismiss());
    const auto& state = presenter.state.get();
    EXPECT_EQ(state.title, "Isolated RAM Tabs (4)");
    ASSERT_EQ(state.cards.size(), 4u);
    for (std::size_t index = 0; index < 4; ++index) {
        const auto& card = state.cards[index];
        EXPECT_EQ(card.id, tabs()[index]->id);
        EXPECT_EQ(card.securityColor, cases[index].color) << index;
        EXPECT_EQ(card.active, tabs()[index]->id == browser->activeTabID.get());
    }
    // The start page: its address is empty, so both lines name the offline start page.
    EXPECT_EQ(state.cards[0].addressLine, "Offline Start Page (0 network requests)");
    EXPECT_EQ(state.cards[0].statusText, "Offline Start Page (0 network requests)");
    EXPECT_EQ(state.cards[2].addressLine, "https://classic.example/");
    EXPECT_EQ(state.cards[2].statusText, "status 2");
    // Another page without an address never claims to be the start page.
    tabs()[1]->isStartPage.set(false);
    tabs()[1]->isBlankPage.set(true);
    tabs()[1]->urlString.set("");
    tabs()[1]->title.set("Blank Page");
    EXPECT_EQ(presenter.state.get().cards[1].addressLine, "Blank Page");

    // A change the engine makes while the sheet is up shows at once.
    tabs()[0]->securityState.set(BrowserTab::SecurityState::classical);
    EXPECT_EQ(presenter.state.get().cards[0].securityColor, ShellColor::orange);
    tabs()[0]->title.set("Renamed");
    EXPECT_EQ(presenter.state.get().cards[0].title, "Renamed");
}

TEST_F(TabSwitcherPresenterTest, ClosingCardsFollowsTheEngineAndKeepsTheSheetOpen)
{
    openTabs(3);
    // The middle tab is made active so that its close has a neighbour on either side to choose
    // from. Of tabs 0, 1 and 2, closing 1 moves 2 to index 1, and that one must become active.
    browser->selectTab(tabs()[1]->id);
    TabSwitcherPresenter presenter(browser, burn(), dismiss());
    // Both ids are taken before the close, because afterwards index 1 names the former third tab.
    auto second = tabs()[1]->id;
    auto third = tabs()[2]->id;

    presenter.closeCard(second);
    const auto& state = presenter.state.get();
    EXPECT_EQ(state.title, "Isolated RAM Tabs (2)");
    ASSERT_EQ(state.cards.size(), 2u);
    // The engine selects the tab now at the closed one's index.
    EXPECT_EQ(state.cards[1].id, third);
    EXPECT_TRUE(state.cards[1].active);
    EXPECT_FALSE(state.cards[0].active);
    EXPECT_EQ(dismissals, 0) << "closing a card never ends the sheet";

    // Closing an inactive card selects nothing else.
    presenter.closeCard(tabs()[0]->id);
    ASSERT_EQ(presenter.state.get().cards.size(), 1u);
    EXPECT_EQ(presenter.state.get().cards[0].id, third);

    // Closing the only tab leaves the engine's fresh homepage tab, active.
    presenter.closeCard(third);
    ASSERT_EQ(presenter.state.get().cards.size(), 1u);
    // The count is 1 before and after this close, so only the changed id shows that the tab was
    // replaced and not kept.
    EXPECT_NE(presenter.state.get().cards[0].id, third);
    EXPECT_TRUE(presenter.state.get().cards[0].active);
    EXPECT_EQ(presenter.state.get().title, "Isolated RAM Tabs (1)");
    EXPECT_EQ(dismissals, 0);
}

TEST_F(TabSwitcherPresenterTest, SelectingACardOrAddingATabSwitchesAndCloses)
{
    openTabs(2);
    TabSwitcherPresenter presenter(browser, burn(), dismiss());
    auto second = tabs()[1]->id;
    presenter.selectCard(second);
    EXPECT_EQ(browser->activeTabID.get(), second);
    EXPECT_TRUE(presenter.state.get().cards[1].active);
    // selectCard dismisses the sheet by itself, with no call to done. The same holds for
    // openNewTab, so the count rises by one at each of the three steps.
    EXPECT_EQ(dismissals, 1);

    presenter.openNewTab();
    ASSERT_EQ(presenter.state.get().cards.size(), 3u);
    EXPECT_EQ(presenter.state.get().cards.back().id, browser->activeTabID.get()) << "the new card is last and active";
    EXPECT_EQ(dismissals, 2);

    presenter.done();
    EXPECT_EQ(dismissals, 3);
    EXPECT_TRUE(burns.empty());
}

TEST_F(TabSwitcherPresenterTest, TheBurnNamesTheKeyRotationOnlyWhileTheBurnRotatesTheKeys)
{
    struct Case {
        bool rotates;
        const char* action;
    };
    for (const Case& each : {Case{true, "Burn All & Rotate ML-KEM-1024 Keys"}, Case{false, "Burn All Sessions"}}) {
        // The setting is changed before the presenter is made, so each pass tests a sheet opened
        // under that setting.
        browser->settingsManager->update([&](AppSettings& settings) { settings.burnRotatesVaultKeys = each.rotates; });
        // Both passes share one fixture, so the records of the first must be cleared before the
        // second is counted.
        burns.clear();
        dismissals = 0;
        TabSwitcherPresenter presenter(browser, burn(), dismiss());
        EXPECT_FALSE(presenter.state.get().showBurnConfirm);

        presenter.tapBurn();
        EXPECT_TRUE(presenter.state.get().showBurnConfirm);
        EXPECT_EQ(presenter.state.get().burnConfirmAction, each.action);
        presenter.cancelBurn();
        EXPECT_FALSE(presenter.state.get().showBurnConfirm);
        EXPECT_TRUE(burns.empty()) << "cancel burns nothing";
        EXPECT_EQ(dismissals, 0) << "and leaves the sheet open";

        // The second tap also shows that a cancelled question can be asked again.
        presenter.tapBurn();
        presenter.confirmBurn();
        // The braces make a list of one element, false: exactly one burn was asked for, with
        // isAutoBurn false.
        EXPECT_EQ(burns, std::vector<bool>{false}) << "the confirmed burn, not the idle one";
        EXPECT_EQ(dismissals, 1);
        EXPECT_FALSE(presenter.state.get().showBurnConfirm);
    }
}

TEST_F(TabSwitcherViewTest, ShowsTheCardsInAWindowAndClosesATabFromItsButton)
{
    openTabs(3);
    tabs()[1]->securityState.set(BrowserTab::SecurityState::postQuantum);
    tabs()[1]->title.set("Post-quantum page");
    tabs()[1]->urlString.set("https://pq.example/");
    tabs()[1]->tlsStatusText.set("TLS 1.3 · X25519MLKEM768 (0x11EC)");
    tabs()[2]->securityState.set(BrowserTab::SecurityState::classical);
    tabs()[2]->title.set("Classical page");
    tabs()[2]->urlString.set("https://classic.example/");
    tabs()[2]->tlsStatusText.set("TLS 1.3 · x25519 (0x001D)");
    // Declared before host, so it outlives the window and the view, whose callback captures it by
    // reference.
    int closes = 0;
    SheetTestWindow host;
    // The widget is managed, so the container it is put into owns it. The raw pointer is used only
    // before removeSheet.
    auto* view = Gtk::make_managed<TabSwitcherView>(browser, burn(), [&] { ++closes; });
    host.present(*view);
    EXPECT_EQ(view->titleText().raw(), "Isolated RAM Tabs (3)");
    EXPECT_EQ(view->cardCount(), 3u);
    // The first card is still active because openTabs leaves the selection alone.
    EXPECT_TRUE(view->card(0).has_css_class("active"));
    // Comparing with an empty list, instead of asking whether the result is empty, prints the
    // offending entries on failure.
    EXPECT_EQ(test::imagesWithoutThemeIcon(GTK_WIDGET(view->gobj())), std::vector<std::string>{});
    EXPECT_FALSE(host.savePicture("ui-tab-switcher.png").empty());

    // The burn asks first, with the action the settings allow.
    click(view->burnButton());
    ASSERT_NE(view->burnDialog(), nullptr);
    EXPECT_STREQ(adw_message_dialog_get_response_label(ADW_MESSAGE_DIALOG(view->burnDialog()), "burn"),
                 "Burn All & Rotate ML-KEM-1024 Keys");
    // Answers the dialog by its response id, as a press on that button would. The view must forget
    // the dialog before this call returns, since no loop turn follows.
    adw_message_dialog_response(ADW_MESSAGE_DIALOG(view->burnDialog()), "cancel");
    EXPECT_EQ(view->burnDialog(), nullptr);
    EXPECT_TRUE(burns.empty());

    // A card's close button closes that tab only; the sheet stays.
    auto closed = tabs()[2]->id;
    click(view->closeButton(2));
    // The card count is awaited on the main loop, and the assertion stops the test here if the
    // card never goes.
    ASSERT_TRUE(iterateUntil([&] { return view->cardCount() == 2; }));
    EXPECT_EQ(view->titleText().raw(), "Isolated RAM Tabs (2)");
    EXPECT_FALSE(browser->tab(closed));
    EXPECT_EQ(closes, 0);

    // "plus" adds a tab and closes the sheet from the main loop.
    click(view->newTabButton());
    ASSERT_TRUE(iterateUntil([&] { return closes == 1; }));
    // Two tabs were left after the close, so the new one makes three.
    EXPECT_EQ(browser->tabs.get().size(), 3u);
    host.removeSheet();
}
