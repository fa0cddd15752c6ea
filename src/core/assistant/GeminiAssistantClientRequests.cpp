#include "assistant/GeminiAssistantClient.h"

#include "base/JsonWriter.h"
#include "base/UnicodeText.h"
#include "base/Url.h"
#include "settings/AppSettings.h"

#include <algorithm>

namespace sorvanite {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaximumModelIDLength = 128;
constexpr std::chrono::seconds kRequestTimeout{45};
constexpr double kTemperature = 0.3;
constexpr int kGeminiMaximumOutputTokens = 4096;
constexpr int kMaximumTokens = 2048;
constexpr int kReasoningModelMaximumCompletionTokens = 4096;

bool isAllowedModelIDCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
        || c == '-' || c == '/' || c == ':';
}

// The prompt, then one fenced block per attachment:
//   [Attached Context: <kind> — <title>]
//   ```
//   <content>
//   ```
std::string userText(std::string_view trimmedPrompt, std::span<const GeminiContextAttachment> attachments)
{
    if (attachments.empty())
        return std::string(trimmedPrompt);
    std::string blocks;
    for (const auto& attachment : attachments) {
        if (!blocks.empty())
            blocks += "\n\n";
        blocks += "[Attached Context: " + attachment.kind() + " \u2014 " + attachment.title() + "]\n```\n"
            + attachment.content() + "\n```";
    }
    if (trimmedPrompt.empty())
        return blocks;
    return std::string(trimmedPrompt) + "\n\n" + blocks;
}

std::span<const GeminiChatMessage> latestTurns(std::span<const GeminiChatMessage> history)
{
    std::size_t keep = std::min(history.size(), GeminiAssistantClient::maximumHistoryTurnsPerRequest);
    return history.last(keep);
}

// One role/content message, as the OpenAI-style and Anthropic formats write them.
Json message(std::string_view role, std::string_view content)
{
    Json entry;
    entry["role"] = role;
    entry["content"] = content;
    return entry;
}

Json geminiContent(std::optional<std::string_view> role, std::string_view text)
{
    Json part;
    part["text"] = text;
    Json content;
    if (role)
        content["role"] = *role;
    content["parts"] = Json::array({part});
    return content;
}

// "Bearer " and the key, built in one allocation so no partial copy of the key is left behind.
std::string bearer(std::string_view key)
{
    std::string value;
    value.reserve(7 + key.size());
    value.append("Bearer ").append(key);
    return value;
}

HttpRequest post(std::string url, const Json& body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.body = JsonWriter::write(body, JsonWriter::Style::compact);
    request.headers.reserve(4); // no reallocation moves a header that holds a key
    request.headers.push_back({"Content-Type", "application/json"});
    request.connectTimeout = kRequestTimeout;
    request.idleTimeout = kRequestTimeout;
    return request;
}

bool isHttpOrHttps(const Url& url)
{
    std::string scheme = UnicodeText::lowercased(url.scheme().value_or(""));
    return scheme == "http" || scheme == "https";
}

std::expected<AIProviderRequest, GeminiAssistantError> geminiRequest(std::string_view model, std::string_view key,
                                                                     std::span<const GeminiChatMessage> history,
                                                                     const std::string& text,
                                                                     const AIProviderEndpoints& endpoints)
{
    if (model.starts_with("models/"))
        model.remove_prefix(7);
    std::string url = endpoints.gemini + "/v1beta/models/" + std::string(model) + ":generateContent";
    if (!Url::parse(url))
        return std::unexpected(GeminiAssistantError::invalidModelID(std::string(model)));
    Json contents = Json::array();
    for (const auto& turn : history)
        contents.push_back(geminiContent(turn.role == GeminiChatRole::user ? "user" : "model", turn.text));
    contents.push_back(geminiContent("user", text));
    Json body;
    body["system_instruction"] = geminiContent(std::nullopt, GeminiAssistantClient::systemInstructionText);
    body["contents"] = std::move(contents);
    body["generationConfig"] = {{"temperature", kTemperature}, {"maxOutputTokens", kGeminiMaximumOutputTokens}};
    AIProviderRequest request(post(std::move(url), body));
    request.http().headers.push_back({"x-goog-api-key", std::string(key)});
    return request;
}

std::expected<AIProviderRequest, GeminiAssistantError> anthropicRequest(std::string_view model, std::string_view key,
                                                                        std::span<const GeminiChatMessage> history,
                                                                        const std::string& text,
                                                                        const AIProviderEndpoints& endpoints)
{
    std::string url = endpoints.anthropic + "/v1/messages";
    if (!Url::parse(url))
        return std::unexpected(GeminiAssistantError::invalidEndpoint(url));
    Json messages = Json::array();
    for (const auto& turn : history)
        messages.push_back(message(turn.role == GeminiChatRole::user ? "user" : "assistant", turn.text));
    messages.push_back(message("user", text));
    Json body;
    body["model"] = model;
    body["system"] = GeminiAssistantClient::systemInstructionText;
    body["messages"] = std::move(messages);
    body["max_tokens"] = kMaximumTokens;
    AIProviderRequest request(post(std::move(url), body));
    request.http().headers.push_back({"x-api-key", std::string(key)});
    request.http().headers.push_back({"anthropic-version", "2023-06-01"});
    return request;
}

std::string openAIStyleURL(AIProvider provider, std::optional<std::string_view> customEndpointURL,
                           const AIProviderEndpoints& endpoints)
{
    switch (provider) {
    case AIProvider::openai:
        return endpoints.openai + "/v1/chat/completions";
    case AIProvider::openRouter:
        return endpoints.openRouter + "/api/v1/chat/completions";
    case AIProvider::groq:
        return endpoints.groq + "/openai/v1/chat/completions";
    default: {
        std::string_view custom = UnicodeText::trimmedView(customEndpointURL.value_or(""));
        if (custom.empty())
            return AppSettings{}.aiCustomEndpointURL;
        return std::string(custom);
    }
    }
}

// The o1, o3 and o4 reasoning models of OpenAI take no temperature and count completion tokens
// on their own.
bool isOpenAIReasoningModel(AIProvider provider, std::string_view model)
{
    if (provider != AIProvider::openai)
        return false;
    std::string lowered = UnicodeText::lowercased(model);
    return lowered.starts_with("o1") || lowered.starts_with("o3") || lowered.starts_with("o4");
}

std::expected<AIProviderRequest, GeminiAssistantError> openAIStyleRequest(
    AIProvider provider, std::string_view model, std::string_view key, std::optional<std::string_view> customEndpointURL,
    std::span<const GeminiChatMessage> history, const std::string& text, const AIProviderEndpoints& endpoints)
{
    std::string url = openAIStyleURL(provider, customEndpointURL, endpoints);
    auto parsed = Url::parse(url);
    if (!parsed || !isHttpOrHttps(*parsed))
        return std::unexpected(GeminiAssistantError::invalidEndpoint(url));
    Json messages = Json::array();
    messages.push_back(message("system", GeminiAssistantClient::systemInstructionText));
    for (const auto& turn : history)
        messages.push_back(message(turn.role == GeminiChatRole::user ? "user" : "assistant", turn.text));
    messages.push_back(message("user", text));
    Json body;
    body["model"] = model;
    body["messages"] = std::move(messages);
    if (isOpenAIReasoningModel(provider, model)) {
        body["max_completion_tokens"] = kReasoningModelMaximumCompletionTokens;
    } else {
        body["temperature"] = kTemperature;
        body["max_tokens"] = kMaximumTokens;
    }
    AIProviderRequest request(post(std::move(url), body));
    if (!key.empty())
        request.http().headers.push_back({"Authorization", bearer(key)});
    if (provider == AIProvider::openRouter)
        request.http().headers.push_back({"X-Title", "Sorvanite-3.0"});
    return request;
}

} // namespace

std::expected<std::string, GeminiAssistantError> GeminiAssistantClient::validateModelID(std::string_view modelID)
{
    std::string_view trimmed = UnicodeText::trimmedView(modelID);
    bool valid = !trimmed.empty() && trimmed.size() <= kMaximumModelIDLength
        && std::ranges::all_of(trimmed, isAllowedModelIDCharacter) && trimmed.find("..") == std::string_view::npos;
    if (!valid)
        return std::unexpected(GeminiAssistantError::invalidModelID(std::string(modelID)));
    return std::string(trimmed);
}

std::expected<AIProviderRequest, GeminiAssistantError> GeminiAssistantClient::buildURLRequest(
    AIProvider provider, std::string_view modelID, std::string_view apiKey,
    std::optional<std::string_view> customEndpointURL, std::span<const GeminiChatMessage> history,
    std::string_view promptText, std::span<const GeminiContextAttachment> attachments,
    const AIProviderEndpoints& endpoints)
{
    // A slice of the caller's key: no copy of it is made before it goes into the header.
    std::string_view key = UnicodeText::trimmedView(apiKey);
    if (requiresAPIKey(provider) && key.empty())
        return std::unexpected(GeminiAssistantError::missingAPIKey(provider));
    auto model = validateModelID(modelID);
    if (!model)
        return std::unexpected(model.error());
    std::string text = userText(UnicodeText::trimmedView(promptText), attachments);
    auto turns = latestTurns(history);

    switch (provider) {
    case AIProvider::autoOnDevice:
        return std::unexpected(GeminiAssistantError::invalidEndpoint(
            "Auto On-Device AI runs locally without HTTP API URLRequest construction."));
    case AIProvider::gemini:
        return geminiRequest(*model, key, turns, text, endpoints);
    case AIProvider::anthropic:
        return anthropicRequest(*model, key, turns, text, endpoints);
    case AIProvider::openai:
    case AIProvider::openRouter:
    case AIProvider::groq:
    case AIProvider::customLocal:
        break;
    }
    return openAIStyleRequest(provider, *model, key, customEndpointURL, turns, text, endpoints);
}

} // namespace sorvanite
