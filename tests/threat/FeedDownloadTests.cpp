/*
 * Drives the engine's feed download against a loopback HTTP server with recorded or small made-up
 * feeds, so that no request needs the internet. Tests register routes, point the public feed base
 * URL at the server, fetch, and then compare the summary lines, the indicator counts and the
 * requests the server saw. Further tests send the feeds through a SOCKS proxy, an HTTP proxy and a
 * blocked path, and the last one measures memory.
 */
#include "ThreatTestData.h"
#include "WideObjectFeeds.h"
#include "base/Base64.h"
#include "base/NetworkPath.h"
#include "support/LoopbackHttpServer.h"
#include "support/MicrosocksProxy.h"
#include "support/PeakResidentSize.h"
#include "threat/SpywareIoCEngine.h"

#include <gtest/gtest.h>

#include <iostream>

namespace sorvanite {
namespace {

using test::LoopbackHttpServer;

// The paths are kept apart from the host, so one constant serves as a route on the loopback
// server, as part of a proxy target and as the tail of the default feed URL.
const std::string kPegasusPath = "/AmnestyTech/investigations/master/2021-07_nso/pegasus.stix2";
const std::string kPredatorPath = "/AmnestyTech/investigations/master/2023-10_predator_files/predator.stix2";
const std::string kWintegoPath = "/AmnestyTech/investigations/master/2023-03_google_tag_android_ios/indicators.stix2";

// The base URL replaces the host of the public feeds. The idle limit of one second lets a stalled
// response fail quickly instead of holding up the test.
FeedDownloadOptions loopbackOptions(const std::string& baseURL)
{
    FeedDownloadOptions options;
    options.publicFeedBaseURL = baseURL;
    options.idleTimeout = std::chrono::seconds(1);
    return options;
}

// Dereferences the parse result unchecked, so pass only texts that parse as URLs; "ftp:" and
// "file:" ones do, and it is the engine that turns them down.
std::vector<Url> urls(const std::vector<std::string>& texts)
{
    std::vector<Url> out;
    for (const auto& text : texts)
        out.push_back(*Url::parse(text));
    return out;
}

// The summary without the error text between "failed (" and the closing parenthesis.
std::string withoutErrorText(const std::string& line)
{
    auto open = line.find(": failed (");
    return open == std::string::npos ? line : line.substr(0, open) + ": failed (...)";
}

// The expected order is: skipped custom URLs first, then the three public feeds, then the
// remaining custom URLs in the order given.
TEST(FeedDownload, PublicFeedsThenCustomUrlsOneSummaryLineEach)
{
    LoopbackHttpServer server;
    std::string base = server.baseURL();
    server.route(kPegasusPath, {200, test::readText(test::stixFeed("pegasus.stix2")), {}});
    // A plain text list stands in for STIX here, which is why the summary of this feed says
    // "plaintext parsed".
    server.route(kPredatorPath, {200, test::readText(test::stixFeed("finfisher-domains.txt")), {}});
    // kWintegoPath has no route: 404.
    server.route("/custom.stix2", {200, test::readText(test::stixFeed("candiru.stix2")), {}});
    // The last field makes this response stall, so the transfer runs into the one-second idle
    // limit of loopbackOptions().
    server.route("/slow.stix2", {200, "", {}, true});
    server.route("/empty.stix2", {200, R"({"type":"bundle","objects":[]})", {}});
    server.route("/array.json", {200, R"([{"type":"bundle"}])", {}});
    server.route("/garbage.bin", {200, "\x01\x02 not a feed", {}});

    SpywareIoCEngine engine;
    // The list repeats the first public feed and "/empty.stix2", and writes one scheme in
    // capitals. The repeats must give neither a second request nor a summary line, and the capital
    // scheme must be accepted as http.
    auto result = engine.fetchAmnestyPublicFeeds(
        urls({"ftp://127.0.0.1/feed.txt", base + kPegasusPath, "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/custom.stix2",
              base + "/slow.stix2", base + "/empty.stix2", base + "/array.json", base + "/garbage.bin",
              "file:///etc/hosts", base + "/empty.stix2"}),
        false, "", 0, loopbackOptions(base));

    std::vector<std::string> summaries;
    for (const auto& line : result.summaries)
        summaries.push_back(withoutErrorText(line));
    EXPECT_EQ(summaries, (std::vector<std::string>{
                             "ftp://127.0.0.1/feed.txt: skipped (unsupported scheme)",
                             "file:///etc/hosts: skipped (unsupported scheme)",
                             "AmnestyTech Pegasus STIX2: +1522 indicators (1549 parsed)",
                             "AmnestyTech Predator (Intellexa) STIX2: +3 indicators (4 plaintext parsed)",
                             "AmnestyTech Wintego/Heliconia STIX2: HTTP 404",
                             "Custom STIX (127.0.0.1): +122 indicators (125 parsed)",
                             "Custom STIX (127.0.0.1): failed (...)",
                             "Custom STIX (127.0.0.1): +0 indicators (0 parsed)",
                             "Custom STIX (127.0.0.1): failed (...)",
                             "Custom STIX (127.0.0.1): failed (...)",
                         }));
    // Only indicators that were added count, not the parsed ones: 1522 + 3 + 122 = 1647, although
    // 1549 + 4 + 125 = 1678 were parsed.
    EXPECT_EQ(result.added, 1522 + 3 + 122);
    // 54 is what an engine holds before any download, so the total here is 1701.
    EXPECT_EQ(engine.indicatorCount(), 54 + 1522 + 3 + 122);

    // The failures carry the transfer's or the parser's own text.
    EXPECT_NE(result.summaries[6].find("too slow"), std::string::npos) << result.summaries[6];
    // Index 8 is the array: it is valid JSON, but its top level is not an object. Index 9 is not
    // JSON at all, hence the different error text.
    EXPECT_NE(result.summaries[8].find("expected an object"), std::string::npos) << result.summaries[8];
    EXPECT_NE(result.summaries[9].find("syntax error"), std::string::npos) << result.summaries[9];

    // Each listed URL is requested once, the duplicates and other schemes never.
    std::vector<std::string> targets;
    for (const auto& request : server.requests())
        targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{kPegasusPath, kPredatorPath, kWintegoPath, "/custom.stix2",
                                                 "/slow.stix2", "/empty.stix2", "/array.json", "/garbage.bin"}));
    // Requests for feeds must not carry cookies.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.header("Cookie"), "");

    // One missing public feed does not matter here: two of the three were loaded. The missing one
    // must not appear among the names below, and the custom feeds from the same host share a
    // single name.
    EXPECT_TRUE(engine.hasOfficialFeedLoaded());
    EXPECT_EQ(engine.loadedFeedNames(),
              (std::vector<std::string>{"AmnestyTech Pegasus STIX2", "AmnestyTech Predator (Intellexa) STIX2",
                                        "Custom STIX (127.0.0.1)", "Sorvanite Curated Sample + EICAR"}));
    EXPECT_TRUE(engine.checkURL(*Url::parse("https://cdn.weather4free.com/")));
    // The plain text list names no campaign for this host that the test expects; the feed's own
    // name is reported instead.
    EXPECT_EQ(engine.checkDomainOrHost("flash.browserupdate.download")->campaign(), "AmnestyTech Predator (Intellexa) STIX2");
}

// With a single slash after the scheme the URL has no host, so the label cannot be "Custom STIX
// (host)" and falls back to the file name.
TEST(FeedDownload, ACustomUrlWithoutHostIsNamedAfterItsLastPathComponent)
{
    LoopbackHttpServer server;
    SpywareIoCEngine engine;
    auto result = engine.fetchAmnestyPublicFeeds(urls({"https:/feeds/extra.stix2"}), false, "", 0,
                                                 loopbackOptions(server.baseURL()));
    // Three lines for the public feeds, which have no route on this server, and then the custom
    // one at index 3.
    ASSERT_EQ(result.summaries.size(), 4u);
    EXPECT_EQ(withoutErrorText(result.summaries[3]), "extra.stix2: failed (...)");
    EXPECT_EQ(result.added, 0);
}

TEST(FeedDownload, TorRoutesEveryFeedThroughTheProxyByName)
{
    test::MicrosocksProxy proxy;
    LoopbackHttpServer server;
    // The name "localhost" is used instead of the address so that the proxy's log can show which
    // of the two it was given.
    std::string named = "http://localhost:" + std::to_string(server.port());
    server.route(kPegasusPath, {200, test::readText(test::stixFeed("kingspawn.stix2")), {}});
    server.route(kPredatorPath, {200, test::readText(test::stixFeed("cytrox.stix2")), {}});
    server.route(kWintegoPath, {200, test::readText(test::stixFeed("operation_triangulation.stix2")), {}});

    SpywareIoCEngine engine;
    // The blank and the line break around the proxy host must be trimmed, or the proxy could not
    // be reached.
    auto result = engine.fetchAmnestyPublicFeeds({}, true, " 127.0.0.1\n", proxy.port(), loopbackOptions(named));
    EXPECT_EQ(result.summaries, (std::vector<std::string>{
                                    "AmnestyTech Pegasus STIX2: +165 indicators (167 parsed)",
                                    "AmnestyTech Predator (Intellexa) STIX2: +334 indicators (342 parsed)",
                                    "AmnestyTech Wintego/Heliconia STIX2: +109 indicators (112 parsed)",
                                }));
    EXPECT_EQ(server.requests().size(), 3u);
    // The proxy was handed the host name, not an address resolved here.
    std::string log = proxy.log();
    std::string needle = "connected to localhost:" + std::to_string(server.port());
    // Counts the matches in the log, starting each search one character past the last hit. Three
    // feeds must give three connections through the proxy.
    std::size_t seen = 0;
    for (auto at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
        ++seen;
    EXPECT_EQ(seen, 3u) << log;
}

TEST(FeedDownload, TorWithoutHostUsesLoopbackPortOneAndNeverFallsBackToADirectConnection)
{
    LoopbackHttpServer server;
    SpywareIoCEngine engine;
    auto result = engine.fetchAmnestyPublicFeeds(urls({server.baseURL() + "/custom.stix2"}), true, "  ", 0,
                                                 loopbackOptions(server.baseURL()));
    ASSERT_EQ(result.summaries.size(), 4u);
    for (const auto& line : result.summaries) {
        EXPECT_NE(line.find(": failed ("), std::string::npos) << line;
        // The blank after the 1 matters: without it, port 10 or 1080 would match as well.
        EXPECT_NE(line.find("127.0.0.1 port 1 "), std::string::npos) << line;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(engine.indicatorCount(), 54);
    EXPECT_FALSE(engine.hasOfficialFeedLoaded());
}

// Ties the path constants above to the engine's own list. If a default URL changes, this fails
// along with the tests whose routes use the old path.
TEST(FeedDownload, TheDefaultFeedsLiveOnTheRawFileHost)
{
    const auto& feeds = SpywareIoCEngine::amnestyPublicFeeds();
    ASSERT_EQ(feeds.size(), 3u);
    EXPECT_EQ(feeds[0].name, "AmnestyTech Pegasus STIX2");
    EXPECT_EQ(feeds[0].url, "https://raw.githubusercontent.com" + kPegasusPath);
    EXPECT_EQ(feeds[1].name, "AmnestyTech Predator (Intellexa) STIX2");
    EXPECT_EQ(feeds[1].url, "https://raw.githubusercontent.com" + kPredatorPath);
    EXPECT_EQ(feeds[2].name, "AmnestyTech Wintego/Heliconia STIX2");
    EXPECT_EQ(feeds[2].url, "https://raw.githubusercontent.com" + kWintegoPath);
}

// The size comes from the view, so no terminating zero becomes part of the secret.
SecureBytes secret(std::string_view text)
{
    return SecureBytes(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The loopback server plays the HTTP proxy: a plain-http feed reaches it as an absolute-form
// request with the proxy's Basic credential, and the name in it is never resolved here.
TEST(FeedDownload, AnHttpProxyPathCarriesEveryFeedThroughTheProxy)
{
    LoopbackHttpServer proxy;
    // The ".invalid" domain is reserved and never resolves, so the feeds can arrive only if the
    // proxy receives the name. The routes below are therefore whole URLs instead of paths.
    const std::string base = "http://feeds.invalid:8080";
    proxy.route(base + kPegasusPath, {200, test::readText(test::stixFeed("kingspawn.stix2")), {}});
    proxy.route(base + kPredatorPath, {200, test::readText(test::stixFeed("cytrox.stix2")), {}});
    proxy.route(base + kWintegoPath, {503, "busy", {}});

    FeedDownloadOptions options;
    options.publicFeedBaseURL = base;
    options.idleTimeout = std::chrono::seconds(30);
    SpywareIoCEngine engine;
    // The password contains '/', '+' and '=', characters that URL escaping would alter, so a
    // changed credential shows up in the header check below.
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
        EXPECT_TRUE(request.target.starts_with(base + "/AmnestyTech/")) << request.target;
        EXPECT_EQ(request.header("Proxy-Authorization"),
                  "Basic " + Base64::encode(ByteView(reinterpret_cast<const std::uint8_t*>(credential.data()),
                                                     credential.size())));
    }
    // The path was passed to the fetch and must still hold all nine bytes of "s3cr/t+=="
    // afterwards.
    ASSERT_NE(path.proxyPassword(), nullptr);
    EXPECT_EQ(path.proxyPassword()->size(), 9u) << "the caller's path keeps its password";
}

TEST(FeedDownload, ABlockedPathSendsNothingAndSaysWhy)
{
    LoopbackHttpServer server;
    // This route would answer if the block were ignored, so the empty request list below shows
    // that nothing was sent.
    server.route(kPegasusPath, {200, test::readText(test::stixFeed("kingspawn.stix2")), {}});
    FeedDownloadOptions options;
    options.publicFeedBaseURL = server.baseURL();
    SpywareIoCEngine engine;
    auto before = engine.indicatorCount();
    auto result = engine.fetchAmnestyPublicFeeds(std::vector<Url>{*Url::parse(server.baseURL() + "/custom.stix2")},
                                                 NetworkPath::blocked(), options);
    EXPECT_EQ(result.added, 0);
    // One line stands for the whole fetch, instead of one for each feed.
    EXPECT_EQ(result.summaries, std::vector<std::string>{std::string(SpywareIoCEngine::feedsBlockedSummary)});
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(engine.indicatorCount(), before);
}

// A 126 KB feed of one object with 3,000 values and a 100 KB description once raised the peak by
// 588 MiB on its way through the download into the store. A hundredth of it goes first, so that
// the client's and the server's first use is not counted. The store keeps a record and an index
// node of some hundreds of bytes for each indicator, against the ten bytes a value as short as
// "d0.io" takes in the text: what it keeps grows with the text, at a larger multiple than the
// reading alone for such short values.
TEST(FeedDownload, AFeedObjectWithManyValuesCostsLittleBeyondItsTextOnItsWayIntoTheStore)
{
    const auto& feed = test::wideObjectFeeds()[1];
    LoopbackHttpServer server;
    std::string base = server.baseURL();
    // With 3,000 values the small feed has 30. They are also the first part of the wide feed's
    // values, which matters for the count below.
    std::string small = feed.withValues(feed.values / 100).text();
    std::string text = feed.text();
    server.route("/small.stix2", {200, small, {}});
    server.route("/wide.stix2", {200, text, {}});

    SpywareIoCEngine engine;
    auto first = engine.fetchAmnestyPublicFeeds(urls({base + "/small.stix2"}), false, "", 0, loopbackOptions(base));
    ASSERT_EQ(first.added, std::int64_t(feed.values / 100));

    // Taken after the small fetch; the difference then shows only how far the wide feed lifts the
    // peak above that.
    std::size_t before = test::peakResidentBytes();
    auto result = engine.fetchAmnestyPublicFeeds(urls({base + "/wide.stix2"}), false, "", 0, loopbackOptions(base));
    std::size_t rise = test::peakResidentBytes() - before;
    // The public feeds have no route here (404); the wide one is the last line.
    ASSERT_FALSE(result.summaries.empty());
    // The engine already holds 30 of the 3,000 values from the small feed, so 2,970 are new. A
    // fresh engine would give another number.
    EXPECT_EQ(result.summaries.back(), "Custom STIX (127.0.0.1): +2970 indicators (3000 parsed)");
    // Values are numbered from 0, so this is the last of the 3,000; finding it with the full
    // description shows that nothing was cut off on the way.
    auto match = engine.checkDomainOrHost("d2999.io");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->details().size(), feed.longTextBytes);
    // The text's own size is added to the rise because the text was in memory before the
    // measurement began.
    EXPECT_LT(rise + text.size(), 4 * test::kReadingPeakTimesText * text.size()) << rise << " bytes for " << text.size();
    std::cout << "Downloading " << text.size() / 1024 << " KiB raised the peak by " << rise / 1024 << " KiB\n";
}

} // namespace
} // namespace sorvanite
