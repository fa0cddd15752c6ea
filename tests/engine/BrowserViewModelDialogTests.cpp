#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    JSDialogRequest request = *engine->jsDialog.get();
    EXPECT_EQ(request.kind, JSDialogRequest::Kind::confirm);
    EXPECT_EQ(request.message, "Proceed?");
    ASSERT_TRUE(request.resolveBool);

    request.resolveBool(true);
    EXPECT_FALSE(engine->jsDialog.get().has_value());
    EXPECT_FALSE(engine->answerPageDialog(request.id, PageDialogAnswer::cancelled()));
    auto answered = [&] {
        auto requests = server.requests();
        return std::ranges::any_of(requests, [](const auto& r) { return r.target == "/answer?true"; });
    };
    EXPECT_TRUE(runUntil(answered));
}
