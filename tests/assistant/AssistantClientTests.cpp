#include "FakeDeviceLanguageModel.h"
#include "ModelServerReplies.h"
#include "assistant/AssistantTransport.h"
#include "assistant/GeminiAssistantClient.h"
#include "assistant/GeminiKeyStore.h"
#include "assistant/OnDeviceAIEngine.h"
#include "support/LoopbackHttpServer.h"
#include "support/LoopbackPort.h"
#include "support/MicrosocksProxy.h"
#include "support/RecordingSocks5Relay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace sorvanite {
namespace {

using Availability = DeviceLanguageModel::Availability;
using Error = GeminiAssistantError;
using test::FakeDeviceLanguageModel;
using test::LoopbackHttpServer;
using Json = nlohmann::json;
using test::chatAnswer;
using test::requestsFor;

constexpr std::string_view kFallbackNote =
    "_No local open-source server detected on :11434 (Ollama) or :1234 (LM Studio) \u2014 answered automatically via ";

GeminiContextAttachment attachment(std::string kind, std::string title, std::string_view content)
{
    return GeminiContextAttachment(Uuid::random(), std::move(kind), std::move(title), content);
}

class AssistantClient : public testing::Test {
protected:
    std::shared_ptr<FakeDeviceLanguageModel> model = std::make_shared<FakeDeviceLanguageModel>(Availability::deviceNotEligible);
    OnDeviceAIEnvironment environment{model, {}, {}};
    AIProviderEndpoints endpoints{"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1",
                                  "http://127.0.0.1:1"};
    std::unique_ptr<GeminiAssistantClient> assistant;

    void useModel(std::shared_ptr<FakeDeviceLanguageModel> replacement)
    {
        model = std::move(replacement);
        environment.deviceModel = model;
        assistant.reset();
    }

    GeminiAssistantClient& client()
    {
        if (!assistant)
            assistant = std::make_unique<GeminiAssistantClient>(environment, endpoints);
        return *assistant;
    }

    void pointAllProvidersAt(const LoopbackHttpServer& server)
    {
        endpoints = {server.baseURL(), server.baseURL(), server.baseURL(), server.baseURL(), server.baseURL()};
        assistant.reset();
    }

    GeminiAssistantResult<GeminiChatMessage> send(std::string_view prompt, AIProvider provider, std::string_view modelID,
                                                  std::string_view key = "", std::optional<std::string_view> endpoint = std::nullopt,
                                                  std::vector<GeminiContextAttachment> attachments = {},
                                                  const TorRouting& tor = {})
    {
        return client().sendMessage(prompt, attachments, provider, modelID, key, endpoint, tor.useTorSOCKS5, tor.torHost,
                                    tor.torPort);
    }
};

TEST_F(AssistantClient, ABlankPromptWithoutAttachmentsIsRefusedAtOnce)
{
    for (AIProvider provider : allCases<AIProvider>()) {
        auto reply = send(" \n\t", provider, "m", "key");
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().description(), "AI returned an empty response (Prompt is empty).");
    }
    EXPECT_TRUE(client().allMessages().empty());
    EXPECT_TRUE(model->questions().empty());
}

TEST_F(AssistantClient, AttachmentsAloneAskForAnAnalysis)
{
    auto before = std::chrono::system_clock::now();
    auto reply = send("   ", AIProvider::autoOnDevice, "apple-intelligence-auto", "",
                      std::nullopt, {attachment("Webpage", "https://a.example/", "page text"),
                                     attachment("Hx-TLS", "a.example:443", "PostQuantum: true")});
    ASSERT_TRUE(reply) << reply.error().description();
    auto history = client().allMessages();
    ASSERT_EQ(history.size(), 2u);
    const auto& user = history[0];
    EXPECT_EQ(user.role, GeminiChatRole::user);
    EXPECT_EQ(user.text, "Analyze attached security context.");
    EXPECT_EQ(user.attachmentSummary, "Webpage: https://a.example/, Hx-TLS: a.example:443");
    EXPECT_EQ(user.modelID, "apple-intelligence-auto");
    EXPECT_EQ(user.providerName, "Apple Intelligence (Auto \u00B7 Zero Key)");
    EXPECT_GE(user.timestamp, before);
    EXPECT_EQ(history[1], *reply);
    EXPECT_EQ(reply->role, GeminiChatRole::model);
    EXPECT_EQ(reply->providerName, "Offline Security Analyst");
    EXPECT_EQ(reply->modelID, "apple-intelligence-auto");
    EXPECT_FALSE(reply->attachmentSummary);
    EXPECT_NE(reply->id, user.id);
    EXPECT_TRUE(reply->text.find("### Hx-TLS Audit Analysis (`a.example:443`)") != std::string::npos) << reply->text;
}

// The exchange runs off the main thread; without randomness for identifiers the answer still
// reaches the history, both turns with the nil UUID.
TEST_F(AssistantClient, WithoutRandomnessTheTurnsAreKeptWithTheNilIdentifier)
{
    Uuid::SimulatedRandomFailure failure;
    GeminiAssistantResult<GeminiChatMessage> reply = std::unexpected(GeminiAssistantError::invalidResponse());
    std::thread([&] { reply = send("What is ML-KEM?", AIProvider::autoOnDevice, "offline-security-analyst"); }).join();
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->id, Uuid::nil());
    auto history = client().allMessages();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].id, Uuid::nil());
    EXPECT_EQ(history[0].text, "What is ML-KEM?");
    EXPECT_EQ(history[1], *reply);
}

TEST_F(AssistantClient, TheOfflineAnalystIsAskedForByItsExactName)
{
    useModel(std::make_shared<FakeDeviceLanguageModel>(Availability::available));
    auto analyst = send("What is ML-KEM?", AIProvider::autoOnDevice, "offline-security-analyst");
    ASSERT_TRUE(analyst);
    EXPECT_EQ(analyst->providerName, "Offline Security Analyst");
    EXPECT_TRUE(analyst->text.starts_with("Mode: Offline Security Analyst (Apple Intelligence also ready)"));
    EXPECT_TRUE(model->questions().empty());

    auto device = send("What is ML-KEM?", AIProvider::autoOnDevice, " offline-security-analyst");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->providerName, "Apple Intelligence (On-Device)");
    EXPECT_EQ(device->text, "Device answer");
    EXPECT_EQ(device->modelID, " offline-security-analyst");
    // The device model sees the conversation so far.
    EXPECT_TRUE(model->questions().at(0).prompt.starts_with("Recent conversation:\nUser: What is ML-KEM?\nAssistant: Mode:"));
}

struct HostedCase {
    AIProvider provider;
    std::string model;
    std::string path;
    LoopbackHttpServer::Response answer;
    std::string keyHeader;
    std::string keyValue;
    std::string text;
};

TEST_F(AssistantClient, HostedProvidersAnswerInTheirOwnFormats)
{
    LoopbackHttpServer server;
    pointAllProvidersAt(server);
    std::vector<HostedCase> cases{
        {AIProvider::gemini, "models/gemini-2.5-flash", "/v1beta/models/gemini-2.5-flash:generateContent",
         test::jsonReply(200, {{"candidates", {{{"content", {{"parts", {{{"text", "Gemini says"}}}}}}}}}}), "x-goog-api-key", "AIza-k", "Gemini says"},
        {AIProvider::anthropic, "claude-sonnet-4-5", "/v1/messages",
         test::jsonReply(200, {{"content", {{{"type", "text"}, {"text", "Claude says"}}}}}), "x-api-key", "sk-ant-k", "Claude says"},
        {AIProvider::openai, "gpt-4o", "/v1/chat/completions", chatAnswer("GPT says"), "Authorization", "Bearer sk-k", "GPT says"},
        {AIProvider::openRouter, "openai/gpt-4o-mini", "/api/v1/chat/completions", chatAnswer("Router says"),
         "Authorization", "Bearer sk-or-k", "Router says"},
        {AIProvider::groq, "llama-3.3-70b-versatile", "/openai/v1/chat/completions", chatAnswer("Groq says"),
         "Authorization", "Bearer gsk_k", "Groq says"},
    };
    std::size_t turns = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.provider));
        server.route(c.path, c.answer);
        std::string key = c.keyValue.starts_with("Bearer ") ? c.keyValue.substr(7) : c.keyValue;
        auto reply = send(" Hello ", c.provider, c.model, "  " + key + "\n");
        ASSERT_TRUE(reply) << reply.error().description();
        EXPECT_EQ(reply->text, c.text);
        EXPECT_EQ(reply->modelID, c.model);
        EXPECT_EQ(reply->providerName, displayName(c.provider));
        auto seen = requestsFor(server, c.path);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "POST");
        EXPECT_EQ(seen[0].header(c.keyHeader), c.keyValue);
        EXPECT_EQ(seen[0].header("Cookie"), "");
        // Each request carries the conversation so far.
        std::string body = seen[0].body;
        EXPECT_EQ(body.find("Gemini says") != std::string::npos, turns >= 2) << body;
        turns += 2;
        EXPECT_EQ(client().allMessages().size(), turns);
    }
}

TEST_F(AssistantClient, HostedFailuresReachTheCallerAndAppendNothing)
{
    LoopbackHttpServer server;
    pointAllProvidersAt(server);
    std::string page = "<html><body>" + std::string(1988, 'x');
    struct {
        LoopbackHttpServer::Response response;
        std::string description;
    } const cases[] = {
        {test::jsonReply(401, {{"error", {{"message", "Invalid API key"}, {"type", "auth"}}}}), "AI API error (HTTP 401): Invalid API key"},
        {test::jsonReply(429, {{"error", {{"message", "Too many requests"}}}}), "AI API error (HTTP 429): Too many requests"},
        {{502, page, {{"Content-Type", "text/html"}}}, "AI API error (HTTP 502): " + page.substr(0, 500)},
        {{200, "this is not JSON", {}}, "AI returned an empty response (or the prompt was blocked by safety filters)."},
    };
    for (const auto& c : cases) {
        server.route("/v1/chat/completions", c.response);
        auto reply = send("Hello", AIProvider::openai, "gpt-4o", "sk-k");
        ASSERT_FALSE(reply);
        ASSERT_TRUE(reply.error().assistantError());
        EXPECT_EQ(reply.error().description(), c.description);
    }
    // A server that accepts and never answers: the total limit ends the exchange (a short one
    // here, in place of minutes).
    environment.limits.totalTimeout = std::chrono::seconds(3);
    assistant.reset();
    server.route("/v1/chat/completions", {0, "", {}, true});
    auto silent = send("Hello", AIProvider::openai, "gpt-4o", "sk-k");
    ASSERT_FALSE(silent);
    ASSERT_TRUE(silent.error().transportError());
    EXPECT_EQ(silent.error().transportError()->kind(), HttpError::Kind::timedOut);
    // A reply over the size cap.
    environment.limits.maximumReplyBytes = 1024;
    assistant.reset();
    server.route("/v1/chat/completions", chatAnswer(std::string(4096, 'a')));
    auto large = send("Hello", AIProvider::openai, "gpt-4o", "sk-k");
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().transportError()->kind(), HttpError::Kind::bodyTooLarge);
    // Nothing listens.
    endpoints.groq = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort());
    assistant.reset();
    auto refused = send("Hello", AIProvider::groq, "m", "gsk_k");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().transportError()->kind(), HttpError::Kind::network);
    // No key: nothing is sent.
    std::size_t sent = server.requests().size();
    auto keyless = send("Hello", AIProvider::anthropic, "claude", " ");
    ASSERT_FALSE(keyless);
    EXPECT_EQ(*keyless.error().assistantError(), Error::missingAPIKey(AIProvider::anthropic));
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_TRUE(client().allMessages().empty());
}

TEST_F(AssistantClient, ACustomEndpointAnswersFirst)
{
    LoopbackHttpServer server;
    server.route("/v1/chat/completions", chatAnswer("Self-hosted answer"));
    std::string endpoint = server.baseURL() + "/v1/chat/completions";
    auto reply = send("Hi", AIProvider::customLocal, "llama3", "", "  " + endpoint + " ");
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->text, "Self-hosted answer");
    EXPECT_EQ(reply->modelID, "llama3");
    EXPECT_EQ(reply->providerName, "Open-Source AI (llama3)");
    auto seen = requestsFor(server, "/v1/chat/completions");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "") << "no key, no Authorization header";
    EXPECT_EQ(Json::parse(seen[0].body)["model"], "llama3");
}

TEST_F(AssistantClient, ARefusingEndpointWithoutLocalServerFallsBackToTheDevice)
{
    std::string endpoint = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/v1/chat/completions";
    auto reply = send("vpn?", AIProvider::customLocal, "llama3", "", endpoint);
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->modelID, "on-device-fallback");
    EXPECT_EQ(reply->providerName, "Offline Security Analyst [Auto-Fallback]");
    EXPECT_TRUE(reply->text.starts_with(std::string(kFallbackNote) + "Offline Security Analyst. Start Ollama (`ollama serve`) or "
                                                                      "LM Studio to run local GGUF/open weights._\n\nMode: "))
        << reply->text;
    auto history = client().allMessages();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].text, "vpn?");
    EXPECT_EQ(history[0].providerName, "Open-Source AI (Cloudflare Workers AI \u00B7 Zero Key)");
    EXPECT_EQ(history[1], *reply);
}

TEST_F(AssistantClient, AnEndpointThatCannotBeBuiltStopsTheChain)
{
    LoopbackHttpServer local;
    local.route("/v1/models", test::openAIModels({"m"}));
    environment.localServers.push_back({local.port(), "LM Studio (:1234)", false});
    useModel(std::make_shared<FakeDeviceLanguageModel>(Availability::available));
    for (std::string_view endpoint : {"ftp://127.0.0.1/v1/chat/completions", "localhost:11434"}) {
        auto reply = send("Hi", AIProvider::customLocal, "llama3", "", endpoint);
        ASSERT_FALSE(reply);
        EXPECT_EQ(*reply.error().assistantError(), Error::invalidEndpoint(std::string(endpoint)));
    }
    auto badModel = send("Hi", AIProvider::customLocal, "llama 3", "", local.baseURL() + "/v1/chat/completions");
    ASSERT_FALSE(badModel);
    EXPECT_EQ(*badModel.error().assistantError(), Error::invalidModelID("llama 3"));
    EXPECT_TRUE(local.requests().empty());
    EXPECT_TRUE(model->questions().empty());
    EXPECT_TRUE(client().allMessages().empty());
}

TEST_F(AssistantClient, ADetectedServerAnswersWithTheMatchingModel)
{
    LoopbackHttpServer local;
    local.route("/v1/models", test::openAIModels({"qwen", "Llama3"}));
    local.route("/v1/chat/completions", chatAnswer("Local model answer"));
    environment.localServers.push_back({local.port(), "LM Studio (:1234)", false});
    std::string endpoint = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/v1/chat/completions";
    struct {
        std::string_view identifier;
        std::string_view sent;
    } const cases[] = {{"llama3", "Llama3"}, {"QWEN", "qwen"}, {"mistral", "qwen"}};
    for (const auto& c : cases) {
        auto reply = send("Hi", AIProvider::customLocal, c.identifier, "", endpoint);
        ASSERT_TRUE(reply) << reply.error().description();
        EXPECT_EQ(reply->text, "Local model answer");
        EXPECT_EQ(reply->modelID, c.sent);
        EXPECT_EQ(reply->providerName, "Open-Source LM Studio (:1234)");
        EXPECT_EQ(Json::parse(requestsFor(local, "/v1/chat/completions").back().body)["model"], c.sent);
    }
    // The detected server fails too: the device engine answers, and the note names the server.
    local.route("/v1/chat/completions", {500, "down", {}});
    auto reply = send("Hi", AIProvider::customLocal, "llama3", "", endpoint);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->modelID, "on-device-fallback");
    EXPECT_TRUE(reply->text.starts_with("_LM Studio (:1234) failed: AI API error (HTTP 500): down. Answered automatically "
                                        "via Offline Security Analyst._\n\nMode: "))
        << reply->text;
}

// A server that was reached but whose chat gave no answer is named, with the reason, in front of
// the device engine's answer; "no local server detected" is said only when none was reached.
TEST_F(AssistantClient, AServerThatAnsweredWithoutAnAnswerIsNamedWithItsReason)
{
    std::string deep = R"({"choices":)" + std::string(200'000, '[');
    std::string many = R"({"choices":[0)";
    for (int i = 1; i < 1'000'001; ++i)
        many += ",0";
    many += "]}";
    environment.limits.maximumReplyBytes = many.size() + 1;
    struct Case {
        std::string_view name;
        LoopbackHttpServer::Response chat;
        std::string reason;
    };
    const Case cases[] = {
        {"deep", {200, deep, {}},
         "AI response refused as too large or too deeply nested to read (JSON nests deeper than 128 levels)."},
        {"many values", {200, many, {}},
         "AI response refused as too large or too deeply nested to read (JSON holds more than 1000000 values)."},
        {"over the size cap", {200, many + std::string(2, ' '), {}},
         "The response body is larger than " + std::to_string(many.size() + 1) + " bytes."},
        {"failed status", {503, "warming up", {}}, "AI API error (HTTP 503): warming up."},
        {"no answer", chatAnswer("  "), "AI returned an empty response (or the prompt was blocked by safety filters)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The configured endpoint is a server that lists its models: detection finds it again.
        LoopbackHttpServer server;
        server.route("/v1/models", test::openAIModels({"llama3"}));
        server.route("/v1/chat/completions", c.chat);
        auto reply = send("Hi", AIProvider::customLocal, "llama3", "", server.baseURL() + "/v1/chat/completions");
        ASSERT_TRUE(reply) << reply.error().description();
        EXPECT_EQ(reply->modelID, "on-device-fallback");
        EXPECT_EQ(reply->providerName, "Offline Security Analyst [Auto-Fallback]");
        EXPECT_TRUE(reply->text.starts_with("_The configured endpoint failed: " + c.reason
                                            + " Answered automatically via Offline Security Analyst._\n\nMode: "))
            << reply->text;
        EXPECT_EQ(reply->text.find("No local open-source server detected"), std::string::npos);
        EXPECT_EQ(requestsFor(server, "/v1/chat/completions").size(), 2u) << "the endpoint, then the detected server";

        // Found only by detection, on a port of its own: named by its label.
        environment.localServers = {{server.port(), "LM Studio (:1234)", false}};
        assistant.reset();
        std::string closed = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/v1/chat/completions";
        auto detected = send("Hi", AIProvider::customLocal, "llama3", "", closed);
        ASSERT_TRUE(detected);
        EXPECT_TRUE(detected->text.starts_with("_LM Studio (:1234) failed: " + c.reason
                                               + " Answered automatically via Offline Security Analyst._\n\nMode: "))
            << detected->text;

        // The on-device road's own local server: the analyst's answer says why it answered.
        auto onDevice = send("Hi", AIProvider::autoOnDevice, "m");
        ASSERT_TRUE(onDevice);
        EXPECT_EQ(onDevice->providerName, "Offline Security Analyst");
        EXPECT_TRUE(onDevice->text.starts_with("_LM Studio (:1234) failed: " + c.reason
                                               + " Answered automatically via Offline Security Analyst._\n\nMode: "))
            << onDevice->text;
        environment.localServers.clear();
        assistant.reset();
    }
    // Nothing reached: the note says so, and the on-device road's answer is the analyst's alone.
    std::string closed = "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/v1/chat/completions";
    auto none = send("Hi", AIProvider::customLocal, "llama3", "", closed);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->text.starts_with(kFallbackNote)) << none->text;
    auto onDevice = send("Hi", AIProvider::autoOnDevice, "m");
    ASSERT_TRUE(onDevice);
    EXPECT_TRUE(onDevice->text.starts_with("Mode: ")) << onDevice->text;
}

// The configured endpoint, its detection and the detected server's answer all follow the Tor
// rule: a public host goes through the proxy, by name.
TEST_F(AssistantClient, APublicModelServerIsReachedOnlyThroughTor)
{
    LoopbackHttpServer server;
    server.queue("/v1/chat/completions", {503, "warming up", {}});
    server.route("/v1/chat/completions", chatAnswer("Answer through Tor"));
    server.route("/v1/models", test::openAIModels({"llama-3.3"}));
    test::RecordingSocks5Relay tor(server.port());
    std::string name = "models.example:" + std::to_string(server.port());
    TorRouting on{true, "127.0.0.1", tor.port()};

    auto reply = send("Hi", AIProvider::customLocal, "llama-3.3", "", "http://" + name + "/v1/chat/completions", {}, on);
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->text, "Answer through Tor");
    EXPECT_EQ(reply->providerName, "Open-Source Open-Source Server (models.example)");
    EXPECT_EQ(reply->modelID, "llama-3.3");
    // The first chat, the model list and the second chat.
    EXPECT_EQ(tor.destinations(), (std::vector<std::string>{name, name, name}));
    EXPECT_EQ(server.requests().size(), 3u);

    std::string workers = "ai.sorvanite.workers.dev:" + std::to_string(server.port());
    auto cloudflare = send("Hi", AIProvider::customLocal, "m", "", "http://" + workers + "/v1/chat/completions", {}, on);
    ASSERT_TRUE(cloudflare);
    EXPECT_EQ(cloudflare->providerName, "Cloudflare Workers AI (m)");
    EXPECT_EQ(tor.destinations().back(), workers);

    endpoints.openai = "http://api.openai.example:" + std::to_string(server.port());
    assistant.reset();
    auto hosted = send("Hi", AIProvider::openai, "gpt-4o", "sk-k", std::nullopt, {}, on);
    ASSERT_TRUE(hosted) << hosted.error().description();
    EXPECT_EQ(tor.destinations().back(), "api.openai.example:" + std::to_string(server.port()));
}

TEST_F(AssistantClient, LoopbackRequestsNeverTakeTheProxy)
{
    test::MicrosocksProxy tor;
    LoopbackHttpServer server;
    server.route("/v1/chat/completions", chatAnswer("Direct answer"));
    server.route("/v1beta/models/g:generateContent",
                 test::jsonReply(200, {{"candidates", {{{"content", {{"parts", {{{"text", "Direct Gemini"}}}}}}}}}}));
    pointAllProvidersAt(server);
    TorRouting on{true, "127.0.0.1", tor.port()};
    for (std::string host : {"localhost", "LOCALHOST", "127.0.0.1"}) {
        auto reply = send("Hi", AIProvider::customLocal, "m", "",
                          "http://" + host + ":" + std::to_string(server.port()) + "/v1/chat/completions", {}, on);
        ASSERT_TRUE(reply) << host;
        EXPECT_EQ(reply->text, "Direct answer") << host;
    }
    auto gemini = send("Hi", AIProvider::gemini, "g", "AIza-k", std::nullopt, {}, on);
    ASSERT_TRUE(gemini) << gemini.error().description();
    EXPECT_EQ(gemini->text, "Direct Gemini");
    // An IPv6 loopback endpoint with nothing listening: no proxy either, then the fallback.
    auto ipv6 = send("Hi", AIProvider::customLocal, "m", "",
                     "http://[::1]:" + std::to_string(test::closedLoopbackPort()) + "/v1/chat/completions", {}, on);
    ASSERT_TRUE(ipv6);
    EXPECT_EQ(ipv6->modelID, "on-device-fallback");
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(tor.log(), "") << "the proxy saw no connection";
}

// A caller's network path takes the place of the Tor switch for every host off loopback: a proxy
// path carries the request by name, a blocked path keeps it in (and the configured endpoint then
// falls back to the device), and loopback goes directly either way.
TEST_F(AssistantClient, ACallersNetworkPathRoutesEveryRequestOffLoopback)
{
    LoopbackHttpServer server;
    server.route("/v1/chat/completions", chatAnswer("Answer through the path"));
    test::RecordingSocks5Relay relay(server.port());
    std::string name = "relay.example:" + std::to_string(server.port());
    std::string endpoint = "http://" + name + "/v1/chat/completions";
    TorRouting proxied{.networkPath = NetworkPath::socks5("127.0.0.1", relay.port())};

    auto reply = client().sendMessage("Hi", {}, AIProvider::customLocal, "m", "", endpoint, proxied);
    ASSERT_TRUE(reply) << reply.error().description();
    EXPECT_EQ(reply->text, "Answer through the path");
    EXPECT_EQ(relay.destinations(), std::vector<std::string>{name});

    // Loopback is exempt: no proxy even with a Tor switch that is on.
    TorRouting loopback{.useTorSOCKS5 = true, .networkPath = NetworkPath::socks5("127.0.0.1", relay.port())};
    auto direct = client().sendMessage("Hi", {}, AIProvider::customLocal, "m", "",
                                       server.baseURL() + "/v1/chat/completions", loopback);
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->text, "Answer through the path");
    EXPECT_EQ(relay.destinations().size(), 1u);
    EXPECT_EQ(server.requests().size(), 2u);

    // Blocked: nothing leaves; the hosted provider fails saying so, the endpoint falls back.
    TorRouting blocked{.networkPath = NetworkPath::blocked()};
    endpoints.openai = "http://" + name;
    assistant.reset();
    auto hosted = client().sendMessage("Hi", {}, AIProvider::openai, "gpt-4o", "sk-k", std::nullopt, blocked);
    ASSERT_FALSE(hosted);
    ASSERT_NE(hosted.error().transportError(), nullptr);
    EXPECT_EQ(hosted.error().description(), AssistantTransport::networkBlockedText);
    auto fallback = client().sendMessage("Hi", {}, AIProvider::customLocal, "m", "", endpoint, blocked);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->modelID, "on-device-fallback");
    auto tested = client().testConnection(AIProvider::customLocal, "m", "", endpoint, blocked);
    ASSERT_TRUE(tested);
    EXPECT_TRUE(tested->starts_with("No local Ollama/LM Studio server running")) << *tested;
    EXPECT_EQ(relay.destinations().size(), 1u);
    EXPECT_EQ(server.requests().size(), 2u) << "the blocked requests never left";
}

// Every road from loopback: the configured endpoint, the server detection finds there, and the
// device engine's own local server all answer the chat with a 307 to another address. Under the
// kill switch and with no routing at all, the question never reaches that address and the chain
// ends with the device engine's analyst.
TEST_F(AssistantClient, ALoopbackRedirectNeverCarriesTheQuestionOnAnyRoad)
{
    LoopbackHttpServer elsewhere("127.0.0.2");
    elsewhere.route("/v1/chat/completions", chatAnswer("Answered elsewhere"));
    LoopbackHttpServer local;
    local.route("/v1/models", test::openAIModels({"llama3"}));
    local.route("/v1/chat/completions", {307, "", {{"Location", elsewhere.baseURL() + "/v1/chat/completions"}}});
    environment.localServers.push_back({local.port(), "LM Studio (:1234)", false});
    std::string endpoint = local.baseURL() + "/v1/chat/completions";
    for (const TorRouting& routing : {TorRouting{}, TorRouting{.networkPath = NetworkPath::blocked()}}) {
        auto custom = client().sendMessage("secret question", {}, AIProvider::customLocal, "llama3", "", endpoint, routing);
        ASSERT_TRUE(custom) << custom.error().description();
        EXPECT_EQ(custom->modelID, "on-device-fallback");
        auto onDevice = client().sendMessage("secret question", {}, AIProvider::autoOnDevice, "m", "", std::nullopt, routing);
        ASSERT_TRUE(onDevice) << onDevice.error().description();
        EXPECT_EQ(onDevice->providerName, "Offline Security Analyst");
    }
    // Per routing: the endpoint, the detected server and the device engine's server, once each.
    EXPECT_EQ(requestsFor(local, "/v1/chat/completions").size(), 8u);
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().body;
}

// A hosted provider's key header and the whole question would follow a 307 or 308 to any host
// it names (libcurl drops only Authorization). No redirect is followed: a 3xx is the provider's
// HTTP error with its status. The provider here is 127.0.0.2, which is not exempt as loopback.
TEST_F(AssistantClient, HostedProvidersFollowNoRedirect)
{
    LoopbackHttpServer elsewhere("127.0.0.3");
    LoopbackHttpServer provider("127.0.0.2");
    pointAllProvidersAt(provider);
    struct {
        AIProvider provider;
        std::string model, path, key;
    } const providers[] = {
        {AIProvider::gemini, "gemini-2.5-flash", "/v1beta/models/gemini-2.5-flash:generateContent", "AIza-k"},
        {AIProvider::anthropic, "claude-sonnet-4-5", "/v1/messages", "sk-ant-k"},
        {AIProvider::openai, "gpt-4o", "/v1/chat/completions", "sk-k"},
        {AIProvider::openRouter, "openai/gpt-4o-mini", "/api/v1/chat/completions", "sk-or-k"},
        {AIProvider::groq, "llama-3.3-70b-versatile", "/openai/v1/chat/completions", "gsk_k"},
    };
    for (const auto& p : providers) {
        elsewhere.route(p.path, chatAnswer("Answered elsewhere"));
        for (int status : {301, 302, 303, 307, 308}) {
            SCOPED_TRACE(std::string(rawValue(p.provider)) + " " + std::to_string(status));
            provider.route(p.path, {status, "Moved", {{"Location", elsewhere.baseURL() + p.path}}});
            auto reply = send("Hello", p.provider, p.model, p.key);
            ASSERT_FALSE(reply);
            ASSERT_TRUE(reply.error().assistantError()) << reply.error().description();
            EXPECT_EQ(*reply.error().assistantError(), Error::httpError(status, "Moved"));
            auto tested = client().testConnection(p.provider, p.model, p.key, std::nullopt, false, "127.0.0.1", 9050);
            ASSERT_FALSE(tested);
            EXPECT_EQ(*tested.error().assistantError(), Error::httpError(status, "Moved"));
        }
    }
    EXPECT_EQ(provider.requests().size(), 50u);
    EXPECT_TRUE(elsewhere.requests().empty()) << elsewhere.requests().front().target;
    EXPECT_TRUE(client().allMessages().empty());
}

// The burn clears the conversation while a reply is on its way: the reply must not bring the
// question back.
TEST_F(AssistantClient, AReplyInFlightWhenTheConversationIsClearedAppendsNothing)
{
    useModel(std::make_shared<FakeDeviceLanguageModel>(Availability::available));
    ASSERT_TRUE(send("before", AIProvider::autoOnDevice, "apple-intelligence-auto"));
    model->hold();
    GeminiAssistantResult<GeminiChatMessage> inFlight = std::unexpected(Error::invalidResponse());
    std::thread sender([&] { inFlight = send("secret question", AIProvider::autoOnDevice, "apple-intelligence-auto"); });
    model->waitForQuestions(2);
    client().clearConversation();
    model->release();
    sender.join();
    ASSERT_TRUE(inFlight);
    EXPECT_EQ(inFlight->text, "Device answer");
    EXPECT_TRUE(client().allMessages().empty());

    ASSERT_TRUE(send("after", AIProvider::autoOnDevice, "apple-intelligence-auto"));
    auto history = client().allMessages();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].text, "after");
}

TEST_F(AssistantClient, OverlappingQuestionsAppendWholePairs)
{
    useModel(std::make_shared<FakeDeviceLanguageModel>(Availability::available));
    client(); // made here, before the threads share it
    model->hold();
    std::thread first([&] { (void)send("one", AIProvider::autoOnDevice, "m"); });
    std::thread second([&] { (void)send("two", AIProvider::autoOnDevice, "m"); });
    model->waitForQuestions(2);
    // Both questions were asked with the same, empty conversation.
    for (const auto& question : model->questions())
        EXPECT_FALSE(question.prompt.starts_with("Recent conversation:")) << question.prompt;
    model->release();
    first.join();
    second.join();
    auto history = client().allMessages();
    ASSERT_EQ(history.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(history[i].role, i % 2 ? GeminiChatRole::model : GeminiChatRole::user);
    EXPECT_NE(history[0].text, history[2].text);
}

TEST_F(AssistantClient, ConnectionTests)
{
    auto test = [&](AIProvider provider, std::string_view modelID, std::string_view key = "",
                    std::optional<std::string_view> endpoint = std::nullopt) {
        return client().testConnection(provider, modelID, key, endpoint, false, "127.0.0.1", 9050);
    };
    EXPECT_EQ(test(AIProvider::autoOnDevice, "x"),
              "Offline Security Engine Ready (Zero API Key \u00B7 Enable Apple Intelligence for on-device LLM)");
    EXPECT_EQ(test(AIProvider::customLocal, "x", "", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort())),
              "No local Ollama/LM Studio server running on :11434/:1234 \u2014 prompts auto-fallback to Offline Security "
              "Engine Ready (Zero API Key \u00B7 Enable Apple Intelligence for on-device LLM)");

    LoopbackHttpServer local;
    local.route("/api/tags", test::jsonReply(200, {{"models", {{{"name", "a"}}, {{"name", "b"}}, {{"name", "c"}}, {{"name", "d"}},
                                                    {{"name", "e"}}, {{"name", "f"}}}}}));
    environment.localServers.push_back({local.port(), "Ollama (:11434)", true});
    useModel(std::make_shared<FakeDeviceLanguageModel>(Availability::available));
    EXPECT_EQ(test(AIProvider::autoOnDevice, "x"), "Apple Intelligence On-Device Ready (Zero API Key \u00B7 100% Private)");
    EXPECT_EQ(test(AIProvider::customLocal, "x"), "Connected to Ollama (:11434) \u00B7 Models: a, b, c, d");
    EXPECT_TRUE(requestsFor(local, "/v1/chat/completions").empty()) << "no chat is sent";

    LoopbackHttpServer hosted;
    hosted.route("/v1/chat/completions", chatAnswer("OK \xf0\x9f\x91\x8d and a much longer reply that goes on and on"));
    pointAllProvidersAt(hosted);
    auto status = test(AIProvider::openai, "gpt-4o", "sk-k");
    ASSERT_TRUE(status) << status.error().description();
    EXPECT_TRUE(status->starts_with("Connected to OpenAI (gpt-4o) in ")) << *status;
    EXPECT_TRUE(status->ends_with(" ms: OK \xf0\x9f\x91\x8d and a much longer reply that goes o")) << *status;
    auto body = Json::parse(hosted.requests().at(0).body);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][1]["content"], "Reply with only: OK");

    hosted.route("/v1/chat/completions", test::jsonReply(401, {{"error", {{"message", "bad key"}}}}));
    auto refused = test(AIProvider::openai, "gpt-4o", "sk-k");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "AI API error (HTTP 401): bad key");
    EXPECT_EQ(*test(AIProvider::groq, "m").error().assistantError(), Error::missingAPIKey(AIProvider::groq));
    EXPECT_TRUE(client().allMessages().empty());
}

TEST(AssistantTranscript, WritesEveryTurnUnderItsSpeaker)
{
    auto at = [](int seconds) { return Iso8601::TimePoint(std::chrono::seconds(1700000000 + seconds)); };
    EXPECT_EQ(GeminiAssistantClient::transcriptMarkdown({}, at(0)),
              "# Sorvanite 3.0 AI Security Transcript\n- Exported: 2023-11-14T22:13:20Z\n- Messages: 0\n");
    std::vector<GeminiChatMessage> turns{
        {Uuid::random(), GeminiChatRole::user, "Check this page", "Webpage: https://a.example/", "m", "Groq Cloud", at(1)},
        {Uuid::random(), GeminiChatRole::model, "Looks fine.", std::nullopt, "llama3", "Groq Cloud", at(2)},
        {Uuid::random(), GeminiChatRole::user, "Thanks", "", std::nullopt, std::nullopt, at(3)},
        {Uuid::random(), GeminiChatRole::model, "Welcome", std::nullopt, std::nullopt, std::nullopt, at(4)},
    };
    EXPECT_EQ(GeminiAssistantClient::transcriptMarkdown(turns, at(5)),
              "# Sorvanite 3.0 AI Security Transcript\n- Exported: 2023-11-14T22:13:25Z\n- Messages: 4\n"
              "\n## User \u2014 2023-11-14T22:13:21Z\n_Attached context: Webpage: https://a.example/_\n\nCheck this page\n"
              "\n## Groq Cloud (llama3) \u2014 2023-11-14T22:13:22Z\n\nLooks fine.\n"
              "\n## User \u2014 2023-11-14T22:13:23Z\n\nThanks\n"
              "\n## AI (model) \u2014 2023-11-14T22:13:24Z\n\nWelcome\n");

    GeminiAssistantClient client;
    EXPECT_TRUE(client.exportTranscriptMarkdown().ends_with("\n- Messages: 0\n"));
}

TEST_F(AssistantClient, FailoverMovesToTheNextKeyOnlyWhenTheKeyIsRefused)
{
    LoopbackHttpServer server;
    pointAllProvidersAt(server);
    server.route("/v1/chat/completions", chatAnswer("Answered"));
    GeminiKeyStore keys;
    keys.setAPIKey("sk-a", AIProvider::openai, AIKeySlot::primary, GeminiKeyStorageMode::ramOnly);
    keys.setAPIKey("sk-c", AIProvider::openai, AIKeySlot::tertiary, GeminiKeyStorageMode::ramOnly);
    auto failover = [&](AIProvider provider, AIKeySlot slot, bool automatic) {
        return client().sendMessageWithFailover("Hi", {}, provider, "gpt-4o", slot, keys, GeminiKeyStorageMode::ramOnly,
                                                automatic, std::nullopt, false, "127.0.0.1", 9050);
    };
    auto authorizations = [&] {
        std::vector<std::string> seen;
        for (const auto& request : requestsFor(server, "/v1/chat/completions"))
            seen.push_back(request.header("Authorization"));
        return seen;
    };

    server.queue("/v1/chat/completions", test::jsonReply(429, {{"error", {{"message", "quota"}}}}));
    auto moved = failover(AIProvider::openai, AIKeySlot::primary, true);
    ASSERT_TRUE(moved) << moved.error().description();
    EXPECT_EQ(moved->usedSlot, AIKeySlot::tertiary);
    EXPECT_TRUE(moved->failedOver);
    EXPECT_EQ(authorizations(), (std::vector<std::string>{"Bearer sk-a", "Bearer sk-c"}));

    // Any other error, or a refusal of the last key, ends the attempt.
    server.queue("/v1/chat/completions", test::jsonReply(500, {{"error", {{"message", "broken"}}}}));
    auto broken = failover(AIProvider::openai, AIKeySlot::primary, true);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().description(), "AI API error (HTTP 500): broken");
    server.queue("/v1/chat/completions", test::jsonReply(401, {{"error", {{"message", "no"}}}}));
    server.queue("/v1/chat/completions", test::jsonReply(403, {{"error", {{"message", "still no"}}}}));
    EXPECT_EQ(failover(AIProvider::openai, AIKeySlot::tertiary, true).error().description(), "AI API error (HTTP 403): still no");

    // Without automatic failover only the given slot is tried.
    auto fixed = failover(AIProvider::openai, AIKeySlot::tertiary, false);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->usedSlot, AIKeySlot::tertiary);
    EXPECT_FALSE(fixed->failedOver);
    EXPECT_EQ(*failover(AIProvider::openai, AIKeySlot::secondary, false).error().assistantError(),
              Error::missingAPIKey(AIProvider::openai));
    EXPECT_EQ(*failover(AIProvider::groq, AIKeySlot::primary, true).error().assistantError(), Error::missingAPIKey(AIProvider::groq));

    auto onDevice = failover(AIProvider::autoOnDevice, AIKeySlot::quinary, true);
    ASSERT_TRUE(onDevice);
    EXPECT_EQ(onDevice->usedSlot, AIKeySlot::quinary);
    EXPECT_FALSE(onDevice->failedOver);
}

} // namespace
} // namespace sorvanite
