/*
 * Checks how the engine's feed download obeys the network path it is given. One test lets the
 * loopback server act as an HTTP proxy and inspects the targets and credentials it received; the
 * other passes a blocked path and expects no request and no new indicators. Both read the outcome
 * from the summary lines and the server's record of requests.
 */
#include "ThreatTestData.h"
#include "base/Base64.h"
#include "base/NetworkPath.h"
#include "support/LoopbackHttpServer.h"
#include "threat/SpywareIoCEngine.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::LoopbackHttpServer;

const std::string kPegasusPath = "/AmnestyTech/investigations/master/2021-07_nso/pegasus.stix2";
const std::string kPredatorPath = "/AmnestyTech/investigations/master/2023-10_predator_files/predator.stix2";
const std::string kWintegoPath = "/AmnestyTech/investigations/master/2023-03_google_tag_android_ios/indicators.stix2";

// Takes the length from the view, so "s3cr/t+==" gives nine bytes without a terminating zero.
SecureBytes secret(std::string_view text)
{
    return SecureBytes(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The loopback server plays the HTTP proxy: a plain-http feed reaches it as an absolute-form
// request with the proxy's Basic credential, and the name in it is never resolved here.
TEST(FeedNetworkPath, AnHttpProxyPathCarriesEveryFeedThroughTheProxy)
{
    LoopbackHttpServer proxy;
    // A reserved domain that never resolves: a direct connection would fail, so success means the
    // proxy was given the name.
    const std::string base = "http://feeds.invalid:8080";
    proxy.route(base + kPegasusPath, {200, test::readText(test::stixFeed("kingspawn.stix2")), {}});
    proxy.route(base + kPredatorPath, {200, test::readText(test::stixFeed("cytrox.stix2")), {}});
    // An error status from one feed must appear in its own line and leave the two others loaded.
    proxy.route(base + kWintegoPath, {503, "busy", {}});

    FeedDownloadOptions options;
    options.publicFeedBaseURL = base;
    options.idleTimeout = std::chrono::seconds(30);
    SpywareIoCEngine engine;
    auto path = NetworkPath::httpProxy("127.0.0.1", proxy.port(), "sorvanite", secret("s3cr/t+=="));
    auto result = engine.fetchAmnestyPublicFeeds({}, path, options);
    EXPECT_EQ(result.summaries, (std::vector<std::string>{
                                    "AmnestyTech Pegasus STIX2: +165 indicators (167 parsed)",
                                    "AmnestyTech Predator (Intellexa) STIX2: +334 indicators (342 parsed)",
                                    "AmnestyTech Wintego/Heliconia STIX2: HTTP 503",
                                }));
    auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string credential = "sorvanite:s3cr/t+==";
    for (const auto& request : requests) {
        // A request sent straight to a server would have a target starting with "/"; the full URL
        // is the form meant for a proxy.
        EXPECT_TRUE(request.target.starts_with(base + "/AmnestyTech/")) << request.target;
        EXPECT_EQ(request.header("Proxy-Authorization"),
                  "Basic " + Base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(credential.data()),
                                                     credential.size())));
    }
    // Using the path for a fetch must not empty the password held by the caller.
    ASSERT_NE(path.proxyPassword(), nullptr);
    EXPECT_EQ(path.proxyPassword()->size(), 9u) << "the caller's path keeps its password";
}

TEST(FeedNetworkPath, ABlockedPathSendsNothingAndSaysWhy)
{
    LoopbackHttpServer server;
    // Served on purpose: a request that slipped past the block would succeed and change the count.
    server.route(kPegasusPath, {200, test::readText(test::stixFeed("kingspawn.stix2")), {}});
    FeedDownloadOptions options;
    options.publicFeedBaseURL = server.baseURL();
    SpywareIoCEngine engine;
    // Compared with the count afterwards instead of a fixed number, so a change to the built-in
    // indicators does not break this test.
    auto before = engine.indicatorCount();
    auto result = engine.fetchAmnestyPublicFeeds(std::vector<Url>{*Url::parse(server.baseURL() + "/custom.stix2")},
                                                 NetworkPath::blocked(), options);
    EXPECT_EQ(result.added, 0);
    EXPECT_EQ(result.summaries, std::vector<std::string>{std::string(SpywareIoCEngine::feedsBlockedSummary)});
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(engine.indicatorCount(), before);
}

} // namespace
} // namespace sorvanite
