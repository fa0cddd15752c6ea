/*
 * Feeds hand-built navigation actions and contexts to NavigationPolicy::decide and compares the
 * decisions with expected values. A fixture supplies the starting context, whose tunnel and
 * spyware checks are callbacks that count their calls, so a test can also see that an earlier step
 * kept a later one from running. Much depends on whether a navigation is certain to be the main
 * frame's: only then may the tab get the kill-switch page or a re-issued address, while doubtful
 * ones are allowed as they stand or refused. The memory of re-issues is filled by the tests
 * themselves, between calls to decide.
 */
#include "engine/policy/NavigationPolicy.h"
#include "engine/policy/ReissueMemory.h"

#include "threat/SpywareIoCEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace sorvanite {
namespace {

using Decision = NavigationDecision;
using Reason = Decision::Reissue::Reason;

// One row of a decision table: adjust changes a fresh context before the action is decided, so a
// row states just what differs from a plain web page.
struct Case {
    const char* name;
    NavigationAction action;
    std::function<void(NavigationContext&)> adjust;
    Decision expected;
};

// A spyware engine that knows one flagged host, and counters of the checks the policy asked for.
class NavigationPolicyTest : public ::testing::Test {
protected:
    NavigationPolicyTest()
    {
        SpywareIoC flagged(IoCType::domain, "flagged.example", "Test Campaign", "Test Feed", "A flagged host.");
        spyware.insert(std::span(&flagged, 1), "Test Feed");
    }

    // A tab showing a web page, shields on, kill switch off, tunnel not protecting.
    NavigationContext webPageContext()
    {
        // Fields not set here, such as isEnginePendingLoad, isMainFrameRedirect, showsEnginePage
        // and sessionHeldByKillSwitch, keep their defaults, and the tests count on those being
        // off.
        NavigationContext context;
        context.hasTab = true;
        context.spywareShieldEnabled = true;
        context.httpsOnlyEnabled = true;
        context.stripTrackingParams = true;
        context.killSwitchEnabled = false;
        context.tunnelMode = QuantumVPNMode::off;
        // Reads tunnelIsProtecting when it is called, so a test can change the answer after
        // building the context. Both callbacks capture the fixture, so a context must not outlive
        // it.
        context.tunnelProtects = [this] {
            ++statusQueries;
            return tunnelIsProtecting;
        };
        context.checkSpyware = [this](const Url& url) {
            ++spywareChecks;
            return spyware.checkURL(url);
        };
        // Contexts of one test share this memory: what is remembered after one decision affects
        // the next, until forgetAtCommit().
        context.reissued = &memory;
        return context;
    }

    // Each case starts from webPageContext(), adjusted by the case.
    void expectDecisions(const std::vector<Case>& cases)
    {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            auto context = webPageContext();
            testCase.adjust(context);
            EXPECT_EQ(NavigationPolicy::decide(testCase.action, context), testCase.expected);
        }
    }

    SpywareIoCEngine spyware;
    ReissueMemory memory;
    bool tunnelIsProtecting = false;
    int statusQueries = 0;
    int spywareChecks = 0;
};

// The flags after the type are, in order: user gesture, redirect, has a target frame, download. A
// click has a gesture and a target frame, but nothing in it says whether that frame is the main
// one.
NavigationAction click(std::string address)
{
    return NavigationAction{std::move(address), NavigationType::linkActivated, true, false, true, false};
}

// A load with no gesture, as from a script or an iframe's source. The engine's own loads look the
// same, and isEnginePendingLoad is what tells them apart.
NavigationAction scriptLoad(std::string address)
{
    return NavigationAction{std::move(address), NavigationType::other, false, false, true, false};
}

// Takes only text that parses, because the result is dereferenced unchecked.
Url url(std::string_view text)
{
    return *Url::parse(text);
}

// isMainFrame is the looser judgement of isMainFrame(), not certainty: a click gives true although
// it may have happened inside a frame.
Decision allow(bool isMainFrame)
{
    return Decision{Decision::Allow{isMainFrame}};
}

// An HTTPS upgrade carries a status text; a re-issue for tracking parameters carries none.
Decision reissue(std::string_view address, Reason reason, std::optional<std::string> status = std::nullopt)
{
    return Decision{Decision::Reissue{url(address), reason, std::move(status)}};
}

TEST_F(NavigationPolicyTest, WebAddressesFollowTheStepsInOrder)
{
    // Without a pending engine load the navigation may be a frame's, so a blocked address would be
    // refused. killSwitchOnForEngine makes the load certain, and the same block then shows the
    // kill-switch page.
    auto killSwitchOn = [](NavigationContext& context) { context.killSwitchEnabled = true; };
    auto killSwitchOnForEngine = [](NavigationContext& context) {
        context.killSwitchEnabled = true;
        context.isEnginePendingLoad = true;
    };
    auto enginePending = [](NavigationContext& context) { context.isEnginePendingLoad = true; };
    auto noHttpsOnly = [](NavigationContext& context) { context.httpsOnlyEnabled = false; };
    auto nothing = [](NavigationContext&) {};
    // Neither of these two has a gesture. Their type alone makes them count as the main frame's,
    // but not with certainty, so they are not re-issued.
    NavigationAction backForward{"http://example.org/b", NavigationType::backForward, false, false, true, false};
    NavigationAction reload{"http://example.org/r", NavigationType::reload, false, false, true, false};
    // No target frame means a new window. A clicked link of this kind becomes a new tab before the
    // kill switch, the shield or the upgrade is applied here; the new tab's own load goes through
    // those steps.
    NavigationAction newWindow{"https://example.org/n", NavigationType::linkActivated, true, false, false, false};
    NavigationAction newWindowHttp{"http://example.org/n", NavigationType::linkActivated, true, false, false, false};
    // Only a link with a gesture opens a tab in these rows. A new window from a script or a form
    // is allowed or cancelled, and it never replaces or re-issues the page in this tab, since the
    // address is not meant for it.
    NavigationAction newWindowScript{"https://example.org/n", NavigationType::other, false, false, false, false};
    NavigationAction newWindowForm{"http://example.org/f", NavigationType::formSubmitted, true, false, false, false};
    NavigationAction newWindowFlagged{"https://flagged.example/n", NavigationType::linkActivated, true, false, false, false};
    // Cancelled without a block page, which would take the place of the page that asked for the
    // window.
    NavigationAction scriptWindowFlagged{"https://flagged.example/w", NavigationType::other, false, false, false, false};
    NavigationAction download{"https://example.org/file.zip", NavigationType::linkActivated, true, false, true, true};
    // gclid is a tracking parameter, but a form may sit inside a frame, so its address is left as
    // it is.
    NavigationAction uglyForm{"https://example.org/f?gclid=1", NavigationType::formSubmitted, true, false, true, false};

    const std::vector<Case> cases{
        {"no address", click(""), nothing, allow(false)},
        {"kill switch blocks 127.0.0.2 in mode off", scriptLoad("http://127.0.0.2:8080/"), killSwitchOnForEngine,
         Decision{Decision::ShowKillSwitchPage{url("http://127.0.0.2:8080/"), QuantumVPNMode::off}}},
        {"kill switch blocks a web host", scriptLoad("https://example.org/"),
         [](NavigationContext& context) {
             // A selected tunnel mode does not open the way by itself: the callback still says the
             // tunnel is not protecting. The mode is just passed on to the page.
             context.killSwitchEnabled = true;
             context.isEnginePendingLoad = true;
             context.tunnelMode = QuantumVPNMode::quantumBrowserTunnel;
         },
         Decision{Decision::ShowKillSwitchPage{url("https://example.org/"), QuantumVPNMode::quantumBrowserTunnel}}},
        {"a link asking for a new window opens its tab, which the kill switch blocks", newWindow, killSwitchOn,
         Decision{Decision::OpenInNewTab{url("https://example.org/n")}}},
        {"kill switch passes localhost", click("http://localhost:8080/"), killSwitchOn, allow(true)},
        {"kill switch passes LOCALHOST", click("http://LOCALHOST:8080/"), killSwitchOn, allow(true)},
        {"kill switch passes 127.0.0.1", click("http://127.0.0.1/"), killSwitchOn, allow(true)},
        {"kill switch passes ::1", click("http://[::1]:9/"), killSwitchOn, allow(true)},
        {"kill switch passes a number-form 127.0.0.1", click("http://2130706433/"), killSwitchOn, allow(true)},
        {"kill switch blocks a host that only starts like localhost", scriptLoad("https://localhost.example/"),
         killSwitchOnForEngine, Decision{Decision::ShowKillSwitchPage{url("https://localhost.example/"), QuantumVPNMode::off}}},
        {"kill switch leaves other schemes", click("about:blank"), killSwitchOn, allow(true)},
        {"no tab: allowed unchecked", click("https://flagged.example/"),
         [](NavigationContext& context) {
             // A missing tab ends the decision before the kill switch and the shield, so even a
             // flagged host is allowed, and the click is not reported as the main frame's.
             context.hasTab = false;
             context.killSwitchEnabled = true;
         },
         allow(false)},
        {"HTTPS-only leaves a click, possibly a frame's, to the page's request rules", click("http://example.org/a?b=1"),
         nothing, allow(true)},
        {"HTTPS-only upgrades capitals", scriptLoad("HTTP://Example.ORG/"), enginePending,
         reissue("https://Example.ORG/", Reason::httpsUpgrade, "Upgraded http:// → https:// (example.org)")},
        {"HTTPS-only upgrades the engine's own load", scriptLoad("http://127.0.0.2/"), enginePending,
         reissue("https://127.0.0.2/", Reason::httpsUpgrade, "Upgraded http:// → https:// (127.0.0.2)")},
        {"HTTPS-only leaves back/forward, possibly a frame's, to the page's request rules", backForward, nothing,
         allow(true)},
        {"HTTPS-only leaves a reload, possibly a frame's, to the page's request rules", reload, nothing, allow(true)},
        {"HTTPS-only upgrades a redirect of the main frame's provisional load",
         NavigationAction{"http://example.org/moved", NavigationType::other, false, true, true, false},
         [](NavigationContext& context) { context.isMainFrameRedirect = true; },
         reissue("https://example.org/moved", Reason::httpsUpgrade, "Upgraded http:// → https:// (example.org)")},
        {"HTTPS-only leaves a frame's redirect to the page's request rules",
         NavigationAction{"http://example.org/moved", NavigationType::other, false, true, true, false}, nothing,
         allow(false)},
        {"HTTPS-only leaves loopback", click("http://localhost:8080/"), nothing, allow(true)},
        {"a possible sub-frame never re-issues", scriptLoad("http://example.org/frame"), nothing, allow(false)},
        {"a link without gesture is a possible sub-frame", NavigationAction{"http://example.org/", NavigationType::linkActivated, false, false, true, false},
         nothing, allow(false)},
        {"HTTPS-only off", click("http://example.org/"), noHttpsOnly, allow(true)},
        {"stripping on the engine's own load", scriptLoad("https://example.org/p?utm_source=x&id=1"), enginePending,
         reissue("https://example.org/p?id=1", Reason::trackingParameters)},
        {"stripping leaves a click to the page's request rules", click("https://example.org/p?utm_source=x&id=1"),
         nothing, allow(true)},
        {"stripping leaves a form submission to the page's request rules", uglyForm, nothing, allow(true)},
        {"stripping skips a possible sub-frame", scriptLoad("https://example.org/p?utm_source=x"), nothing, allow(false)},
        {"stripping off", click("https://example.org/p?utm_source=x"),
         [](NavigationContext& context) { context.stripTrackingParams = false; }, allow(true)},
        {"download", download, nothing, Decision{Decision::Download{}}},
        {"target _blank opens a new tab", newWindow, nothing, Decision{Decision::OpenInNewTab{url("https://example.org/n")}}},
        {"target _blank to http opens a new tab, which upgrades it", newWindowHttp, nothing,
         Decision{Decision::OpenInNewTab{url("http://example.org/n")}}},
        {"target _blank to a flagged host opens a new tab, which blocks it", newWindowFlagged, nothing,
         Decision{Decision::OpenInNewTab{url("https://flagged.example/n")}}},
        {"a target-less action of another type is allowed", newWindowScript, nothing, allow(false)},
        {"a form asking for a new window is never upgraded in this tab", newWindowForm, nothing, allow(false)},
        {"a form asking for a new window is refused by the kill switch", newWindowForm, killSwitchOnForEngine,
         Decision{Decision::Cancel{}}},
        {"a script's new window to a flagged host is not opened", scriptWindowFlagged, enginePending,
         Decision{Decision::Cancel{}}},
    };
    expectDecisions(cases);
}

TEST_F(NavigationPolicyTest, TheKillSwitchAsksTheTunnelOnlyForNonLoopbackWebAddresses)
{
    auto context = webPageContext();
    context.killSwitchEnabled = true;
    NavigationPolicy::decide(click("http://localhost/"), context);
    NavigationPolicy::decide(click("about:blank"), context);
    // Neither address needs the tunnel's status: one is loopback, the other no web address.
    EXPECT_EQ(statusQueries, 0);

    // The context was built earlier; its callback reads the new value now. The tunnel is asked
    // once, and the click passes.
    tunnelIsProtecting = true;
    EXPECT_EQ(NavigationPolicy::decide(click("https://example.org/"), context), allow(true));
    EXPECT_EQ(statusQueries, 1);

    // tunnelIsProtecting is still true, but without a callback the tunnel counts as not
    // protecting.
    context.tunnelProtects = nullptr; // no status to ask: fail closed
    // Makes the load certain, so the block shows as the page and not as a refusal.
    context.isEnginePendingLoad = true;
    EXPECT_TRUE(NavigationPolicy::decide(click("https://example.org/"), context).as<Decision::ShowKillSwitchPage>());
}

// A navigation that may be a frame's never turns the tab into the kill-switch page (which would
// stand for the frame's address): it is refused where it stands. A held session refuses it at its
// proxy (the engine shows a main frame's refused load as the kill-switch page); without the hold
// it is not started at all, nor is a new window.
TEST_F(NavigationPolicyTest, TheKillSwitchRefusesANavigationThatMayBeAFramesInItsFrame)
{
    // Marked as a redirect while the context's isMainFrameRedirect stays off, which makes it a
    // frame's redirect.
    NavigationAction framesRedirect{"http://example.org/moved", NavigationType::other, false, true, true, false};
    NavigationAction history{"https://example.org/b", NavigationType::backForward, false, false, true, false};
    NavigationAction reload{"https://example.org/r", NavigationType::reload, false, false, true, false};
    NavigationAction form{"https://example.org/f", NavigationType::formSubmitted, true, false, true, false};
    NavigationAction scriptWindow{"https://example.org/w", NavigationType::other, false, false, false, false};
    // held is the context's sessionHeldByKillSwitch, the one setting that differs between the rows
    // apart from the action.
    struct Row {
        const char* name;
        NavigationAction action;
        bool held;
        Decision expected;
    };
    const Decision cancel{Decision::Cancel{}};
    // A held session lets the load go on to its proxy, and the answer is allow(false) even for a
    // click, which otherwise gives allow(true). New windows are cancelled whether the session is
    // held or not.
    const std::vector<Row> rows{
        {"an iframe's source, held", scriptLoad("http://127.0.0.2:8080/frame"), true, allow(false)},
        {"an iframe's source, not held", scriptLoad("http://127.0.0.2:8080/frame"), false, cancel},
        {"a clicked link, maybe inside a frame, held", click("https://example.org/"), true, allow(false)},
        {"a clicked link, not held", click("https://example.org/"), false, cancel},
        {"a redirect the main frame does not follow", framesRedirect, true, allow(false)},
        {"history", history, true, allow(false)},
        {"a reload", reload, true, allow(false)},
        {"a form", form, true, allow(false)},
        {"a script's new window, held", scriptWindow, true, cancel},
        {"a form's new window, held", NavigationAction{"https://example.org/f", NavigationType::formSubmitted, true, false, false, false},
         true, cancel},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto context = webPageContext();
        context.killSwitchEnabled = true;
        context.sessionHeldByKillSwitch = row.held;
        EXPECT_EQ(NavigationPolicy::decide(row.action, context), row.expected);
        // Never the page, and never a later step's page or re-issue.
        context.httpsOnlyEnabled = true;
        // as<>() gives null when the decision is of another kind, so this passes for an allowed
        // and for a refused navigation alike.
        EXPECT_FALSE(NavigationPolicy::decide(row.action, context).as<Decision::ShowKillSwitchPage>());
    }
    // The same addresses as the main frame's certain loads get the page; a new window never does.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new window has no frame in this tab, so there is nothing here that the page could
        // replace.
        if (!row.action.hasTargetFrame)
            continue;
        auto context = webPageContext();
        context.killSwitchEnabled = true;
        // The pending flag alone turns the same actions into certain ones, the redirect and the
        // history load included. The session hold is left off, as it matters just for doubtful
        // loads.
        context.isEnginePendingLoad = true;
        EXPECT_TRUE(NavigationPolicy::decide(row.action, context).as<Decision::ShowKillSwitchPage>());
    }
}

TEST_F(NavigationPolicyTest, TheSpywareShieldBlocksFlaggedHostsAfterTheKillSwitch)
{
    // This load is not certain to be the main frame's. Unlike the kill switch, the shield shows
    // its page even so.
    auto context = webPageContext();
    auto decision = NavigationPolicy::decide(scriptLoad("https://www.flagged.example/x"), context);
    const auto* block = decision.as<Decision::ShowSpywareBlockPage>();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->target, url("https://www.flagged.example/x"));
    EXPECT_EQ(block->match.campaign(), "Test Campaign");
    EXPECT_EQ(Decision::ShowSpywareBlockPage::detectionAction, "Blocked Navigation");

    // A navigation that may be a frame's gets the page too, standing for no address; the
    // engine's own load's page stands for it.
    EXPECT_FALSE(block->isCertainlyMainFrame);
    // Nothing but this flag changes, so it alone accounts for the different isCertainlyMainFrame.
    context.isEnginePendingLoad = true;
    auto own = NavigationPolicy::decide(scriptLoad("https://www.flagged.example/x"), context);
    ASSERT_TRUE(own.as<Decision::ShowSpywareBlockPage>());
    EXPECT_TRUE(own.as<Decision::ShowSpywareBlockPage>()->isCertainlyMainFrame);

    // The kill switch decides first: its page, and no indicator check.
    spywareChecks = 0;
    // isEnginePendingLoad is still on from the step above, which is why the page is expected here.
    context.killSwitchEnabled = true;
    EXPECT_TRUE(NavigationPolicy::decide(click("https://flagged.example/"), context).as<Decision::ShowKillSwitchPage>());
    EXPECT_EQ(spywareChecks, 0);
    // Also for a navigation that may be a frame's, which it refuses.
    context.isEnginePendingLoad = false;
    EXPECT_EQ(NavigationPolicy::decide(click("https://flagged.example/"), context), Decision{Decision::Cancel{}});
    EXPECT_EQ(spywareChecks, 0);

    // Shield off: the flagged host loads.
    context.killSwitchEnabled = false;
    // With the shield off the host is not even looked up, so the counter stays at zero.
    context.spywareShieldEnabled = false;
    EXPECT_EQ(NavigationPolicy::decide(click("https://flagged.example/"), context), allow(true));
    EXPECT_EQ(spywareChecks, 0);
}

// Internal addresses need a tab and either an engine page on show or a pending engine load.
// Without these they are cancelled and not passed on, and a redirect is refused even while an
// engine page shows.
TEST_F(NavigationPolicyTest, InternalAddressesWorkOnlyFromTheEnginesOwnPagesAndLoads)
{
    auto onEnginePage = [](NavigationContext& context) { context.showsEnginePage = true; };
    auto enginePending = [](NavigationContext& context) { context.isEnginePendingLoad = true; };
    auto onWebPage = [](NavigationContext&) {};
    // Internal addresses are decided before the kill switch, so "open-vpn" still works while web
    // addresses are blocked.
    auto blockedByKillSwitch = [](NavigationContext& context) {
        context.showsEnginePage = true;
        context.killSwitchEnabled = true;
    };
    // The engine page is marked as showing, so the missing tab is the sole reason for the refusal.
    auto noTab = [](NavigationContext& context) {
        context.hasTab = false;
        context.showsEnginePage = true;
    };
    NavigationAction redirect = click("sorvanite-action://open-settings");
    redirect.isRedirect = true;
    // A query that is itself an address is loaded as one, so a web page able to start this search
    // could send the tab to an address of its choice under the engine's name.
    const std::string phishSearch = "hxsearch://search?q=https://phish.example/&engine=brave";
    const Decision cancel{Decision::Cancel{}};

    // Values are decoded as form values: "two+words" gives "two words", "a%2Bb" gives "a+b", and
    // in "100%+sure" the broken escape stays as a plain percent sign. A missing engine is an empty
    // string. An action's name is the host, so "sorvanite-action:go-home", which has none, yields
    // an empty name. Schemes are compared with exact case; the one in capitals goes on to the
    // general steps and is allowed.
    const std::vector<Case> cases{
        {"search from the start page", click("hxsearch://search?q=two+words&engine=brave"), onEnginePage,
         Decision{Decision::RunSearch{"two words", "brave"}}},
        {"search with an encoded plus", click("hxsearch://search?q=a%2Bb"), onEnginePage,
         Decision{Decision::RunSearch{"a+b", ""}}},
        {"search with broken escapes", click("hxsearch://search?q=100%+sure&engine=x"), onEnginePage,
         Decision{Decision::RunSearch{"100% sure", "x"}}},
        {"search the engine loads itself", scriptLoad("hxsearch://search?q=cats&engine=hxAnon"), enginePending,
         Decision{Decision::RunSearch{"cats", "hxAnon"}}},
        {"search from a web page or its iframe", scriptLoad(phishSearch), onWebPage, cancel},
        {"search clicked on a web page", click(phishSearch), onWebPage, cancel},
        {"action from an engine page", click("sorvanite-action://open-vpn"), onEnginePage,
         Decision{Decision::RunAction{"open-vpn"}}},
        {"action still works behind the kill switch", click("sorvanite-action://open-vpn"), blockedByKillSwitch,
         Decision{Decision::RunAction{"open-vpn"}}},
        {"action without a host", click("sorvanite-action:go-home"), onEnginePage, Decision{Decision::RunAction{""}}},
        {"action from a web page", scriptLoad("sorvanite-action://open-settings"), onWebPage, cancel},
        {"action through a redirect while an engine page shows", redirect, onEnginePage, cancel},
        {"action without a tab", click("sorvanite-action://open-vpn"), noTab, cancel},
        {"capitals are no internal scheme", click("SORVANITE-ACTION://open-vpn"), onEnginePage, allow(true)},
    };
    expectDecisions(cases);
}

TEST_F(NavigationPolicyTest, ProceedAnywayAllowsOnlyTheHostOfTheWarningShown)
{
    // The target is percent-encoded as a whole. %26 keeps "b=2" inside it; a bare "&" would start
    // a new item of the outer address and cut the target short.
    const std::string proceed = "sorvanite-allow-classical://proceed?url=https%3A%2F%2FExample.ORG%2Fp%3Fa%3D1%26b%3D2";
    // Both fields are needed: an engine page is showing, and it is the warning for this very host.
    // The host is compared in lower case, so "Example.ORG" in the link matches "example.org".
    auto onWarning = [](NavigationContext& context) {
        context.showsEnginePage = true;
        context.downgradeWarningHost = "example.org";
    };
    auto onOtherWarning = [](NavigationContext& context) {
        context.showsEnginePage = true;
        context.downgradeWarningHost = "other.example";
    };
    auto onStartPage = [](NavigationContext& context) { context.showsEnginePage = true; };
    auto onWebPage = [](NavigationContext&) {};
    // Enough for a search, but not here: without a warning on show there is nothing the user could
    // have agreed to.
    auto pendingOnly = [](NavigationContext& context) { context.isEnginePendingLoad = true; };
    NavigationAction redirected = click(proceed);
    redirected.isRedirect = true;
    const Decision cancel{Decision::Cancel{}};

    // The allowed host comes out in lower case while the target address keeps its spelling. In the
    // last two rows no host can be taken from the url item, so the link is not treated as consent,
    // and the general steps allow it as they do other schemes that are not web addresses.
    const std::vector<Case> cases{
        {"the warning's own link", click(proceed), onWarning,
         Decision{Decision::AllowClassical{"example.org", url("https://Example.ORG/p?a=1&b=2")}}},
        {"a page allowing itself", scriptLoad(proceed), onWebPage, cancel},
        {"a page clicking it", click(proceed), onWebPage, cancel},
        {"another page of the engine", click(proceed), onStartPage, cancel},
        {"the engine's pending load", click(proceed), pendingOnly, cancel},
        {"a warning for another host", click(proceed), onOtherWarning, cancel},
        {"a redirect while the warning shows", redirected, onWarning, cancel},
        {"no url item goes on to the general steps", click("sorvanite-allow-classical://proceed"), onWarning, allow(true)},
        {"a target without host goes on", click("sorvanite-allow-classical://proceed?url=about%3Ablank"), onWarning,
         allow(true)},
    };
    expectDecisions(cases);
}

TEST_F(NavigationPolicyTest, AnUpgradeThatComesBackAsHttpEndsAtTheErrorPage)
{
    auto context = webPageContext();
    context.isEnginePendingLoad = true;
    auto first = NavigationPolicy::decide(scriptLoad("http://example.org/"), context);
    ASSERT_EQ(first, reissue("https://example.org/", Reason::httpsUpgrade, "Upgraded http:// → https:// (example.org)"));
    // decide() does not record its own re-issues. Without this call the redirect below would get a
    // second upgrade, and a server that sends https back to http would keep the tab going round.
    memory.remember(first);

    // The re-issued load is the engine's own and goes through.
    EXPECT_EQ(NavigationPolicy::decide(scriptLoad("https://example.org/"), context), allow(true));

    // The server redirects it back to http://: the second upgrade of the same address stops.
    NavigationAction redirect = click("http://example.org/");
    redirect.isRedirect = true;
    EXPECT_EQ(NavigationPolicy::decide(redirect, context),
              Decision{Decision::ShowUpgradeLoopError{url("http://example.org/")}});
    // So does the redirect as WebKit reports it for the engine's load: no gesture, another
    // address than the one the engine loads, while the main frame's load has not committed.
    NavigationAction engineRedirect = scriptLoad("http://example.org/");
    engineRedirect.isRedirect = true;
    context.isEnginePendingLoad = false;
    // Now the redirect flag is what makes the load certain, in place of the pending engine load.
    context.isMainFrameRedirect = true;
    EXPECT_EQ(NavigationPolicy::decide(engineRedirect, context),
              Decision{Decision::ShowUpgradeLoopError{url("http://example.org/")}});
    context.isEnginePendingLoad = true;

    // After the next commit the address may be upgraded again.
    memory.forgetAtCommit();
    // The memory lasts from a re-issue to the next commit, so the same redirect is upgraded as if
    // for the first time.
    EXPECT_EQ(NavigationPolicy::decide(redirect, context), first);
}

// Unlike an upgrade that comes back, this does not end at an error page: a server that insists on
// its parameter gets it, since the address can be loaded as it is.
TEST_F(NavigationPolicyTest, AStrippedParameterThatComesBackIsLetThrough)
{
    auto context = webPageContext();
    context.isEnginePendingLoad = true;
    auto first = NavigationPolicy::decide(scriptLoad("https://example.org/?utm_source=feed"), context);
    ASSERT_EQ(first, reissue("https://example.org/", Reason::trackingParameters));
    memory.remember(first);
    memory.remember(Decision{Decision::Allow{true}}); // only re-issues are remembered

    // Stands for a server that answers the stripped address by redirecting to the one with the
    // parameter.
    NavigationAction readded = click("https://example.org/?utm_source=feed");
    readded.isRedirect = true;
    context.isEnginePendingLoad = false;
    context.isMainFrameRedirect = true;
    EXPECT_EQ(NavigationPolicy::decide(readded, context), allow(true));

    memory.forgetAtCommit();
    // Once the memory is cleared, the same redirect is stripped again.
    EXPECT_EQ(NavigationPolicy::decide(readded, context), first);
}

TEST_F(NavigationPolicyTest, MainFrameRule)
{
    auto context = webPageContext();
    struct Row {
        NavigationType type;
        bool gesture;
        bool pending;
        bool mainFrame;
    };
    // Links and forms count with a gesture and not without. History, reloads and resubmitted forms
    // count without one. For the type "other" a gesture does not help; a pending engine load does.
    const std::vector<Row> rows{
        {NavigationType::linkActivated, true, false, true},  {NavigationType::linkActivated, false, false, false},
        {NavigationType::formSubmitted, true, false, true},  {NavigationType::formSubmitted, false, false, false},
        {NavigationType::backForward, false, false, true},   {NavigationType::reload, false, false, true},
        {NavigationType::formResubmitted, false, false, true}, {NavigationType::other, true, false, false},
        {NavigationType::other, false, true, true},
    };
    for (const auto& row : rows) {
        // Prints the type's number, so a failure can be traced to its row.
        SCOPED_TRACE(static_cast<int>(row.type));
        // The context is reused, so the flag is set for each row and nothing is left over from the
        // row before.
        context.isEnginePendingLoad = row.pending;
        NavigationAction action{"https://example.org/", row.type, row.gesture, false, true, false};
        EXPECT_EQ(NavigationPolicy::isMainFrame(action, context), row.mainFrame);
    }

    // A redirect is the main frame's when the main frame follows it, and a frame's otherwise,
    // whatever the type of the load it redirects.
    context.isEnginePendingLoad = false;
    // A link with a gesture would count by its type. As a redirect it follows isMainFrameRedirect
    // alone, so both types must give the same two results.
    for (NavigationType type : {NavigationType::other, NavigationType::linkActivated}) {
        SCOPED_TRACE(static_cast<int>(type));
        NavigationAction redirect{"http://example.org/", type, true, true, true, false};
        context.isMainFrameRedirect = true;
        EXPECT_TRUE(NavigationPolicy::isMainFrame(redirect, context));
        context.isMainFrameRedirect = false;
        EXPECT_FALSE(NavigationPolicy::isMainFrame(redirect, context));
    }
    // A load that is no redirect is judged by its type alone.
    NavigationAction frameLoad{"http://example.org/", NavigationType::other, false, false, true, false};
    // The context's flag is on, but the action itself is no redirect, so the flag must have no
    // effect.
    context.isMainFrameRedirect = true;
    EXPECT_FALSE(NavigationPolicy::isMainFrame(frameLoad, context));
}

// isCertainlyMainFrame() is stricter than isMainFrame(): a click, a form, history or a reload may
// pass the looser test and still fail here, because any of them can happen inside a frame.
TEST_F(NavigationPolicyTest, OnlyLoadsCertainlyTheMainFramesAreReissued)
{
    auto context = webPageContext();
    struct Row {
        const char* name;
        NavigationAction action;
        bool pending;
        bool mainFrameRedirect;
        bool certain;
    };
    // The certain rows are the engine's own load and a redirect that the main frame follows. A new
    // window is not certain even for the address the engine is loading, and in the click and
    // script rows mainFrameRedirect is on without effect, as neither is a redirect.
    const std::vector<Row> rows{
        {"the engine's own load", scriptLoad("http://example.org/"), true, false, true},
        {"a redirect of the provisional main-frame load",
         NavigationAction{"http://example.org/", NavigationType::other, false, true, true, false}, false, true, true},
        {"a frame's redirect", NavigationAction{"http://example.org/", NavigationType::other, false, true, true, false},
         false, false, false},
        {"a link with a gesture asking for a new window",
         NavigationAction{"http://example.org/", NavigationType::linkActivated, true, false, false, false}, false, false, false},
        {"a new window for the engine's own address",
         NavigationAction{"http://example.org/", NavigationType::other, false, false, false, false}, true, false, false},
        {"a script asking for a new window",
         NavigationAction{"http://example.org/", NavigationType::other, false, false, false, false}, false, false, false},
        {"a click, maybe inside a frame", click("http://example.org/?utm_source=x"), false, true, false},
        {"a form with a gesture", NavigationAction{"http://example.org/?gclid=1", NavigationType::formSubmitted, true, false, true, false},
         false, false, false},
        {"history", NavigationAction{"http://example.org/?gclid=1", NavigationType::backForward, false, false, true, false},
         false, false, false},
        {"a reload", NavigationAction{"http://example.org/?gclid=1", NavigationType::reload, false, false, true, false}, false,
         false, false},
        {"a script", scriptLoad("http://example.org/?gclid=1"), false, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        context.isEnginePendingLoad = row.pending;
        context.isMainFrameRedirect = row.mainFrameRedirect;
        EXPECT_EQ(NavigationPolicy::isCertainlyMainFrame(row.action, context), row.certain);
        // The others go to WebKit as they are: the page's request rules rewrite them in their frame.
        if (!row.certain && row.action.hasTargetFrame) {
            // These addresses are plain http, some with tracking parameters, and still must be
            // allowed unchanged: a re-issue would load a frame's address in the whole tab. New
            // windows are left out because a clicked link among them opens a tab instead.
            EXPECT_TRUE(NavigationPolicy::decide(row.action, context).as<Decision::Allow>());
        }
    }
}

} // namespace
} // namespace sorvanite
