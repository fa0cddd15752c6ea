#include "FakeDeviceLanguageModel.h"
#include "ModelServerReplies.h"
#include "assistant/AssistantTransport.h"
#include "assistant/GeminiAssistantClient.h"
#include "assistant/OnDeviceAIEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/MicrosocksProxy.h"
#include "support/RecordingSocks5Relay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanite {
namespace {

using Availability = DeviceLanguageModel::Availability;
using test::FakeDeviceLanguageModel;
using test::LoopbackHttpServer;
using Json = nlohmann::json;
using test::chatAnswer;
using test::ollamaTags;
using test::openAIModels;

using test::jsonReply;

std::size_t requestCount(const LoopbackHttpServer& server, std::string_view target)
{
    return test::requestsFor(server, target).size();
}

GeminiChatMessage turn(GeminiChatRole role, std::string text)
{
    return {Uuid::random(), role, std::move(text), std::nullopt, std::nullopt, std::nullopt, std::chrono::system_clock::now()};
}

class OnDeviceEngine : public testing::Test {
protected:
    std::shared_ptr<FakeDeviceLanguageModel> model =
        std::make_shared<FakeDeviceLanguageModel>(Availability::deviceNotEligible);
    OnDeviceAIEnvironment environment{model, {}, {}};

    void useModel(std::shared_ptr<FakeDeviceLanguageModel> replacement)
    {
        model = std::move(replacement);
        environment.deviceModel = model;
    }

    // A built-in row on a test server's port.
    void addPort(const LoopbackHttpServer& server, std::string label, bool ollama)
    {
        environment.localServers.push_back({server.port(), std::move(label), ollama});
    }

    OnDeviceAIEngine::GeneratedResponse generate(std::string_view prompt, std::vector<GeminiContextAttachment> attachments = {},
                                                 std::vector<GeminiChatMessage> history = {}, bool offline = false,
                                                 const TorRouting& tor = {})
    {
        return OnDeviceAIEngine::generateResponse(prompt, attachments, history, offline, tor, environment);
    }

    std::optional<DetectedLocalLLMServer> detect(std::optional<std::string_view> endpoint, const TorRouting& tor = {})
    {
        return OnDeviceAIEngine::detectLocalOpenSourceServer(endpoint, tor, environment);
    }
};

TEST_F(OnDeviceEngine, TheOfflineAnalystByNameAsksNothingElse)
{
    useModel(std::make_shared<FakeDeviceLanguageModel>(Availability::available));
    LoopbackHttpServer server;
    server.route("/api/tags", ollamaTags({"llama3"}));
    server.route("/v1/chat/completions", chatAnswer("local"));
    addPort(server, "Ollama (:11434)", true);
    auto response = generate("what is pegasus", {}, {}, true);
    EXPECT_EQ(response.backendLabel, "Offline Security Analyst");
    EXPECT_EQ(response.reply, OnDeviceAIEngine::deterministicSecurityAnalysis("what is pegasus", {}, *model));
    EXPECT_TRUE(model->questions().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(OnDeviceEngine, TheDeviceModelAnswersWithTheComposedPrompt)
{
    useModel(std::make_shared<FakeDeviceLanguageModel>(Availability::available, std::string("  Device says hi \n")));
    std::vector<GeminiChatMessage> history;
    for (int i = 0; i < 8; ++i)
        history.push_back(turn(i % 2 ? GeminiChatRole::model : GeminiChatRole::user, "m" + std::to_string(i)));
    std::vector<GeminiContextAttachment> attachments{
        GeminiContextAttachment(Uuid::random(), "Webpage", "https://a.example/", "page text"),
        GeminiContextAttachment(Uuid::random(), "Hx-TLS", "a.example:443", "PostQuantum: true")};
    auto response = generate("  Is this safe?\n", attachments, history);
    EXPECT_EQ(response.reply, "Device says hi");
    EXPECT_EQ(response.backendLabel, "Apple Intelligence (On-Device)");
    auto questions = model->questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].instructions, GeminiAssistantClient::systemInstructionText);
    EXPECT_EQ(questions[0].prompt, "Recent conversation:\nUser: m2\nAssistant: m3\nUser: m4\nAssistant: m5\nUser: m6\n"
                                   "Assistant: m7\n\nQuestion:\nIs this safe?\n\n[Attached Webpage: https://a.example/]\n"
                                   "page text\n\n[Attached Hx-TLS: a.example:443]\nPostQuantum: true");

    generate(" \n ", attachments);
    EXPECT_EQ(model->questions().at(1).prompt,
              "[Attached Webpage: https://a.example/]\npage text\n\n[Attached Hx-TLS: a.example:443]\nPostQuantum: true");
    generate("", {}, {turn(GeminiChatRole::user, "only")});
    EXPECT_EQ(model->questions().at(2).prompt, "Recent conversation:\nUser: only");
}

TEST_F(OnDeviceEngine, ABlankOrFailedDeviceAnswerFallsToTheLocalServer)
{
    LoopbackHttpServer server;
    server.route("/api/tags", ollamaTags({"llama3", "qwen"}));
    server.route("/v1/chat/completions", chatAnswer("\n Local answer "));
    addPort(server, "Ollama (:11434)", true);
    for (auto answer : {std::expected<std::string, std::string>(" \n\t"), std::expected<std::string, std::string>(std::unexpected("busy"))}) {
        useModel(std::make_shared<FakeDeviceLanguageModel>(Availability::available, answer));
        auto response = generate("Hello");
        EXPECT_EQ(response.reply, "Local answer");
        EXPECT_EQ(response.backendLabel, "Local Ollama (Ollama (:11434): llama3)");
        EXPECT_EQ(model->questions().size(), 1u);
    }
    auto chats = test::requestsFor(server, "/v1/chat/completions");
    ASSERT_EQ(chats.size(), 2u);
    EXPECT_EQ(chats[0].method, "POST");
    EXPECT_EQ(chats[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(chats[0].body.starts_with(R"({"model":"llama3","messages":[{"role":"system","content":)")) << chats[0].body;
    EXPECT_EQ(Json::parse(chats[0].body),
              (Json{{"model", "llama3"},
                    {"messages", {{{"role", "system"}, {"content", GeminiAssistantClient::systemInstructionText}},
                                  {{"role", "user"}, {"content", "Question:\nHello"}}}},
                    {"stream", false}}));
}

TEST_F(OnDeviceEngine, WithoutModelOrServerTheAnalystAnswers)
{
    LoopbackHttpServer server;
    server.route("/v1/models", openAIModels({"m"}));
    server.route("/v1/chat/completions", {500, "boom", {}});
    addPort(server, "LM Studio (:1234)", false);
    environment.localServers.push_back({test::closedLoopbackPort(), "Jan (:1337)", false});
    auto response = generate("vpn?");
    EXPECT_EQ(response.backendLabel, "Offline Security Analyst");
    EXPECT_TRUE(response.reply.starts_with("Mode: Offline Security Analyst (Zero API Key) \u2014 Device hardware does not support"))
        << response.reply;
    EXPECT_TRUE(model->questions().empty()) << "an unavailable model is never asked";
    EXPECT_EQ(requestCount(server, "/v1/chat/completions"), 1u);
    EXPECT_EQ(response.localServerFailure,
              (OnDeviceAIEngine::LocalServerFailure{"LM Studio (:1234)", "AI API error (HTTP 500): boom"}));

    server.route("/v1/chat/completions", chatAnswer("   "));
    EXPECT_EQ(generate("vpn?").backendLabel, "Offline Security Analyst") << "a blank local answer counts as none";

    environment.localServers = {{test::closedLoopbackPort(), "Jan (:1337)", false}};
    EXPECT_EQ(generate("vpn?").localServerFailure, std::nullopt) << "no server found, no failure told";
}

TEST(OnDeviceEngineStatus, SummaryFollowsTheDeviceModel)
{
    EXPECT_EQ(OnDeviceAIEngine::statusSummary(FakeDeviceLanguageModel(Availability::available)),
              "Apple Intelligence On-Device Ready (Zero API Key \u00B7 100% Private)");
    EXPECT_EQ(OnDeviceAIEngine::statusSummary(),
              "Offline Security Engine Ready (Zero API Key \u00B7 Enable Apple Intelligence for on-device LLM)");
}

TEST_F(OnDeviceEngine, APreferredLoopbackEndpointComesFirstWithTwoCandidates)
{
    LoopbackHttpServer preferred;
    preferred.route("/v1/models", openAIModels({"Llama3", "", "qwen"}));
    LoopbackHttpServer builtIn;
    builtIn.route("/api/tags", ollamaTags({"other"}));
    addPort(builtIn, "Ollama (:11434)", true);

    std::string endpoint = "http://localhost:" + std::to_string(preferred.port()) + "/v1/chat/completions";
    auto found = detect(" " + endpoint + "\n");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Local Open-Source Server");
    EXPECT_EQ(found->chatURL.absoluteString(), endpoint);
    EXPECT_EQ(found->models, (std::vector<std::string>{"Llama3", "qwen"}));
    EXPECT_TRUE(builtIn.requests().empty());

    // Only a tag list there: the second candidate answers.
    preferred.route("/v1/models", {404, "", {}});
    preferred.route("/api/tags", ollamaTags({"mistral"}));
    found = detect(endpoint);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Local Ollama");
    EXPECT_EQ(found->chatURL.absoluteString(), endpoint);
    EXPECT_EQ(found->models, std::vector<std::string>{"mistral"});

    // Neither: the built-in rows follow.
    preferred.route("/api/tags", {500, "", {}});
    found = detect(endpoint);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Ollama (:11434)");
    EXPECT_EQ(found->chatURL.absoluteString(), "http://127.0.0.1:" + std::to_string(builtIn.port()) + "/v1/chat/completions");
}

TEST_F(OnDeviceEngine, AProbeAddressIsAskedOnceUnderTheFirstCandidatesName)
{
    LoopbackHttpServer server;
    server.route("/v1/models", jsonReply(200, {{"data", Json::array()}}));
    addPort(server, "LM Studio (:1234)", false);
    LoopbackHttpServer other;
    other.route("/api/tags", ollamaTags({"x"}));
    addPort(other, "Ollama (:11434)", true);
    auto found = detect("http://127.0.0.1:" + std::to_string(server.port()) + "/v1/chat/completions");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Ollama (:11434)");
    EXPECT_EQ(requestCount(server, "/v1/models"), 1u) << "the built-in row with the same probe address is skipped";

    server.route("/v1/models", openAIModels({"m"}));
    found = detect("http://127.0.0.1:" + std::to_string(server.port()) + "/custom/chat");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Local Open-Source Server");
    EXPECT_EQ(found->chatURL.absoluteString(), "http://127.0.0.1:" + std::to_string(server.port()) + "/custom/chat");
}

TEST_F(OnDeviceEngine, ListsWithoutUsableNamesAndUnreadableRepliesArePassedOver)
{
    std::vector<LoopbackHttpServer::Response> useless{
        jsonReply(200, {{"data", Json::array()}}),
        jsonReply(200, {{"data", {{{"object", "model"}}, {{"id", ""}}, {{"id", nullptr}}}}}),
        jsonReply(200, Json::object()),
        {200, "<html>LM Studio</html>", {}},
        jsonReply(200, {{"data", {{{"id", 7}}}}}),
        jsonReply(200, Json::array()),
        {200, std::string(2048, ' ') + "{}", {}},
        jsonReply(503, {{"data", {{{"id", "m"}}}}}),
        {0, "", {}, true}, // never answers: the probe's own time limit (4 s) ends it
    };
    environment.limits.maximumModelListBytes = 1024;
    LoopbackHttpServer fallback;
    fallback.route("/api/tags", ollamaTags({"ok"}));
    for (const auto& response : useless) {
        LoopbackHttpServer server;
        server.route("/v1/models", response);
        environment.localServers.clear();
        addPort(server, "LM Studio (:1234)", false);
        addPort(fallback, "Ollama (:11434)", true);
        auto found = detect(std::nullopt);
        ASSERT_TRUE(found) << response.body;
        EXPECT_EQ(found->label, "Ollama (:11434)") << response.body;
        EXPECT_EQ(requestCount(server, "/v1/models"), 1u);
    }
    environment.localServers.clear();
    EXPECT_FALSE(detect(std::nullopt));
}

TEST_F(OnDeviceEngine, EndpointsThatDoNotParseGiveOnlyTheBuiltInRows)
{
    LoopbackHttpServer server;
    server.route("/v1/models", openAIModels({"m"}));
    addPort(server, "llama.cpp (:8080)", false);
    for (std::string_view endpoint : {"", "  ", "not a url", "localhost:11434", "/v1/chat/completions", "http://"}) {
        auto found = detect(endpoint);
        ASSERT_TRUE(found) << endpoint;
        EXPECT_EQ(found->label, "llama.cpp (:8080)") << endpoint;
    }
    EXPECT_EQ(server.requests().size(), 6u);
}

// A model server on a public host is probed like any other request: through Tor while Tor is on,
// with the name left to the proxy, and without an Ollama candidate.
TEST_F(OnDeviceEngine, APublicEndpointIsProbedThroughTorByName)
{
    LoopbackHttpServer server;
    server.route("/v1/models", openAIModels({"llama-3.3"}));
    server.route("/api/tags", ollamaTags({"never"}));
    test::RecordingSocks5Relay tor(server.port());
    std::string endpoint = "http://models.example:" + std::to_string(server.port()) + "/v1/chat/completions";
    auto found = detect(endpoint, {true, " 127.0.0.1 ", tor.port()});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Open-Source Server (models.example)");
    EXPECT_EQ(found->chatURL.absoluteString(), endpoint);
    EXPECT_EQ(tor.destinations(), std::vector<std::string>{"models.example:" + std::to_string(server.port())});
    EXPECT_EQ(requestCount(server, "/api/tags"), 0u);

    auto cloudflare = detect("http://ai.Sorvanite.WORKERS.dev:" + std::to_string(server.port()) + "/v1/chat",
                             {true, "127.0.0.1", tor.port()});
    ASSERT_TRUE(cloudflare);
    EXPECT_EQ(cloudflare->label, "Cloudflare Workers AI");
    EXPECT_EQ(tor.destinations().size(), 2u);
    EXPECT_EQ(tor.destinations().back(), "ai.Sorvanite.WORKERS.dev:" + std::to_string(server.port()));
}

// An IPv6 literal goes back between brackets when the probe address is built from the endpoint.
TEST_F(OnDeviceEngine, AnIPv6EndpointKeepsItsBrackets)
{
    LoopbackHttpServer server;
    server.route("/v1/models", openAIModels({"m"}));
    test::RecordingSocks5Relay tor(server.port());
    std::string endpoint = "http://[2001:db8::1]:" + std::to_string(server.port()) + "/v1/chat/completions";
    auto found = detect(endpoint, {true, "127.0.0.1", tor.port()});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label, "Open-Source Server (2001:db8::1)");
    EXPECT_EQ(tor.destinations(), std::vector<std::string>{"2001:db8::1:" + std::to_string(server.port())});
}

TEST_F(OnDeviceEngine, LoopbackEndpointsNeverTakeTheProxy)
{
    test::MicrosocksProxy tor;
    LoopbackHttpServer server;
    server.route("/v1/models", openAIModels({"m"}));
    TorRouting on{true, "127.0.0.1", tor.port()};
    for (std::string host : {"localhost", "LOCALHOST", "127.0.0.1"}) {
        auto found = detect("http://" + host + ":" + std::to_string(server.port()) + "/v1/chat/completions", on);
        ASSERT_TRUE(found) << host;
        EXPECT_EQ(found->label, "Local Open-Source Server") << host;
    }
    EXPECT_FALSE(detect("http://[::1]:" + std::to_string(test::closedLoopbackPort()) + "/v1/chat/completions", on));
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(tor.log(), "") << "the proxy saw no connection";
}

TEST(AssistantTransport, OnlyLoopbackHostsGoDirectWhileTorIsOn)
{
    TorRouting on{true, " tor.lan ", 9150};
    struct {
        std::string_view url;
        std::string_view proxy;
    } const cases[] = {
        {"http://127.0.0.1:11434/api/tags", ""},
        {"http://localhost:1234/v1/models", ""},
        {"http://LocalHost/v1", ""},
        {"http://[::1]:8080/v1/models", ""},
        {"http://127.0.0.2:8080/v1/models", "socks5h://tor.lan:9150"},
        {"https://api.openai.com/v1/chat/completions", "socks5h://tor.lan:9150"},
        {"http://[2001:db8::1]/", "socks5h://tor.lan:9150"},
        {"http://localhost.example/", "socks5h://tor.lan:9150"},
        {"not a url", "socks5h://tor.lan:9150"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssistantTransport::proxyFor(c.url, on), c.proxy) << c.url;
        EXPECT_EQ(AssistantTransport::proxyFor(c.url, {}), "") << c.url;
    }
    EXPECT_EQ(AssistantTransport::proxyFor("https://example.org/", {true, "", 0}), "socks5h://127.0.0.1:1");
}

// The routings a caller may hand down: none, Tor, the tunnel's proxy, and the kill switch.
std::vector<std::pair<std::string, TorRouting>> everyRouting()
{
    std::uint16_t closed = test::closedLoopbackPort();
    return {
        {"direct", {}},
        {"Tor", {true, "127.0.0.1", closed}},
        {"proxy path", {.networkPath = NetworkPath::socks5("127.0.0.1", closed)}},
        {"blocked path", {.networkPath = NetworkPath::blocked()}},
    };
}

// A request to loopback is exempt from the routing, so a redirect from there could lead anywhere
// past the kill switch and the proxy: none is followed, under any routing. The redirect comes back
// as the response.
TEST(AssistantTransport, NoRedirectIsFollowedFromLoopback)
{
    LoopbackHttpServer server;
    server.route("/v1/models", {302, "", {{"Location", "/elsewhere"}}});
    server.route("/elsewhere", {200, "moved", {}});
    for (const auto& [name, routing] : everyRouting()) {
        HttpRequest request;
        request.url = server.baseURL() + "/v1/models";
        auto response = AssistantTransport::send(request, routing);
        ASSERT_TRUE(response) << name << ": " << response.error().what();
        EXPECT_EQ(response->status, 302) << name;
        EXPECT_EQ(response->body, "") << name;
    }
    EXPECT_EQ(requestCount(server, "/v1/models"), 4u);
    EXPECT_EQ(requestCount(server, "/elsewhere"), 0u);
}

// A local model server that answers the chat with a 307 to another address would have the
// question re-posted there. Under every routing the on-device road asks the server once, sends
// nothing to the other address, and answers with the analyst.
TEST_F(OnDeviceEngine, ALocalServersRedirectTakesTheQuestionNowhere)
{
    LoopbackHttpServer elsewhere("127.0.0.2");
    elsewhere.route("/v1/chat/completions", chatAnswer("Answered elsewhere"));
    LoopbackHttpServer server;
    server.route("/api/tags", ollamaTags({"llama3"}));
    server.route("/v1/chat/completions",
                 {307, "", {{"Location", elsewhere.baseURL() + "/v1/chat/completions"}}});
    addPort(server, "Ollama (:11434)", true);
    for (const auto& [name, routing] : everyRouting()) {
        auto response = generate("the secret question", {}, {}, false, routing);
        EXPECT_EQ(response.backendLabel, "Offline Security Analyst") << name;
    }
    EXPECT_EQ(requestCount(server, "/v1/chat/completions"), 4u);
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().body;
}

} // namespace
} // namespace sorvanite
