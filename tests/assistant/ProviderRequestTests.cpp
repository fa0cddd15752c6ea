#include "assistant/GeminiAssistantClient.h"
#include "base/UnicodeText.h"
#include "settings/AppSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanite {
namespace {

using Json = nlohmann::json;
using Error = GeminiAssistantError;

GeminiChatMessage turn(GeminiChatRole role, std::string text)
{
    return {Uuid::random(), role, std::move(text), std::nullopt, std::nullopt, std::nullopt,
            std::chrono::system_clock::now()};
}

GeminiContextAttachment attachment(std::string kind, std::string title, std::string content)
{
    return GeminiContextAttachment(Uuid::random(), std::move(kind), std::move(title), content);
}

struct Built {
    std::string url;
    Json body;
    std::vector<HttpHeader> headers;

    std::optional<std::string> header(std::string_view name) const
    {
        for (const auto& h : headers) {
            if (h.name == name)
                return h.value;
        }
        return std::nullopt;
    }
};

std::expected<Built, Error> build(AIProvider provider, std::string_view model, std::string_view key = "k-123",
                                  std::optional<std::string_view> endpoint = std::nullopt,
                                  std::span<const GeminiChatMessage> history = {}, std::string_view prompt = "Hello",
                                  std::span<const GeminiContextAttachment> attachments = {})
{
    auto request = GeminiAssistantClient::buildURLRequest(provider, model, key, endpoint, history, prompt, attachments);
    if (!request)
        return std::unexpected(request.error());
    const HttpRequest& http = request->http();
    EXPECT_EQ(http.method, "POST");
    EXPECT_EQ(http.idleTimeout, std::chrono::seconds(45));
    EXPECT_EQ(http.connectTimeout, std::chrono::seconds(45));
    return Built{http.url, Json::parse(http.body), http.headers};
}

Built built(AIProvider provider, std::string_view model, std::string_view key = "k-123",
            std::optional<std::string_view> endpoint = std::nullopt, std::span<const GeminiChatMessage> history = {},
            std::string_view prompt = "Hello", std::span<const GeminiContextAttachment> attachments = {})
{
    auto result = build(provider, model, key, endpoint, history, prompt, attachments);
    EXPECT_TRUE(result) << result.error().errorDescription();
    return result.value_or(Built{});
}

TEST(SystemInstruction, IsTheTenLinesOf1137Characters)
{
    std::string_view text = GeminiAssistantClient::systemInstructionText;
    EXPECT_EQ(UnicodeText::graphemeCount(text), 1137u);
    EXPECT_EQ(std::ranges::count(text, '\n'), 9);
    EXPECT_TRUE(text.starts_with("You are Sorvanite AI, a concise, accurate cybersecurity"));
    EXPECT_TRUE(text.ends_with("actionable for security researchers and journalists."));
}

TEST(ModelID, IsTrimmedAndCheckedAgainstItsCharactersAndLength)
{
    EXPECT_EQ(GeminiAssistantClient::validateModelID("  gemini-2.5-flash\n"), "gemini-2.5-flash");
    EXPECT_EQ(GeminiAssistantClient::validateModelID("meta-llama/llama-3.3-70b-instruct:free"),
              "meta-llama/llama-3.3-70b-instruct:free");
    std::string longest(128, 'a');
    EXPECT_EQ(GeminiAssistantClient::validateModelID(longest), longest);
    for (std::string bad : {std::string(129, 'a'), std::string("a..b"), std::string("a?b"), std::string("a&b"),
                            std::string(" in side "), std::string(""), std::string(" \n "), std::string("mod\xc3\xa8le"),
                            std::string("a b"), std::string("a\\b")}) {
        auto result = GeminiAssistantClient::validateModelID(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error(), Error::invalidModelID(bad)) << "the message shows the input untrimmed";
    }
}

TEST(ProviderRequest, GeminiFormat)
{
    std::vector<GeminiChatMessage> history{turn(GeminiChatRole::user, "Q1"), turn(GeminiChatRole::model, "A1")};
    auto request = built(AIProvider::gemini, " models/gemini-2.5-pro ", "  AIza-key\n", std::nullopt, history, " Why? ");
    EXPECT_EQ(request.url, "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-pro:generateContent");
    EXPECT_EQ(built(AIProvider::gemini, "gemini-2.5-pro").url, request.url);
    Json expected = {
        {"system_instruction", {{"parts", {{{"text", GeminiAssistantClient::systemInstructionText}}}}}},
        {"contents",
         {{{"role", "user"}, {"parts", {{{"text", "Q1"}}}}},
          {{"role", "model"}, {"parts", {{{"text", "A1"}}}}},
          {{"role", "user"}, {"parts", {{{"text", "Why?"}}}}}}},
        {"generationConfig", {{"temperature", 0.3}, {"maxOutputTokens", 4096}}},
    };
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("x-goog-api-key"), "AIza-key");
    EXPECT_FALSE(request.header("Authorization"));
}

TEST(ProviderRequest, AnthropicFormat)
{
    std::vector<GeminiChatMessage> history{turn(GeminiChatRole::user, "Q1"), turn(GeminiChatRole::model, "A1")};
    auto request = built(AIProvider::anthropic, "claude-sonnet-4-5", "sk-ant-x", std::nullopt, history, "Q2");
    EXPECT_EQ(request.url, "https://api.anthropic.com/v1/messages");
    Json expected = {
        {"model", "claude-sonnet-4-5"},
        {"system", GeminiAssistantClient::systemInstructionText},
        {"messages", {{{"role", "user"}, {"content", "Q1"}}, {{"role", "assistant"}, {"content", "A1"}}, {{"role", "user"}, {"content", "Q2"}}}},
        {"max_tokens", 2048},
    };
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.header("x-api-key"), "sk-ant-x");
    EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
}

TEST(ProviderRequest, OpenAIStyleFormatsAndAddresses)
{
    std::vector<GeminiChatMessage> history{turn(GeminiChatRole::model, "A0")};
    auto request = built(AIProvider::openai, "gpt-4o", " sk-proj-1 ", std::nullopt, history, "Q");
    EXPECT_EQ(request.url, "https://api.openai.com/v1/chat/completions");
    Json expected = {
        {"model", "gpt-4o"},
        {"messages",
         {{{"role", "system"}, {"content", GeminiAssistantClient::systemInstructionText}},
          {{"role", "assistant"}, {"content", "A0"}},
          {{"role", "user"}, {"content", "Q"}}}},
        {"temperature", 0.3},
        {"max_tokens", 2048},
    };
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-proj-1");
    EXPECT_FALSE(request.header("X-Title"));

    auto router = built(AIProvider::openRouter, "openai/gpt-4o-mini");
    EXPECT_EQ(router.url, "https://openrouter.ai/api/v1/chat/completions");
    EXPECT_EQ(router.header("X-Title"), "Sorvanite-3.0");
    EXPECT_EQ(built(AIProvider::groq, "llama-3.3-70b-versatile").url, "https://api.groq.com/openai/v1/chat/completions");
}

TEST(ProviderRequest, OnlyOpenAIReasoningModelsGetCompletionTokensAlone)
{
    struct {
        AIProvider provider;
        std::string_view model;
        bool reasoning;
    } const cases[] = {
        {AIProvider::openai, "o3-mini", true},         {AIProvider::openai, "O1-preview", true},
        {AIProvider::openai, "o4-mini", true},         {AIProvider::openai, "gpt-4o", false},
        {AIProvider::openai, "o2", false},             {AIProvider::groq, "o1-like", false},
        {AIProvider::openRouter, "o3", false},         {AIProvider::customLocal, "o1", false},
    };
    for (const auto& c : cases) {
        auto body = built(c.provider, c.model, "key", "http://127.0.0.1:1/v1/chat/completions").body;
        if (c.reasoning) {
            EXPECT_EQ(body["max_completion_tokens"], 4096) << c.model;
            EXPECT_FALSE(body.contains("temperature")) << c.model;
            EXPECT_FALSE(body.contains("max_tokens")) << c.model;
        } else {
            EXPECT_EQ(body["temperature"], 0.3) << c.model;
            EXPECT_EQ(body["max_tokens"], 2048) << c.model;
            EXPECT_FALSE(body.contains("max_completion_tokens")) << c.model;
        }
    }
}

TEST(ProviderRequest, CustomEndpoint)
{
    auto request = built(AIProvider::customLocal, "llama3", "", " http://127.0.0.1:11434/v1/chat/completions \n");
    EXPECT_EQ(request.url, "http://127.0.0.1:11434/v1/chat/completions");
    EXPECT_FALSE(request.header("Authorization")) << "no key, no Authorization header";
    EXPECT_EQ(built(AIProvider::customLocal, "llama3", " tok ", "HTTPS://models.example/v1/chat/completions").header("Authorization"),
              "Bearer tok");
    for (std::optional<std::string_view> blank : {std::optional<std::string_view>(), std::optional<std::string_view>(""),
                                                  std::optional<std::string_view>(" \t\n")})
        EXPECT_EQ(built(AIProvider::customLocal, "llama3", "", blank).url, AppSettings{}.aiCustomEndpointURL);
    for (std::string_view bad : {"ftp://127.0.0.1/v1", "localhost:11434", "not a url", "/v1/chat/completions"}) {
        auto result = build(AIProvider::customLocal, "llama3", "", bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error(), Error::invalidEndpoint(std::string(bad)));
    }
}

TEST(ProviderRequest, KeysAreRequiredByHostedProvidersOnly)
{
    for (AIProvider provider : {AIProvider::gemini, AIProvider::openai, AIProvider::anthropic, AIProvider::openRouter,
                                AIProvider::groq}) {
        auto result = build(provider, "model", " \n\t");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), Error::missingAPIKey(provider));
    }
    // The key is checked before the model identifier.
    EXPECT_EQ(build(AIProvider::gemini, "bad model", "").error(), Error::missingAPIKey(AIProvider::gemini));
    EXPECT_EQ(build(AIProvider::gemini, "bad model", "key").error(), Error::invalidModelID("bad model"));

    auto onDevice = build(AIProvider::autoOnDevice, "apple-intelligence-auto", "");
    ASSERT_FALSE(onDevice);
    EXPECT_EQ(onDevice.error().errorDescription(),
              "Invalid AI endpoint URL 'Auto On-Device AI runs locally without HTTP API URLRequest construction.'.");
}

TEST(ProviderRequest, HistoryIsLimitedToTheLast16Turns)
{
    std::vector<GeminiChatMessage> history;
    for (int i = 0; i < 20; ++i)
        history.push_back(turn(i % 2 ? GeminiChatRole::model : GeminiChatRole::user, "turn " + std::to_string(i)));
    auto body = built(AIProvider::groq, "m", "k", std::nullopt, history, "now").body;
    ASSERT_EQ(body["messages"].size(), 1u + 16u + 1u);
    EXPECT_EQ(body["messages"][1]["content"], "turn 4");
    EXPECT_EQ(body["messages"][16]["content"], "turn 19");
    EXPECT_EQ(built(AIProvider::groq, "m").body["messages"].size(), 2u);
}

TEST(ProviderRequest, AttachmentsFollowThePromptAsFencedBlocks)
{
    std::vector<GeminiContextAttachment> two{attachment("Webpage", "https://a.example/", "page text"),
                                             attachment("Hx-TLS", "a.example:443", "PostQuantum: true")};
    std::string blocks = "[Attached Context: Webpage \u2014 https://a.example/]\n```\npage text\n```\n\n"
                         "[Attached Context: Hx-TLS \u2014 a.example:443]\n```\nPostQuantum: true\n```";
    auto userText = [&](std::string_view prompt) {
        return built(AIProvider::groq, "m", "k", std::nullopt, {}, prompt, two).body["messages"].back()["content"];
    };
    EXPECT_EQ(userText("  \n "), blocks);
    EXPECT_EQ(userText(" Explain "), "Explain\n\n" + blocks);
    EXPECT_EQ(built(AIProvider::groq, "m", "k", std::nullopt, {}, "  ").body["messages"].back()["content"], "");
}

TEST(ProviderRequest, EndpointsCanPointElsewhere)
{
    AIProviderEndpoints endpoints{"http://127.0.0.1:1", "http://127.0.0.1:2", "http://127.0.0.1:3", "http://127.0.0.1:4",
                                  "http://[::1]:5"};
    auto url = [&](AIProvider provider) {
        return GeminiAssistantClient::buildURLRequest(provider, "m", "k", std::nullopt, {}, "q", {}, endpoints)->http().url;
    };
    EXPECT_EQ(url(AIProvider::gemini), "http://127.0.0.1:1/v1beta/models/m:generateContent");
    EXPECT_EQ(url(AIProvider::openai), "http://127.0.0.1:2/v1/chat/completions");
    EXPECT_EQ(url(AIProvider::anthropic), "http://127.0.0.1:3/v1/messages");
    EXPECT_EQ(url(AIProvider::openRouter), "http://127.0.0.1:4/api/v1/chat/completions");
    EXPECT_EQ(url(AIProvider::groq), "http://[::1]:5/openai/v1/chat/completions");
}

// --- Replies ----------------------------------------------------------------------------------

std::expected<std::string, Error> decode(std::string_view body, long status, AIProvider provider)
{
    return GeminiAssistantClient::decodeResponseText(body, status, provider);
}

TEST(ProviderReply, SuccessfulRepliesOfEachFamily)
{
    EXPECT_EQ(decode(R"({"candidates":[{"content":{"parts":[{"text":" Hi "},{"text":"there"}]}}]})", 200, AIProvider::gemini),
              "Hi \nthere");
    EXPECT_EQ(decode(R"({"content":[{"type":"text","text":"A"},{"type":"tool_use"},{"type":"x","text":"B "}],"id":"m"})", 201,
                     AIProvider::anthropic),
              "A\nB");
    for (AIProvider provider : {AIProvider::openai, AIProvider::openRouter, AIProvider::groq, AIProvider::customLocal})
        EXPECT_EQ(decode(R"({"choices":[{"message":{"role":"assistant","content":"\n OK \n"}},{"message":{"content":"no"}}]})",
                         299, provider),
                  "OK");
    EXPECT_EQ(decode(" plain \n", 500, AIProvider::autoOnDevice), "plain");
    EXPECT_EQ(decode("\xff", 200, AIProvider::autoOnDevice), "");
}

TEST(ProviderReply, GeminiThoughtsAreUsedOnlyWhenNothingElseHasText)
{
    EXPECT_EQ(decode(R"({"candidates":[{"content":{"parts":[{"text":"thinking","thought":true},{"text":"answer","thought":false}]}}]})",
                     200, AIProvider::gemini),
              "answer");
    EXPECT_EQ(decode(R"({"candidates":[{"content":{"parts":[{"text":"t1","thought":true},{"thought":true},{"text":"t2","thought":true}]}}]})",
                     200, AIProvider::gemini),
              "t1\nt2");
}

TEST(ProviderReply, GeminiEmptyRepliesNameTheirReason)
{
    struct {
        std::string_view body;
        Error error;
    } const cases[] = {
        {R"({"candidates":[{"content":{}}],"promptFeedback":{"blockReason":"SAFETY"}})", Error::emptyModelReply("SAFETY")},
        {R"({"candidates":[{"finishReason":"MAX_TOKENS"}]})", Error::emptyModelReply("MAX_TOKENS")},
        {R"({"candidates":[{"content":{"parts":[{"text":"  "}]},"finishReason":"STOP"}]})", Error::emptyModelReply("STOP")},
        {R"({"candidates":[{}]})", Error::emptyModelReply()},
        {R"({"candidates":[]})", Error::emptyModelReply()},
        {R"({})", Error::emptyModelReply()},
        {"not json", Error::emptyModelReply()},
        // A member of the wrong type: the record does not decode, so no reason is known.
        {R"({"candidates":[{"finishReason":7}],"promptFeedback":{"blockReason":"SAFETY"}})", Error::emptyModelReply()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.body, 200, AIProvider::gemini).error(), c.error) << c.body;
}

TEST(ProviderReply, FailedStatusesCarryTheRepliesMessage)
{
    EXPECT_EQ(decode(R"({"error":{"message":"Invalid API key","type":"auth"}})", 401, AIProvider::openai).error(),
              Error::httpError(401, "Invalid API key"));
    EXPECT_EQ(decode(R"({"error":{"code":400,"message":"API key not valid","status":"INVALID_ARGUMENT"}})", 400,
                     AIProvider::gemini)
                  .error(),
              Error::httpError(400, "API key not valid"));
    EXPECT_EQ(decode(R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", 529,
                     AIProvider::anthropic)
                  .error(),
              Error::httpError(529, "Overloaded"));

    std::string page = "<html>" + std::string(1994, 'x');
    ASSERT_EQ(page.size(), 2000u);
    auto error = decode(page, 502, AIProvider::customLocal).error();
    EXPECT_EQ(error, Error::httpError(502, page.substr(0, 500)));

    EXPECT_EQ(decode("", 500, AIProvider::groq).error(), Error::httpError(500, ""));
    EXPECT_EQ(decode(R"({"error":"flat text"})", 429, AIProvider::openRouter).error(),
              Error::httpError(429, R"({"error":"flat text"})"));
    EXPECT_EQ(decode("\xff\xfe", 500, AIProvider::openai).error(), Error::httpError(500, "Unknown API error"));
    EXPECT_EQ(decode("\xff\xfe", 500, AIProvider::gemini).error(), Error::httpError(500, "Unknown Gemini error"));
    EXPECT_EQ(decode("\xff\xfe", 500, AIProvider::anthropic).error(), Error::httpError(500, "Unknown Anthropic error"));
    // The cut counts characters, not bytes.
    std::string emoji;
    for (int i = 0; i < 501; ++i)
        emoji += "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb";
    EXPECT_EQ(UnicodeText::graphemeCount(*decode(emoji, 503, AIProvider::groq).error().text()), 500u);
}

TEST(ProviderReply, HostileBodiesAreEmptyRepliesNeverCrashes)
{
    std::vector<std::string> bodies{
        "not json", "<html>502</html>", "", "[]", "\"text\"", "null", "1e400", std::string("{\"a\":1}\0x", 9),
        R"({"choices":"x","candidates":5,"content":{}})", R"({"choices":[{"message":{"content":5}}]})",
        R"({"choices":[null]})", R"({"content":[{"text":null}]})", R"({"candidates":[{"content":{"parts":[{"text":"a","thought":"yes"}]}}]})",
    };
    for (const auto& body : bodies) {
        for (AIProvider provider : {AIProvider::gemini, AIProvider::anthropic, AIProvider::openai, AIProvider::customLocal}) {
            auto result = decode(body, 200, provider);
            ASSERT_FALSE(result) << body.substr(0, 40);
            EXPECT_EQ(result.error().kind(), Error::Case::emptyModelReply) << body.substr(0, 40);
        }
    }
}

// A reply beyond the JSON limits is not read at all; it is reported as refused, naming the limit,
// never as an empty answer or one the safety filters blocked. A failed status still reports the
// status with the body's text.
TEST(ProviderReply, RepliesBeyondTheJsonLimitsAreReportedAsRefused)
{
    std::string deep = R"({"candidates":)" + std::string(200'000, '[');
    std::string deepButClosed = R"({"choices":)" + std::string(128, '[') + std::string(128, ']') + "}";
    std::string many = R"({"content":[0)";
    for (int i = 1; i < 1'000'000; ++i)
        many += ",0";
    many += "]}";
    const std::string deepText = "JSON nests deeper than 128 levels";
    const std::string manyText = "JSON holds more than 1000000 values";
    struct {
        std::string_view name;
        const std::string& body;
        const std::string& reason;
    } const cases[] = {{"deep", deep, deepText}, {"deep but closed", deepButClosed, deepText}, {"many", many, manyText}};
    for (const auto& c : cases) {
        for (AIProvider provider : {AIProvider::gemini, AIProvider::anthropic, AIProvider::openai, AIProvider::customLocal}) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::string(displayName(provider)));
            auto result = decode(c.body, 200, provider);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), Error::refusedModelReply(c.reason));
            EXPECT_EQ(result.error().errorDescription(),
                      "AI response refused as too large or too deeply nested to read (" + c.reason + ").");
        }
    }
    EXPECT_EQ(decode(deep, 502, AIProvider::openai).error(), Error::httpError(502, deep.substr(0, 500)));
    // A reply at the limits exactly is read as before.
    // The object, the array and its zeros, then the content array, its block and the block's text.
    std::string atValueLimit = R"({"x":[0)";
    for (int i = 1; i < 999'995; ++i)
        atValueLimit += ",0";
    atValueLimit += R"(],"content":[{"text":"fits"}]})";
    EXPECT_EQ(decode(atValueLimit, 200, AIProvider::anthropic), "fits");
    std::string atDepthLimit = R"({"choices":[{"message":{"content":"fits"}}],"x":)" + std::string(127, '[')
        + std::string(127, ']') + "}";
    EXPECT_EQ(decode(atDepthLimit, 200, AIProvider::openai), "fits");
}

} // namespace
} // namespace sorvanite
