// The browser as its user starts it: the real executable, in a process of its own, on the test's
// display and temporary home. Its start-up report (written to standard output here) says when the
// start page was drawn and when an address given on the command line committed; it then quits.
#include "support/LoopbackHttpServer.h"
#include "support/PeerProcess.h"
#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

using namespace sorvanite::test;
using namespace std::chrono_literals;

namespace {

// A limit for a hung browser only; a healthy one reports in a few seconds.
constexpr auto kStartupLimit = 120s;

} // namespace

TEST(AppProcessTest, OpensOnTheStartPageAndDrawsIt)
{
    ScopedEnvironmentVariable report("SORVANITE_STARTUP_REPORT_FD", "1");
    PeerProcess browser(SORVANITE_APP_EXECUTABLE, {});
    auto output = browser.waitForOutput("painted\n", kStartupLimit);
    ASSERT_TRUE(output) << browser.output();
}

TEST(AppProcessTest, LoadsTheAddressGivenOnTheCommandLine)
{
    LoopbackHttpServer server;
    server.route("/hello.html", {200, "<!doctype html><title>Hello</title><p>hello", {{"Content-Type", "text/html"}}});
    ScopedEnvironmentVariable report("SORVANITE_STARTUP_REPORT_FD", "1");
    PeerProcess browser(SORVANITE_APP_EXECUTABLE, {server.baseURL() + "/hello.html"});
    auto output = browser.waitForOutput("committed\n", kStartupLimit);
    ASSERT_TRUE(output) << browser.output();
    auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().target, "/hello.html");
}
