#include "base/HttpClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/MicrosocksProxy.h"
#include "support/ScriptedTcpServer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using test::LoopbackHttpServer;

HttpRequest get(const std::string& url)
{
    HttpRequest request;
    request.url = url;
    request.idleTimeout = std::chrono::seconds(5);
    request.connectTimeout = std::chrono::seconds(5);
    return request;
}

TEST(HttpClient, GetReturnsStatusHeadersAndBodyAndSendsNoCookie)
{
    LoopbackHttpServer server;
    server.route("/feed", {200, "hello", {{"X-Feed", "one"}, {"Set-Cookie", "session=1"}}});
    auto request = get(server.baseURL() + "/feed?x=1");
    request.headers = {{"Accept", "application/json"}};

    auto first = HttpClient::send(request);
    auto second = HttpClient::send(request);
    ASSERT_TRUE(first) << first.error().what();
    ASSERT_TRUE(second) << second.error().what();
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "hello");
    EXPECT_EQ(first->header("x-feed"), "one");
    EXPECT_EQ(first->effectiveURL, server.baseURL() + "/feed?x=1");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& seen : requests) {
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.target, "/feed?x=1");
        EXPECT_EQ(seen.header("Accept"), "application/json");
        EXPECT_EQ(seen.header("Cookie"), "") << "the cookie of the first answer must not come back";
    }
}

TEST(HttpClient, SendsMethodAndBody)
{
    LoopbackHttpServer server;
    server.route("/api", {201, "created", {}});
    auto request = get(server.baseURL() + "/api");
    request.method = "POST";
    request.body = R"({"q":"x"})";
    request.headers = {{"Content-Type", "application/json"}};
    auto response = HttpClient::send(request);
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->status, 201);
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, R"({"q":"x"})");
    EXPECT_EQ(seen.header("Expect"), "");

    request.method = "PUT";
    ASSERT_TRUE(HttpClient::send(request));
    EXPECT_EQ(server.requests().at(1).method, "PUT");
    EXPECT_EQ(server.requests().at(1).body, R"({"q":"x"})");
}

TEST(HttpClient, AnErrorStatusIsAResponse)
{
    LoopbackHttpServer server;
    auto response = HttpClient::send(get(server.baseURL() + "/missing"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
}

TEST(HttpClient, FollowsRedirectsWithinHttpOnly)
{
    LoopbackHttpServer server;
    server.route("/old", {301, "", {{"Location", "/new"}}});
    server.route("/new", {200, "moved here", {}});
    server.route("/to-ftp", {302, "", {{"Location", "ftp://127.0.0.1/feed"}}});
    server.route("/to-file", {302, "", {{"Location", "file:///etc/passwd"}}});

    auto response = HttpClient::send(get(server.baseURL() + "/old"));
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->body, "moved here");
    EXPECT_EQ(response->effectiveURL, server.baseURL() + "/new");

    for (const char* path : {"/to-ftp", "/to-file"}) {
        auto refused = HttpClient::send(get(server.baseURL() + path));
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().kind(), HttpError::Kind::network);
        EXPECT_NE(std::string(refused.error().what()).find("Protocol"), std::string::npos) << refused.error().what();
    }
}

TEST(HttpClient, CapsTheBody)
{
    LoopbackHttpServer server;
    server.route("/big", {200, std::string(4096, 'x'), {}});
    auto request = get(server.baseURL() + "/big");
    request.maximumBodyBytes = 4096;
    ASSERT_TRUE(HttpClient::send(request));
    request.maximumBodyBytes = 4095;
    auto response = HttpClient::send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), HttpError::Kind::bodyTooLarge);
    EXPECT_STREQ(response.error().what(), "The response body is larger than 4095 bytes");
}

TEST(HttpClient, GivesUpOnASilentServerAfterTheIdleTimeout)
{
    LoopbackHttpServer server;
    server.route("/slow", {200, "", {}, true});
    auto request = get(server.baseURL() + "/slow");
    request.idleTimeout = std::chrono::seconds(1);
    auto response = HttpClient::send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), HttpError::Kind::timedOut);
    EXPECT_NE(std::string(response.error().what()).find("too slow"), std::string::npos) << response.error().what();
}

// The body trickles in, a byte at a time, so the idle timeout never ends the exchange; the total
// limit does.
TEST(HttpClient, GivesUpOnATricklingServerAfterTheTotalTimeout)
{
    test::ScriptedTcpServer server([](test::ScriptedTcpServer::Connection& connection) {
        if (!connection.readRequestHead())
            return;
        connection.write(asBytes("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"));
        connection.writeSlowly(asBytes(std::string(100000, 'x')), std::chrono::milliseconds(100));
    });
    auto request = get("http://127.0.0.1:" + std::to_string(server.port()) + "/drip");
    request.idleTimeout = std::chrono::seconds(60);
    request.totalTimeout = std::chrono::milliseconds(1500);
    auto response = HttpClient::send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), HttpError::Kind::timedOut);
    EXPECT_NE(std::string(response.error().what()).find("timed out after"), std::string::npos) << response.error().what();
}

// Without a total limit a body that trickles in steadily arrives whole, however long it takes;
// the idle limit (shorter than the whole trickle, longer than each pause) never ends it.
TEST(HttpClient, WithoutATotalLimitASteadyTrickleArrivesWhole)
{
    std::string body(25, 'x');
    test::ScriptedTcpServer server([&body](test::ScriptedTcpServer::Connection& connection) {
        if (!connection.readRequestHead())
            return;
        connection.write(asBytes("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
        connection.writeSlowly(asBytes(body), std::chrono::milliseconds(100));
    });
    auto request = get("http://127.0.0.1:" + std::to_string(server.port()) + "/drip");
    request.idleTimeout = std::chrono::seconds(2);
    request.totalTimeout = std::nullopt;
    auto response = HttpClient::send(request);
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->body, body);
}

TEST(HttpClient, ReportsCurlsTextWhenNothingListens)
{
    auto response = HttpClient::send(get("http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), HttpError::Kind::network);
    EXPECT_NE(std::string(response.error().what()).find("127.0.0.1"), std::string::npos) << response.error().what();
}

// Sets environment variables for one scope and restores them afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values)
    {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(HttpClient, EnvironmentProxiesNeverReroute)
{
    LoopbackHttpServer server;
    server.route("/direct", {200, "direct", {}});
    std::string deadProxy = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
    ScopedEnvironment environment({{"http_proxy", deadProxy}, {"HTTPS_PROXY", deadProxy}, {"ALL_PROXY", deadProxy},
                                   {"all_proxy", deadProxy}, {"NO_PROXY", ""}, {"no_proxy", ""}});
    auto response = HttpClient::send(get(server.baseURL() + "/direct"));
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->body, "direct");
}

TEST(HttpClient, SocksWithRemoteResolutionHandsTheNameToTheProxy)
{
    test::MicrosocksProxy proxy;
    LoopbackHttpServer server;
    server.route("/via", {200, "through the proxy", {}});
    auto request = get("http://localhost:" + std::to_string(server.port()) + "/via");
    request.proxy = "socks5h://127.0.0.1:" + std::to_string(proxy.port());
    ScopedEnvironment environment({{"NO_PROXY", "localhost,127.0.0.1"}, {"no_proxy", "*"}});
    auto response = HttpClient::send(request);
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->body, "through the proxy");
    EXPECT_NE(proxy.log().find("connected to localhost:" + std::to_string(server.port())), std::string::npos)
        << proxy.log();
}

TEST(HttpClient, RefusesRequestsItMustNotSend)
{
    LoopbackHttpServer server;
    auto refuse = [](HttpRequest request) {
        auto response = HttpClient::send(request);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind(), HttpError::Kind::invalidRequest);
    };
    refuse(get("ftp://127.0.0.1/feed"));
    refuse(get("file:///etc/hostname"));
    refuse(get("http:///no-host"));
    refuse(get("not a url"));
    auto badHeader = get(server.baseURL() + "/");
    badHeader.headers = {{"X-Injected", "a\r\nHost: elsewhere"}};
    refuse(badHeader);
    auto badName = get(server.baseURL() + "/");
    badName.headers = {{"Bad Name", "x"}};
    refuse(badName);
    auto badMethod = get(server.baseURL() + "/");
    badMethod.method = "GET /other";
    refuse(badMethod);
    auto noTimeout = get(server.baseURL() + "/");
    noTimeout.idleTimeout = std::chrono::seconds(0);
    refuse(noTimeout);
    auto negativeTotal = get(server.baseURL() + "/");
    negativeTotal.totalTimeout = std::chrono::milliseconds(-1);
    refuse(negativeTotal);
    EXPECT_TRUE(server.requests().empty());
}

ByteView bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A name that no resolver knows reaches the loopback server through connect-to, with the name
// kept in the Host header.
TEST(HttpClient, ConnectToSendsANameToAnotherAddress)
{
    LoopbackHttpServer server;
    server.route("/pinned", {200, "pinned", {}});
    std::string port = std::to_string(server.port());
    auto request = get("http://service.invalid:" + port + "/pinned");
    request.connectTo = {"service.invalid:" + port + ":127.0.0.1:" + port};
    request.loopbackOnly = true;
    auto response = HttpClient::send(request);
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->body, "pinned");
    EXPECT_EQ(server.requests().at(0).header("Host"), "service.invalid:" + port);
}

// The guard refuses before a socket exists, so nothing is sent to the documentation address.
TEST(HttpClient, TheLoopbackGuardRefusesEveryOtherAddress)
{
    struct Case {
        std::string url;
        std::vector<std::string> connectTo;
        std::string refused;
    };
    std::vector<Case> cases = {
        {"http://192.0.2.1:80/", {}, "192.0.2.1"},
        {"http://[2001:db8::1]:80/", {}, "2001:db8::1"},
        {"http://loopback.invalid:80/", {"loopback.invalid:80:192.0.2.7:80"}, "192.0.2.7"},
    };
    for (const auto& c : cases) {
        auto request = get(c.url);
        request.connectTo = c.connectTo;
        request.loopbackOnly = true;
        auto response = HttpClient::send(request);
        ASSERT_FALSE(response) << c.url;
        EXPECT_EQ(response.error().kind(), HttpError::Kind::refusedAddress) << c.url;
        EXPECT_NE(std::string(response.error().what()).find(c.refused), std::string::npos) << response.error().what();
    }
}

TEST(HttpClient, TheLoopbackGuardAlsoWatchesTheProxy)
{
    auto request = get("http://127.0.0.1:9/");
    request.proxy = "socks5h://192.0.2.9:1080";
    request.loopbackOnly = true;
    auto response = HttpClient::send(request);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), HttpError::Kind::refusedAddress);
}

TEST(HttpClient, AnUnfollowedRedirectIsTheResponseWithItsResolvedTarget)
{
    LoopbackHttpServer server;
    server.route("/from", {302, "moving", {{"Location", "../to?x=1"}}});
    server.route("/to", {200, "arrived", {}});
    auto request = get(server.baseURL() + "/from");
    request.followRedirects = false;
    auto response = HttpClient::send(request);
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->redirectURL, server.baseURL() + "/to?x=1");
    EXPECT_EQ(server.requests().size(), 1u);

    request.url = server.baseURL() + "/to";
    response = HttpClient::send(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->redirectURL, "");
}

TEST(HttpClient, BodySinkReceivesTheBodyUnderTheSameLimit)
{
    LoopbackHttpServer server;
    server.route("/file", {200, std::string(100000, 'z'), {}});
    std::string stored;
    auto request = get(server.baseURL() + "/file");
    request.bodySink = [&stored](std::string_view chunk) {
        stored.append(chunk);
        return true;
    };
    auto response = HttpClient::send(request);
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(stored, std::string(100000, 'z'));
    EXPECT_TRUE(response->body.empty());

    request.maximumBodyBytes = 99999;
    EXPECT_EQ(HttpClient::send(request).error().kind(), HttpError::Kind::bodyTooLarge);

    request.maximumBodyBytes = HttpRequest::defaultMaximumBodyBytes;
    request.bodySink = [](std::string_view) { return false; };
    auto refused = HttpClient::send(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), HttpError::Kind::bodyNotStored);
}

TEST(HttpClient, BearerTokenAndProxyCredentials)
{
    LoopbackHttpServer server;
    server.route("/api", {200, "ok", {}});
    server.route("http://origin.invalid/through", {200, "proxied", {}});

    auto request = get(server.baseURL() + "/api");
    request.bearerToken = bytesOf("tok-123");
    ASSERT_TRUE(HttpClient::send(request));
    EXPECT_EQ(server.requests().at(0).header("Authorization"), "Bearer tok-123");

    // The loopback server plays an HTTP proxy: it sees the absolute target and the credential.
    auto proxied = get("http://origin.invalid/through");
    proxied.proxy = server.baseURL();
    proxied.proxyUserName = "sorvanite";
    proxied.proxyPassword = "s3cret";
    auto response = HttpClient::send(proxied);
    ASSERT_TRUE(response) << response.error().what();
    EXPECT_EQ(response->body, "proxied");
    EXPECT_EQ(server.requests().at(1).header("Proxy-Authorization"), "Basic c29ydmFuaXRlOnMzY3JldA==");
    EXPECT_EQ(server.requests().at(1).header("Authorization"), "");

    auto injected = get(server.baseURL() + "/api");
    injected.bearerToken = bytesOf("a\r\nX-Evil: 1");
    auto refused = HttpClient::send(injected);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), HttpError::Kind::invalidRequest);
    EXPECT_EQ(server.requests().size(), 2u);
}

} // namespace
} // namespace sorvanite
