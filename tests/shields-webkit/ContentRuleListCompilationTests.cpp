/*
 * Hands rule lists to WebKit's own compiler and checks the success and error results that come
 * back. Compilation is asynchronous, so each test starts it with a callback that writes into a
 * shared record, runs the main loop until the record shows a call, and only then inspects it.
 * Nothing is loaded into the web view here; it exists for its GTK setup.
 */
#include "WebViewHarness.h"
#include "shields/TrackerBlocker.h"
#include "support/TemporaryDirectory.h"
#include "webkit/WebKitContentRuleList.h"
#include "webkit/WebKitContentRuleListCompiler.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::runMainLoopUntil;

// Counting the calls, beyond keeping the last result, lets a test notice a completion that runs
// twice. The result stays empty until the first one arrives.
struct Outcome {
    int calls = 0;
    std::optional<TrackerBlocker::RuleListResult> result;
};

// The callback holds its own share of the record, so a late completion still has somewhere to
// write after the test's pointer is gone.
TrackerBlocker::RuleListCompletion recordInto(std::shared_ptr<Outcome> outcome)
{
    return [outcome](TrackerBlocker::RuleListResult result) {
        ++outcome->calls;
        outcome->result = std::move(result);
    };
}

class WebKitRuleListCompilation : public ::testing::Test {
protected:
    // A web view first, so GTK is set up as in the app.
    test::WebViewHarness harness;
    // A fixture object is made for each test, so no compiled list carries over from one test to
    // the next.
    test::TemporaryDirectory storeFolder;
};

TEST_F(WebKitRuleListCompilation, WebKitAcceptsBothListsAsWeWriteThem)
{
    WebKitContentRuleListCompiler compiler(storeFolder.path());
    auto tracker = std::make_shared<Outcome>();
    auto https = std::make_shared<Outcome>();
    // The malformed third entry must not make the whole list fail to compile.
    TrackerBlocker::compileTrackerRuleList({"custom-one.example", "*.Custom-Two.example", "not valid"}, compiler,
                                           recordInto(tracker));
    TrackerBlocker::compileHTTPSUpgradeRuleList(compiler, recordInto(https));
    // Both compilations are started before either is waited for, so one compiler has to keep their
    // completions apart.
    ASSERT_TRUE(runMainLoopUntil([&] { return tracker->calls > 0 && https->calls > 0; }));

    for (const auto& [outcome, identifier] :
         {std::pair{tracker, TrackerBlocker::ruleListIdentifier}, std::pair{https, TrackerBlocker::httpsUpgradeIdentifier}}) {
        EXPECT_EQ(outcome->calls, 1);
        ASSERT_TRUE(outcome->result->has_value()) << outcome->result->error().what();
        // The dereferences peel off the optional and then the expected, leaving the shared pointer
        // to the list.
        EXPECT_EQ((**outcome->result)->identifier(), identifier);
        auto* list = dynamic_cast<const WebKitContentRuleList*>(outcome->result->value().get());
        ASSERT_NE(list, nullptr);
        EXPECT_NE(list->filter(), nullptr);
    }
}

TEST_F(WebKitRuleListCompilation, AThousandCustomDomainsCompile)
{
    // Builds tracker-0.example to tracker-999.example, all distinct, so that removing duplicates
    // cannot shrink the input.
    std::vector<std::string> domains;
    for (int i = 0; i < 1000; ++i)
        domains.push_back("tracker-" + std::to_string(i) + ".example");
    WebKitContentRuleListCompiler compiler(storeFolder.path());
    auto outcome = std::make_shared<Outcome>();
    TrackerBlocker::compileTrackerRuleList(domains, compiler, recordInto(outcome));
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome->calls > 0; }));
    ASSERT_TRUE(outcome->result->has_value()) << outcome->result->error().what();
}

TEST_F(WebKitRuleListCompilation, WebKitsErrorComesBackOnceAndTheCompilerMayGoFirst)
{
    auto outcome = std::make_shared<Outcome>();
    {
        WebKitContentRuleListCompiler compiler(storeFolder.path());
        // The source is well-formed JSON, but its trigger lacks the url-filter that WebKit
        // requires, so the rejection comes from the rule check and not from the JSON parser.
        compiler.compile("com.sorvanite.test-broken", R"([{"trigger":{},"action":{"type":"block"}}])",
                         [outcome](ContentRuleListCompilation compilation) {
                             ++outcome->calls;
                             // Only an error is stored. An unexpected success would leave the
                             // result empty and fail the ASSERT below.
                             if (compilation.error)
                                 outcome->result = std::unexpected(std::move(*compilation.error));
                         });
    }
    // The compiler has been destroyed by now, so the completion must arrive without it.
    ASSERT_TRUE(runMainLoopUntil([&] { return outcome->calls > 0; }));
    // Let anything else that was queued run before counting.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(outcome->calls, 1);
    ASSERT_TRUE(outcome->result && !outcome->result->has_value());
    EXPECT_EQ(outcome->result->error().domain(), "WebKitUserContentFilterError");
    EXPECT_EQ(outcome->result->error().code(), WEBKIT_USER_CONTENT_FILTER_ERROR_INVALID_SOURCE);
    EXPECT_FALSE(std::string(outcome->result->error().what()).empty());
}

} // namespace
} // namespace sorvanite
