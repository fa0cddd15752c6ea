/*
 * Loads real pages in a WebKit view with a compiled rule list attached and checks what reached the
 * network. Each test registers answers on a loopback proxy, compiles a list through
 * TrackerBlocker, attaches it to the view's content manager and only then loads the page, since
 * the list has to be in place before the first request. The verdict comes from two sides: the
 * state of the page, read by script, and the request log kept by the proxy.
 */
#include "WebViewHarness.h"
#include "shields/TrackerBlocker.h"
#include "support/LoopbackHttpServer.h"
#include "support/TemporaryDirectory.h"
#include "webkit/WebKitContentRuleList.h"
#include "webkit/WebKitContentRuleListCompiler.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::LoopbackHttpServer;

// A 1 x 1 transparent PNG.
const std::string kPixel(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0b\x49\x44\x41\x54\x78\x9c\x63\x60\x00\x02\x00"
    "\x00\x05\x00\x01\x7a\x5e\xab\x3f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);

LoopbackHttpServer::Response page(const std::string& html)
{
    return {200, html, {{"Content-Type", "text/html; charset=utf-8"}}, false};
}

LoopbackHttpServer::Response pixel()
{
    return {200, kPixel, {{"Content-Type", "image/png"}}, false};
}

// Every request goes to `proxy`, a loopback server that answers as the origin of every host and
// records what it was asked; names under .test never reach a resolver.
class WebKitRuleListBehaviour : public ::testing::Test {
protected:
    // The harness is optional because it needs the proxy's URL, so it is built here once the
    // server member exists.
    void SetUp() override
    {
        harness.emplace(test::WebViewHarness::Options{proxy.baseURL(), false});
    }

    // The ASSERT returns from this method only, so a list of the wrong type leaves the view
    // without a filter while the calling test goes on.
    void attach(const std::shared_ptr<const ContentRuleList>& list)
    {
        auto* webKitList = dynamic_cast<const WebKitContentRuleList*>(list.get());
        ASSERT_NE(webKitList, nullptr);
        webkit_user_content_manager_add_filter(harness->contentManager(), webKitList->filter());
    }

    // Turns the asynchronous compile into a blocking call: the callback stores its outcome in a
    // local, and the main loop runs until that is filled. A failed compile records a test failure
    // and yields null, which callers check before attaching.
    template<typename Compile>
    std::shared_ptr<const ContentRuleList> compiled(Compile compile)
    {
        WebKitContentRuleListCompiler compiler(storeFolder.path());
        std::optional<TrackerBlocker::RuleListResult> result;
        compile(compiler, [&result](TrackerBlocker::RuleListResult outcome) { result = std::move(outcome); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result && result->has_value());
        return result && result->has_value() ? **result : nullptr;
    }

    bool wasRequested(const std::string& target) const
    {
        for (const auto& request : proxy.requests()) {
            if (request.target == target)
                return true;
        }
        return false;
    }

    // Declared before the harness, so it is destroyed after it and the view never outlives its
    // proxy.
    LoopbackHttpServer proxy;
    test::TemporaryDirectory storeFolder;
    std::optional<test::WebViewHarness> harness;
};

TEST_F(WebKitRuleListBehaviour, ACustomBlockedHostIsNeverAskedForWhileThePageLoads)
{
    proxy.route("http://news.test/", page(R"(<!DOCTYPE html><html><body><h1>News</h1>
<img id="tracker" src="http://cdn.blocked-tracker.test/pixel.png">
<img id="allowed" src="http://images.allowed-cdn.test/pixel.png">
<img id="own" src="/own.png">
</body></html>)"));
    proxy.route("http://news.test/own.png", pixel());
    proxy.route("http://images.allowed-cdn.test/pixel.png", pixel());
    // The blocked host gets a working answer too; without it, a width of 0 could merely mean that
    // the image was not found.
    proxy.route("http://cdn.blocked-tracker.test/pixel.png", pixel());

    // The entry has spaces, a wildcard, capitals and a trailing dot, and must still block
    // cdn.blocked-tracker.test.
    auto list = compiled([](ContentRuleListCompiler& compiler, TrackerBlocker::RuleListCompletion done) {
        TrackerBlocker::compileTrackerRuleList({"  *.Blocked-Tracker.TEST."}, compiler, std::move(done));
    });
    ASSERT_TRUE(list);
    attach(list);

    ASSERT_TRUE(harness->loadURI("http://news.test/"));
    // Elements with an id are reachable as globals. A blocked image has no intrinsic size and
    // gives 0, the loaded ones give 1.
    EXPECT_EQ(harness->evaluate("[tracker, allowed, own].map(function (i) { return i.naturalWidth; })"), "[0,1,1]");
    EXPECT_TRUE(wasRequested("http://news.test/"));
    EXPECT_TRUE(wasRequested("http://images.allowed-cdn.test/pixel.png"));
    EXPECT_TRUE(wasRequested("http://news.test/own.png"));
    EXPECT_FALSE(wasRequested("http://cdn.blocked-tracker.test/pixel.png"));
}

TEST_F(WebKitRuleListBehaviour, PlainHttpIsUpgradedExceptForLoopbackNames)
{
    auto localPath = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/local";
    // Registered by path and by absolute URL, so the page is served whether WebKit connects
    // directly or through the proxy.
    proxy.route("/local", page("<p>local</p>"));
    proxy.route(localPath, page("<p>local</p>"));
    proxy.route("http://plain.test/", page("<p>plain</p>"));

    auto list = compiled([](ContentRuleListCompiler& compiler, TrackerBlocker::RuleListCompletion done) {
        TrackerBlocker::compileHTTPSUpgradeRuleList(compiler, std::move(done));
    });
    ASSERT_TRUE(list);
    attach(list);

    // After the upgrade the client asks the proxy for a tunnel, which shows up as CONNECT to port
    // 443 instead of a GET. The load itself is expected to fail.
    EXPECT_FALSE(harness->loadURI("http://plain.test/"));
    bool connected = false;
    for (const auto& request : proxy.requests())
        connected = connected || (request.method == "CONNECT" && request.target == "plain.test:443");
    EXPECT_TRUE(connected);
    EXPECT_FALSE(wasRequested("http://plain.test/"));

    EXPECT_TRUE(harness->loadURI(localPath));
    EXPECT_EQ(harness->evaluate("document.body.textContent"), "\"local\"");
}

} // namespace
} // namespace sorvanite
