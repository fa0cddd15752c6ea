/*
 * Puts pages with scripted dialogs in front of an engine and checks who the dialog is said to come
 * from, what an answer does and when the page may run on. A script's dialog call surfaces as a
 * request in jsDialog; the test waits for it with runUntil and sends an answer back under the
 * request's id. The script stands still until then, so a fetch placed after the dialog call shows,
 * through the server's record of requests, whether the page ran on. The PageDialogOrigin test
 * needs no engine: it feeds strings straight to the classifier that tells the top page's dialogs
 * from a frame's.
 */
#include "EngineTestSupport.h"
#include "engine/policy/PageDialogOrigin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace sorvanite;
using namespace sorvanite::test;

TEST(BrowserViewModelDialogTest, AConfirmAnsweredInTheDialogReachesThePageOnce)
{
    LoopbackHttpServer server;
    server.route("/ask", htmlPage("<script>onload = () => fetch('/answer?' + confirm('Proceed?'));</script>"));
    server.route("/answer", htmlPage("ok"));
    auto engine = makeTestEngine();
    engine->navigate(server.baseURL() + "/ask");
    ASSERT_TRUE(runUntil([&] { return engine->jsDialog.get().has_value(); }));
    // Copied out, because answering empties jsDialog while the id and the callback are still
    // needed below.
    JSDialogRequest request = *engine->jsDialog.get();
    EXPECT_EQ(request.kind, JSDialogRequest::Kind::confirm);
    EXPECT_EQ(request.message, "Proceed?");
    ASSERT_TRUE(request.resolveBool);

    request.resolveBool(true);
    EXPECT_FALSE(engine->jsDialog.get().has_value());
    // The callback has used up this id, so a late answer is turned down and the cancellation
    // cannot replace the "true" already given.
    EXPECT_FALSE(engine->answerPageDialog(request.id, PageDialogAnswer::cancelled()));
    auto answered = [&] {
        auto requests = server.requests();
        // The page appends confirm's result to the query, so OK arrives as /answer?true and a
        // cancellation would arrive as /answer?false.
        return std::ranges::any_of(requests, [](const auto& r) { return r.target == "/answer?true"; });
    };
    EXPECT_TRUE(runUntil(answered));
}

// A dialog of the top page carries its host, while a dialog from a frame carries a fixed label, so
// that a frame cannot pass its text off as the site's.
TEST(BrowserViewModelDialogTest, AFramesDialogIsNeverTitledWithTheTopPagesHost)
{
    LoopbackHttpServer site;
    LoopbackHttpServer advertiser;
    advertiser.route("/alert", htmlPage("<script>alert('Your account is locked');</script>"));
    advertiser.route("/prompt", htmlPage("<script>prompt('Password?', 'hunter2');</script>"));
    // The frame and the top page have different origins, as the two servers cannot share a port on
    // one address. Touching top.alert therefore throws, and the catch opens the frame's own
    // dialog: "refused" is the expected message, and "borrowed" would mean the frame had spoken as
    // the top page.
    advertiser.route("/top", htmlPage("<script>try { top.alert('borrowed'); } catch (e) { alert('refused'); }</script>"));
    site.route("/alert", htmlPage("<script>alert('Welcome');</script>"));
    site.route("/confirm", htmlPage("<script>confirm();</script>"));
    // Builds the wrappers /framed/alert, /framed/prompt and /framed/top on the site, each holding
    // the advertiser's page of the same path in an iframe.
    for (const char* path : {"/alert", "/prompt", "/top"})
        site.route(std::string("/framed") + path,
                   htmlPage("<iframe src='" + advertiser.baseURL() + path + "'></iframe>"));
    // Being a frame is what counts, not being foreign: even a frame from the site's own origin
    // gets the frame label instead of the host.
    site.route("/same-origin-frame", htmlPage("<iframe src='/alert'></iframe>"));

    const std::string frame(PageDialogOrigin::frameInsideThePage);
    struct {
        std::string path;
        JSDialogRequest::Kind kind;
        std::string message;
        std::string host;
        std::string promptText;
    } const cases[] = {
        {"/alert", JSDialogRequest::Kind::alert, "Welcome", "127.0.0.1", ""},
        {"/confirm", JSDialogRequest::Kind::confirm, "", "127.0.0.1", ""},
        {"/framed/alert", JSDialogRequest::Kind::alert, "Your account is locked", frame, ""},
        {"/framed/prompt", JSDialogRequest::Kind::prompt, "Password?", frame, "hunter2"},
        {"/framed/top", JSDialogRequest::Kind::alert, "refused", frame, ""},
        {"/same-origin-frame", JSDialogRequest::Kind::alert, "Welcome", frame, ""},
    };
    auto engine = makeTestEngine();
    for (const auto& c : cases) {
        engine->navigate(site.baseURL() + c.path);
        ASSERT_TRUE(runUntil([&] { return engine->jsDialog.get().has_value(); })) << c.path;
        JSDialogRequest request = *engine->jsDialog.get();
        EXPECT_EQ(request.kind, c.kind) << c.path;
        EXPECT_EQ(request.message, c.message) << c.path;
        EXPECT_EQ(request.host, c.host) << c.path;
        EXPECT_EQ(request.promptText, c.promptText) << c.path;
        // The dialog must be answered before the next round. Otherwise jsDialog would still hold
        // this request, and the next wait would end at once on the old one.
        ASSERT_TRUE(engine->answerPageDialog(request.id, PageDialogAnswer::cancelled())) << c.path;
    }
}

namespace {

// A page that waits on an alert as it loads and, once the alert is answered, asks for
// /after-alert with its own query.
const char* alertThenRequestPage =
    "<script>onload = () => { alert('Hold on'); fetch('/after-alert' + location.search); };</script>";

// A page that asks again each time it is answered, then reports that it got through.
const char* dialogLoopPage =
    "<script>onload = () => { for (let i = 0; i < 40; ++i) alert('Again ' + i); fetch('/loop-done'); };</script>";

} // namespace

// Tearing a tab down has to release the waiting dialog without letting the script reach its next
// statement, whether by burning the sessions, closing the tab or dropping the engine.
TEST(BrowserViewModelDialogTest, APageWaitingOnADialogRunsNoFurtherOnceItsTabGoes)
{
    LoopbackHttpServer server;
    server.route("/ask", htmlPage(alertThenRequestPage));
    server.route("/after-alert", htmlPage("too late"));
    struct Case {
        std::string name;
        // Takes the pointer by reference so that the "engine-ends" case can reset the test's own
        // pointer and not a copy of it.
        std::function<void(std::shared_ptr<BrowserViewModel>&)> endTheTab;
    };
    const std::vector<Case> cases{
        {"burn", [](auto& engine) { engine->burnAllSessions(false); }},
        {"close-tab", [](auto& engine) { engine->closeTab(engine->activeTab()->id); }},
        {"engine-ends", [](auto& engine) { engine.reset(); }},
    };
    // A page of another engine, loaded once the tab is gone: its request comes long after the
    // statement that follows the dialog would have run.
    auto witness = makeTestEngine();
    for (const auto& c : cases) {
        auto engine = makeTestEngine();
        // The case's name travels in the query and the page passes it on through location.search,
        // so /ask?burn could only lead to /after-alert?burn. The shared server can thus tell the
        // cases apart.
        engine->navigate(server.baseURL() + "/ask?" + c.name);
        ASSERT_TRUE(runUntil([&] { return engine->jsDialog.get().has_value(); })) << c.name;

        c.endTheTab(engine);
        // In the "engine-ends" case the pointer is null by now, and there is no jsDialog left to
        // look at.
        if (engine) {
            EXPECT_FALSE(engine->jsDialog.get().has_value()) << c.name << ": the dialog was answered as cancelled";
        }
        // A path of its own for each case, since a witness request recorded in an earlier round
        // would otherwise end the wait too soon.
        std::string after = "/witness-after-" + c.name;
        server.route(after, htmlPage("witness"));
        witness->navigate(server.baseURL() + after);
        ASSERT_TRUE(runUntil([&] { return server.wasRequested(after); })) << c.name;
        EXPECT_FALSE(server.wasRequested("/after-alert?" + c.name)) << c.name << ": the page ran on after its dialog";
    }
}

TEST(BrowserViewModelDialogTest, AnAnswerThatBlocksMoreDialogsEndsAPagesDialogLoop)
{
    LoopbackHttpServer server;
    server.route("/loop", htmlPage(dialogLoopPage));
    server.route("/loop-done", htmlPage("done"));
    auto engine = makeTestEngine();
    std::vector<std::string> shown;
    std::optional<Uuid> lastID;
    auto token = engine->jsDialog.observe([&](const std::optional<JSDialogRequest>& request) {
        // The observer also hears the value being cleared, and may hear one request again, so only
        // a request with a new id counts. While lastID is empty it differs from any id, which lets
        // the first dialog in.
        if (request && request->id != lastID) {
            lastID = request->id;
            shown.push_back(request->message);
        }
    });
    engine->navigate(server.baseURL() + "/loop");
    ASSERT_TRUE(runUntil([&] { return shown.size() == 1; }));
    ASSERT_TRUE(engine->answerPageDialog(*lastID, PageDialogAnswer::ok()));
    ASSERT_TRUE(runUntil([&] { return shown.size() == 2; }));
    // From here the page's alerts return without being shown. Of its 40, "Again 0" and "Again 1"
    // were seen, and the other 38 (i from 2 to 39) run through to the fetch after the loop.
    ASSERT_TRUE(engine->answerPageDialog(*lastID, PageDialogAnswer::ok().blockingMoreDialogs()));

    ASSERT_TRUE(runUntil([&] { return server.wasRequested("/loop-done"); }));
    EXPECT_EQ(shown, (std::vector<std::string>{"Again 0", "Again 1"}));
    EXPECT_FALSE(engine->jsDialog.get().has_value());
}

TEST(PageDialogOriginTest, OnlyAMessageThatBeginsWithTheMarkIsTheTopPages)
{
    // The mark counts only as a prefix and is cut off before the message is shown: "abc123hello"
    // with the mark "abc123" gives "hello". A mark further along, or an incomplete one, proves
    // nothing, and the text is kept whole.
    struct {
        std::string message;
        std::string mark;
        bool fromTopFrame;
        std::string shown;
    } const cases[] = {
        {"abc123hello", "abc123", true, "hello"},
        {"abc123", "abc123", true, ""},
        {"hello abc123", "abc123", false, "hello abc123"},
        {"abc12hello", "abc123", false, "abc12hello"},
        {"hello", "", false, "hello"},
        {"", "", false, ""},
    };
    for (const auto& c : cases) {
        auto origin = PageDialogOrigin::classify(c.message, c.mark);
        EXPECT_EQ(origin.fromTopFrame, c.fromTopFrame) << c.message;
        EXPECT_EQ(origin.message, c.shown) << c.message;
    }
    ASSERT_TRUE(PageDialogOrigin::markingScript());
    // The classifier rests on this: were the script to run in frames as well, their messages would
    // carry the mark and pass for the top page's.
    EXPECT_TRUE(PageDialogOrigin::markingScript()->forMainFrameOnly);
}

// A page that asks before it is left: the user answers "Stay", then "Stay" with more dialogs of
// the page refused; after that the page is left without asking. While the page stays, the tab and
// the address field stand for the page shown, never for the address that was refused.
TEST(BrowserViewModelDialogTest, ALeavePageQuestionThatIsNoLongerShownLetsTheUserLeave)
{
    LoopbackHttpServer server;
    server.route("/held", htmlPage("<script>onbeforeunload = (event) => { event.preventDefault(); "
                                   "event.returnValue = 'stay'; return 'stay'; };</script><p>held"));
    server.route("/away", htmlPage("away"));
    auto engine = makeTestEngine();
    auto tab = engine->activeTab();
    // Read before navigating, so that the wait can tell this load from whatever the tab loaded
    // earlier.
    auto generationBefore = tab->navigationGeneration();
    const std::string held = server.baseURL() + "/held";
    engine->navigate(held);
    ASSERT_TRUE(runUntilPageLoaded(*tab, generationBefore));
    // WebKit asks before leaving only a page the user has acted on.
    webkit_web_view_evaluate_javascript(tab->webView(), "document.body.click()", -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);

    // The order matters: once more dialogs are blocked no question appears, and a plain "Stay"
    // after that would wait for one in vain.
    const PageDialogAnswer answers[] = {PageDialogAnswer::cancelled(), PageDialogAnswer::cancelled().blockingMoreDialogs()};
    for (const auto& answer : answers) {
        // Puts the new address in the field as typing would, so that the check below sees it
        // really go back to the held page's address.
        engine->addressText.set(server.baseURL() + "/away");
        engine->navigate(engine->addressText.get());
        ASSERT_TRUE(runUntil([&] { return engine->jsDialog.get().has_value(); }));
        EXPECT_EQ(engine->jsDialog.get()->kind, JSDialogRequest::Kind::confirm);
        ASSERT_TRUE(engine->answerPageDialog(engine->jsDialog.get()->id, answer));
        // Gives a navigation that slipped through despite "Stay" a chance to run before the server
        // is asked about it.
        flushMainLoop(*engine);
        EXPECT_FALSE(server.wasRequested("/away"));
        EXPECT_TRUE(runUntil([&] { return engine->addressText.get() == held; })) << engine->addressText.get();
        EXPECT_EQ(tab->urlString.get(), held);
    }

    // A third try, with the question now suppressed. It must count as consent to leave, unlike a
    // cancelled one, or the page could hold the user for good.
    engine->addressText.set(server.baseURL() + "/away");
    engine->navigate(engine->addressText.get());
    EXPECT_TRUE(runUntil([&] { return server.wasRequested("/away"); })) << "the user is kept on the page";
    EXPECT_FALSE(engine->jsDialog.get().has_value());
    EXPECT_TRUE(runUntil([&] { return tab->urlString.get() == server.baseURL() + "/away"; }));
    EXPECT_EQ(engine->addressText.get(), server.baseURL() + "/away");
}
