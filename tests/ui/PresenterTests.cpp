/*
 * Tests the shell's presenters without a window, against a fake engine. In one direction a test
 * changes the fake's fields, calls `engine.changed()` and reads `presenter.state`; in the other it
 * calls a presenter's methods and reads what the fake recorded. The table tests keep one presenter
 * for all their rows, so each row also checks the change from the row before, and a value left
 * over from it would fail.
 */
#include "FakeShellEngine.h"
#include "presenters/DockPresenter.h"
#include "presenters/FindBarPresenter.h"
#include "presenters/PrivacyCoverPresenter.h"
#include "presenters/ProgressLinePresenter.h"
#include "presenters/SecurityBarPresenter.h"
#include "presenters/ToastPresenter.h"
#include "presenters/ToolsMenuPresenter.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using sorvanite::test::FakeShellEngine;
using SecurityState = BrowserShellModel::SecurityState;
using Sheet = BrowserShellModel::Sheet;

// Feeds the four security states through one presenter and compares image, colour and text.
TEST(SecurityBarPresenterTest, TheBadgeFollowsTheActiveTabsSecurityState)
{
    struct Case {
        SecurityState state;
        const char* systemImage;
        ShellColor color;
    };
    const Case cases[] = {
        {SecurityState::neutral, "shield", ShellColor::accent},
        {SecurityState::postQuantum, "lock.shield.fill", ShellColor::green},
        {SecurityState::classical, "exclamationmark.lock.fill", ShellColor::orange},
        {SecurityState::blocked, "xmark.shield.fill", ShellColor::red},
    };
    FakeShellEngine engine;
    SecurityBarPresenter presenter(engine);
    for (const auto& each : cases) {
        engine.tab->securityState = each.state;
        // Builds a different text for each row, such as "status of shield", so a stale or
        // rewritten text would show up.
        engine.tab->tlsStatusText = std::string("status of ") + each.systemImage;
        engine.changed();
        const auto& badge = presenter.state.get().badge;
        EXPECT_EQ(badge.systemImage, each.systemImage);
        EXPECT_EQ(badge.color, each.color);
        EXPECT_EQ(badge.text, std::string("status of ") + each.systemImage) << "the status text is shown unchanged";
    }
}

TEST(SecurityBarPresenterTest, WithoutATabTheBadgeIsNeutralOnTheOfflineStartPage)
{
    FakeShellEngine engine;
    // The tab is removed before the presenter is built, so this checks the state it starts with,
    // without a change notice.
    engine.tab.reset();
    SecurityBarPresenter presenter(engine);
    EXPECT_EQ(presenter.state.get().badge,
              (SecurityBadgeStyle{"shield", ShellColor::accent, "Offline Start Page"}));
}

TEST(SecurityBarPresenterTest, TheTunnelPillFollowsTheModeAndTheKillSwitch)
{
    struct Case {
        QuantumVPNMode mode;
        bool killSwitch;
        std::optional<SecurityBarState::Pill> pill;
    };
    // With the tunnel off, the kill switch decides between no pill and a red "Off". The running
    // modes show their own name in cyan, and the row with the switch on as well looks no
    // different.
    const Case cases[] = {
        {QuantumVPNMode::off, false, std::nullopt},
        {QuantumVPNMode::off, true, SecurityBarState::Pill{"Off", ShellColor::red}},
        {QuantumVPNMode::wireGuardRosenpass, false, SecurityBarState::Pill{"WG+Rosenpass", ShellColor::cyan}},
        {QuantumVPNMode::quantumBrowserTunnel, true, SecurityBarState::Pill{"ML-KEM Tunnel", ShellColor::cyan}},
        {QuantumVPNMode::dualHybrid, false, SecurityBarState::Pill{"Dual Hybrid", ShellColor::cyan}},
    };
    FakeShellEngine engine;
    SecurityBarPresenter presenter(engine);
    for (const auto& each : cases) {
        engine.appSettings.quantumVPNMode = each.mode;
        engine.appSettings.quantumVPNKillSwitch = each.killSwitch;
        engine.changed();
        EXPECT_EQ(presenter.state.get().tunnelPill, each.pill) << static_cast<int>(each.mode) << each.killSwitch;
    }
}

TEST(SecurityBarPresenterTest, ButtonsOpenTheirSheetsAndOnlyTheTorPillSwitchesAnything)
{
    FakeShellEngine engine;
    // Set before construction, so the pill has to be there from the start.
    engine.tor = true;
    SecurityBarPresenter presenter(engine);
    EXPECT_TRUE(presenter.state.get().torPillShown);
    EXPECT_EQ(presenter.state.get().spywareShieldSystemImage, "checkmark.shield.fill");
    EXPECT_EQ(presenter.state.get().spywareShieldColor, ShellColor::green);

    // The four taps come in the same order as the sheets expected below, which ties each button to
    // its own sheet.
    presenter.tapBadge();
    presenter.tapTunnelPill();
    presenter.tapAssistant();
    presenter.tapSpywareShield();
    EXPECT_EQ(engine.sheetsOpened,
              (std::vector<Sheet>{Sheet::tlsInspector, Sheet::quantumVPN, Sheet::geminiAI, Sheet::spywareVerifier}));
    EXPECT_TRUE(engine.spywareShield) << "the shield button opens the verifier, it never switches the shield";

    // Unlike the other buttons this one acts at once: Tor goes off in the engine, and the pill
    // disappears without the test announcing a change.
    presenter.tapTorPill();
    EXPECT_FALSE(engine.tor);
    EXPECT_FALSE(presenter.state.get().torPillShown);

    engine.spywareShield = false;
    engine.changed();
    EXPECT_EQ(presenter.state.get().spywareShieldSystemImage, "shield.slash");
    EXPECT_EQ(presenter.state.get().spywareShieldColor, ShellColor::secondary);
}

TEST(ProgressLinePresenterTest, ShowsProgressOnlyWhileLoadingAndNeverBelowEightPercent)
{
    struct Case {
        bool hasTab;
        bool isLoading;
        double progress;
        bool showsProgress;
        double fraction;
    };
    // While loading, the fraction is the progress raised to at least 0.08: 0.0 and 0.05 both give
    // 0.08, while 0.5 and 1.0 stay as they are. When not loading, the line is hidden and the
    // fraction is 0, even at a progress of 1.0.
    const Case cases[] = {
        {true, true, 0.0, true, 0.08},  {true, true, 0.05, true, 0.08}, {true, true, 0.5, true, 0.5},
        {true, true, 1.0, true, 1.0},   {true, false, 1.0, false, 0.0}, {true, false, 0.3, false, 0.0},
        {false, false, 0.0, false, 0.0},
    };
    FakeShellEngine engine;
    ProgressLinePresenter presenter(engine);
    for (const auto& each : cases) {
        // The tab is rebuilt for each row, so nothing carries over in the fake from the row
        // before.
        if (each.hasTab)
            engine.tab = BrowserShellModel::TabState{each.isLoading, each.progress, false, false,
                                                     SecurityState::neutral, ""};
        else
            engine.tab.reset();
        engine.changed();
        EXPECT_EQ(presenter.state.get().showsProgress, each.showsProgress) << each.progress;
        EXPECT_DOUBLE_EQ(presenter.state.get().fraction, each.fraction) << each.progress;
    }
}

// Records every change the presenter publishes, so extra or missing updates count as failures, not
// just a wrong final value.
TEST(ToastPresenterTest, ShowsTheViewModelsMessageAndReplacesItInPlace)
{
    FakeShellEngine engine;
    ToastPresenter presenter(engine);
    std::vector<std::optional<std::string>> shown;
    // The token is held in a variable so the observation lasts through the loop. Registering does
    // not report the current value, which is why the expected list starts with the first message.
    auto token = presenter.state.observe([&](const std::optional<std::string>& text) { shown.push_back(text); });
    EXPECT_EQ(presenter.state.get(), std::nullopt);
    for (std::optional<std::string> text : {std::optional<std::string>("Zoom: 115%"),
                                            std::optional<std::string>("Zoom: 130%"), std::optional<std::string>()}) {
        engine.toast = text;
        engine.changed();
    }
    // No empty entry lies between the two zoom texts: the second message replaces the first
    // without the toast going away. The last entry is the toast's removal.
    EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{"Zoom: 115%", "Zoom: 130%", std::nullopt}));
}

TEST(FindBarPresenterTest, FindsForwardAndBackwardAndDoneHidesThenEmptiesTheQuery)
{
    FakeShellEngine engine;
    FindBarPresenter presenter(engine);
    EXPECT_FALSE(presenter.state.get().shown);

    // The menu and the find bar know each other through the shared engine alone, so a toggle in
    // one has to arrive in the other.
    ToolsMenuPresenter menu(engine);
    menu.toggleFindBar();
    EXPECT_TRUE(presenter.state.get().shown);
    presenter.editQuery("needle");
    EXPECT_EQ(engine.query, "needle");
    presenter.submit();
    presenter.previous();
    presenter.next();
    // True stands for forward: submitting and "next" search forward, "previous" backward.
    EXPECT_EQ(engine.findsForward, (std::vector<bool>{true, false, true}));

    // Hiding from the menu keeps the query; "Done" empties it.
    menu.toggleFindBar();
    EXPECT_EQ(presenter.state.get(), (FindBarState{false, "needle"}));
    menu.toggleFindBar();
    // The bar is shown again at this point with "needle" still in it, so both effects of `done()`
    // are visible in the next check.
    presenter.done();
    EXPECT_EQ(presenter.state.get(), (FindBarState{false, ""}));
    menu.toggleFindBar();
    EXPECT_EQ(presenter.state.get(), (FindBarState{true, ""})) << "the bar reopens empty";
}

TEST(DockPresenterTest, TheTabCountShowsEveryNumberInFull)
{
    FakeShellEngine engine;
    DockPresenter presenter(engine);
    // The step from 9 to 10 adds a digit, and 128 would reveal a cap such as "99+".
    for (auto [count, text] : {std::pair<std::size_t, const char*>{1, "1"}, {9, "9"}, {10, "10"}, {128, "128"}}) {
        engine.tabs = count;
        engine.changed();
        EXPECT_EQ(presenter.state.get().tabCountText, text);
    }
    presenter.openTabs();
    EXPECT_EQ(engine.sheetsOpened, std::vector<Sheet>{Sheet::tabs});
}

// Covers how focus, text and loading together pick the one trailing button.
TEST(DockPresenterTest, TheTrailingButtonFollowsFocusTextAndLoading)
{
    struct Case {
        bool focused;
        const char* text;
        bool loading;
        DockState::TrailingButton button;
        const char* systemImage;
    };
    // Clear wins whenever the field is focused and has text, even during a load. Otherwise loading
    // gives stop, and the rest gives reload. A focused but empty field while loading therefore
    // shows stop, not clear.
    const Case cases[] = {
        {true, "example.org", false, DockState::TrailingButton::clear, "xmark.circle.fill"},
        {true, "example.org", true, DockState::TrailingButton::clear, "xmark.circle.fill"},
        {true, "", false, DockState::TrailingButton::reload, "arrow.clockwise"},
        {false, "example.org", false, DockState::TrailingButton::reload, "arrow.clockwise"},
        {false, "example.org", true, DockState::TrailingButton::stop, "xmark"},
        {true, "", true, DockState::TrailingButton::stop, "xmark"},
    };
    FakeShellEngine engine;
    DockPresenter presenter(engine);
    for (const auto& each : cases) {
        engine.address = each.text;
        engine.tab->isLoading = each.loading;
        // Focus is told to the presenter directly, whereas the address and the loading flag come
        // from the engine and need the change notice that follows.
        presenter.setAddressFocused(each.focused);
        engine.changed();
        EXPECT_EQ(presenter.state.get().trailingButton, each.button) << each.focused << each.text << each.loading;
        EXPECT_EQ(presenter.state.get().trailingSystemImage, each.systemImage);
    }
}

TEST(DockPresenterTest, ClearEmptiesTheFieldAndKeepsTheFocusThenTheButtonReloads)
{
    FakeShellEngine engine;
    DockPresenter presenter(engine);
    presenter.setAddressFocused(true);
    presenter.editAddress("typed");
    // Focused with text, the button means clear, so this tap must not reload. It leaves the field
    // empty, which turns the same button into reload for the second tap.
    presenter.tapTrailingButton();
    EXPECT_EQ(engine.address, "");
    EXPECT_TRUE(presenter.state.get().addressFocused);
    EXPECT_EQ(engine.reloads, 0);
    presenter.tapTrailingButton();
    EXPECT_EQ(engine.reloads, 1);
}

TEST(DockPresenterTest, SubmittingHandsTheFieldsTextToTheViewModel)
{
    FakeShellEngine engine;
    DockPresenter presenter(engine);
    // The spaces around the text and the leading "!gh" must arrive untouched; the presenter
    // neither trims nor interprets what was typed.
    presenter.editAddress("  !gh sorvanite ");
    presenter.submitAddress();
    EXPECT_EQ(engine.navigations, std::vector<std::string>{"  !gh sorvanite "});
}

TEST(DockPresenterTest, ChoosingAProviderChangesTheBadgeAndLoadsNothing)
{
    FakeShellEngine engine;
    DockPresenter presenter(engine);
    EXPECT_EQ(presenter.state.get().providerBadge, "Hx Proxy");
    // The choice shows up in the badge and the row marks, yet it starts no navigation and leaves
    // the default provider in the settings as it was.
    presenter.chooseProvider(AnonymousSearchProvider::duckduckgo);
    const auto& state = presenter.state.get();
    EXPECT_EQ(state.providerBadge, "DDG");
    ASSERT_EQ(state.providerRows.size(), 6u);
    std::vector<std::string> titles;
    for (const auto& row : state.providerRows) {
        titles.push_back(row.title);
        // Compared in both directions, so the chosen row must be marked and the other five must
        // not be.
        EXPECT_EQ(row.checked, row.provider == AnonymousSearchProvider::duckduckgo);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Hx Anon Proxy", "DuckDuckGo", "Startpage", "Brave Search", "Qwant",
                                                "SearXNG"}));
    EXPECT_TRUE(engine.navigations.empty());
    EXPECT_EQ(engine.appSettings.defaultSearchProvider, AnonymousSearchProvider::hxAnon);
}

// Back and forward are checked apart, so that one flag cannot be mistaken for the other.
TEST(DockPresenterTest, NavigationButtonsFollowTheTabsHistory)
{
    FakeShellEngine engine;
    DockPresenter presenter(engine);
    EXPECT_FALSE(presenter.state.get().backEnabled);
    EXPECT_FALSE(presenter.state.get().forwardEnabled);
    engine.tab->canGoBack = true;
    engine.changed();
    EXPECT_TRUE(presenter.state.get().backEnabled);
    EXPECT_FALSE(presenter.state.get().forwardEnabled);
    // Back was enabled just before, so losing the tab has to switch it off again.
    engine.tab = std::nullopt;
    engine.changed();
    EXPECT_FALSE(presenter.state.get().backEnabled) << "without a tab both are disabled";

    // There is still no tab here: the presenter passes these calls to the engine regardless of the
    // enabled flags, which tell the view how to draw its buttons.
    presenter.goBack();
    presenter.goForward();
    presenter.goHome();
    EXPECT_EQ(std::tuple(engine.backs, engine.forwards, engine.homes), std::tuple(1, 1, 1));
}

// Goes through the question twice, first cancelled and then confirmed. The list of burns has to
// stay empty until the confirmation.
TEST(DockPresenterTest, TheBurnButtonOnlyAsksAndOnlyTheConfirmationBurns)
{
    FakeShellEngine engine;
    DockPresenter presenter(engine);
    presenter.tapBurn();
    EXPECT_TRUE(presenter.state.get().showBurnConfirm);
    EXPECT_TRUE(engine.burns.empty());
    presenter.cancelBurn();
    EXPECT_FALSE(presenter.state.get().showBurnConfirm);
    EXPECT_TRUE(engine.burns.empty());
    presenter.tapBurn();
    presenter.confirmBurn();
    EXPECT_FALSE(presenter.state.get().showBurnConfirm);
    // One entry means one burn, and its value is the flag that the engine received.
    EXPECT_EQ(engine.burns, std::vector<bool>{false}) << "a confirmed burn is not the automatic kind";
}

// Replays a sequence of scene phases; each row depends on the ones before it, so their order
// matters.
TEST(PrivacyCoverPresenterTest, CoversWheneverTheAppIsNotActiveAndChecksIdleOnReturn)
{
    struct Step {
        ScenePhase phase;
        bool covered;
        int idleChecks;
    };
    // The first activation ends the launch and runs no idle check. After that, leaving the active
    // phase covers the window, and each return to it uncovers and adds one check. A repeated
    // active report adds none, so the count stays at 1 until the return from the background makes
    // it 2.
    const Step steps[] = {
        // The launch: reports before the first activation and the activation itself change nothing.
        {ScenePhase::inactive, false, 0},
        {ScenePhase::active, false, 0},
        {ScenePhase::inactive, true, 0},
        {ScenePhase::background, true, 0},
        {ScenePhase::inactive, true, 0},
        {ScenePhase::active, false, 1},
        {ScenePhase::active, false, 1},
        {ScenePhase::background, true, 1},
        {ScenePhase::active, false, 2},
    };
    FakeShellEngine engine;
    PrivacyCoverPresenter presenter(engine);
    for (const auto& step : steps) {
        // Phases go straight to the presenter, so no engine change is announced between the steps.
        presenter.scenePhaseChanged(step.phase);
        EXPECT_EQ(presenter.state.get().showPrivacyCover, step.covered) << static_cast<int>(step.phase);
        EXPECT_EQ(engine.idleChecks, step.idleChecks);
    }
}

TEST(PrivacyCoverPresenterTest, FollowsTheAccentColour)
{
    FakeShellEngine engine;
    PrivacyCoverPresenter presenter(engine);
    // The colour is read at construction, before any change notice, and must then follow the
    // engine's new value.
    EXPECT_EQ(presenter.state.get().accentColorHex, "#22D3EE");
    engine.accent = "#10B981";
    engine.changed();
    EXPECT_EQ(presenter.state.get().accentColorHex, "#10B981");
}
