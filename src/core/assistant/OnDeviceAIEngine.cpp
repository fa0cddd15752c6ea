/*
 * Answers a question without a hosted provider by walking a fixed chain: the device model, a local
 * model server, then the offline analyst. Question, recent history and attachments are first
 * folded into one text, which the device model and the server both receive. Server discovery
 * builds an ordered candidate list, probes the model lists in turn and stops at the first that
 * names a model; the chat then uses that server's first model. Failures travel as empty optionals
 * or a failure record, so the next step can take over and the caller still learns which server
 * failed.
 */
#include "assistant/OnDeviceAIEngine.h"

#include "assistant/AssistantTransport.h"
#include "assistant/GeminiAssistantClient.h"
#include "assistant/WireRecordReader.h"
#include "base/JsonWriter.h"
#include "base/TorProxy.h"
#include "base/UnicodeText.h"

#include <set>

namespace sorvanite::OnDeviceAIEngine {
namespace {

using WireRecordReader::Json;

// Counts single messages, not question and answer pairs: from a history of 10, the fifth to the
// tenth are sent.
constexpr std::size_t kPromptHistoryTurns = 6;

// Where a server's model list is asked for, and what to do with a list that has models.
struct ProbeCandidate {
    std::string probeURL;
    std::string chatURL;
    std::string label;
    // Selects the JSON keys the reply is read with, so it must agree with the path in probeURL.
    bool isOllamaTags;
};

// Collects the parts that have content, in the order history, question, attachments, and joins
// them with a blank line, so a missing part leaves no gap. With all three absent the result is
// empty.
std::string composePrompt(std::string_view prompt, std::span<const GeminiContextAttachment> attachments,
                          std::span<const GeminiChatMessage> history)
{
    std::vector<std::string> parts;
    if (!history.empty()) {
        std::string lines = "Recent conversation:\n";
        // The min keeps last() within its precondition: a span must not be asked for more elements
        // than it holds.
        auto recent = history.last(std::min(history.size(), kPromptHistoryTurns));
        for (std::size_t i = 0; i < recent.size(); ++i) {
            if (i > 0)
                lines += '\n';
            lines += (recent[i].role == GeminiChatRole::user ? "User: " : "Assistant: ") + recent[i].text;
        }
        parts.push_back(std::move(lines));
    }
    std::string_view question = UnicodeText::trimmedView(prompt);
    if (!question.empty())
        parts.push_back("Question:\n" + std::string(question));
    if (!attachments.empty()) {
        std::string blocks;
        for (std::size_t i = 0; i < attachments.size(); ++i) {
            if (i > 0)
                blocks += "\n\n";
            const auto& attachment = attachments[i];
            blocks += "[Attached " + attachment.kind() + ": " + attachment.title() + "]\n" + attachment.content();
        }
        parts.push_back(std::move(blocks));
    }
    std::string composed;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            composed += "\n\n";
        composed += parts[i];
    }
    return composed;
}

// The candidates a preferred endpoint gives: its OpenAI-style model list, and for a loopback host
// also an Ollama tag list, both posting chats to the endpoint itself.
std::vector<ProbeCandidate> preferredCandidates(std::optional<std::string_view> preferredEndpoint)
{
    std::string_view endpoint = UnicodeText::trimmedView(preferredEndpoint.value_or(""));
    auto url = Url::parse(endpoint);
    // Without a scheme and a host no base address can be built, so such an endpoint gives no
    // candidates.
    if (endpoint.empty() || !url || !url->scheme() || !url->host())
        return {};
    std::string host = *url->host();
    // An IPv6 literal goes back between its brackets.
    bool ipv6 = host.find(':') != std::string::npos;
    // The base keeps only scheme, host and port: an endpoint on port 9000 with the path
    // "/v1/chat/completions" is probed at "/v1/models" on port 9000, while chats go to the
    // endpoint as given.
    std::string base = std::string(*url->scheme()) + "://" + (ipv6 ? "[" + host + "]" : host);
    if (auto port = url->port())
        base += ":" + std::string(*port);
    bool loopback = TorProxy::isLoopbackHost(host);
    std::string label;
    if (UnicodeText::lowercased(host).contains(cloudflareWorkersDomain))
        label = "Cloudflare Workers AI";
    else if (loopback)
        label = "Local Open-Source Server";
    else
        label = "Open-Source Server (" + host + ")";
    // The OpenAI-style list goes first, so a loopback server that offers both lists is reported
    // under this label and not as "Local Ollama".
    std::vector<ProbeCandidate> candidates{{base + "/v1/models", std::string(endpoint), label, false}};
    if (loopback)
        candidates.push_back({base + "/api/tags", std::string(endpoint), "Local Ollama", true});
    return candidates;
}

// {"models": [{"name": ...}]} or {"data": [{"id": ...}]}: the names that are present and not
// empty, in order; no value when the body is not such a list.
std::optional<std::vector<std::string>> modelNames(std::string_view body, bool isOllamaTags)
{
    // Absence has two layers here: the outer value is missing when the body cannot be decoded, the
    // inner one when the list key is absent, which then counts as an empty list.
    auto names = WireRecordReader::decodeRecord(body, [isOllamaTags](const Json& object) {
        std::string_view listKey = isOllamaTags ? "models" : "data";
        std::string_view nameKey = isOllamaTags ? "name" : "id";
        return WireRecordReader::optionalArray(object, listKey, [nameKey](const Json& entry) {
            JsonReader::requireObject(entry);
            return WireRecordReader::optionalString(entry, nameKey);
        });
    });
    if (!names)
        return std::nullopt;
    std::vector<std::string> kept;
    for (auto& name : names->value_or(std::vector<std::optional<std::string>>{})) {
        if (name && !name->empty())
            kept.push_back(std::move(*name));
    }
    return kept;
}

// An empty list means the server answered without naming a model; no value means the request
// failed, the status was outside 200 to 299 or the body was unreadable.
std::optional<std::vector<std::string>> probe(const ProbeCandidate& candidate, const TorRouting& tor,
                                              const AssistantRequestLimits& limits)
{
    HttpRequest request;
    request.url = candidate.probeURL;
    request.connectTimeout = limits.probeConnectTimeout;
    request.idleTimeout = limits.probeIdleTimeout;
    request.totalTimeout = limits.probeTotalTimeout;
    request.maximumBodyBytes = limits.maximumModelListBytes;
    auto response = AssistantTransport::send(request, tor);
    if (!response || response->status < 200 || response->status > 299)
        return std::nullopt;
    return modelNames(response->body, candidate.isOllamaTags);
}

struct LocalReply {
    std::string reply;
    std::string label;
};

// What the chat with a local server came to: its answer, or why the server found gave none; neither
// when no server was found.
struct LocalChat {
    std::optional<LocalReply> reply;
    std::optional<LocalServerFailure> failure;
};

// The answer in a local server's chat reply: an httpError for a status outside 200 to 299,
// refusedModelReply for a body beyond the JSON limits, emptyModelReply for a reply without a first
// choice's content or with a blank one.
std::expected<std::string, GeminiAssistantFailure> localChatAnswer(const HttpResponse& response)
{
    // The decoder is called for its error alone. Reading error() is valid only if no text comes
    // back, so this relies on the decoder failing for each status outside 200 to 299.
    if (response.status < 200 || response.status > 299)
        return std::unexpected(
            GeminiAssistantClient::decodeResponseText(response.body, response.status, AIProvider::customLocal).error());
    auto content = WireRecordReader::decodeRecordOrRefusal(response.body, WireRecordReader::firstChoiceContent);
    if (!content)
        return std::unexpected(GeminiAssistantError::refusedModelReply(std::move(content.error())));
    // Two optional layers surround the text. Both are checked before the string is read, and a
    // missing one ends as the same empty string a blank reply gives.
    std::string reply = *content && **content ? UnicodeText::trimmed(***content) : std::string();
    if (reply.empty())
        return std::unexpected(GeminiAssistantError::emptyModelReply());
    return reply;
}

// Asks the first local server on the environment's ports, with its first model. The request
// carries the prompt, so it follows no redirect.
LocalChat tryLocalOllamaIfRunning(const std::string& composedPrompt, const TorRouting& tor,
                                  const OnDeviceAIEnvironment& environment)
{
    auto server = detectLocalOpenSourceServer(std::nullopt, tor, environment);
    if (!server)
        return {};
    // front() is valid because detection returns only servers with at least one model. The
    // reference points into server, which lives until the function returns.
    const std::string& model = server->models.front();
    // An Ollama-style chat request: keys "model", "messages", "stream", in that order.
    nlohmann::ordered_json body;
    body["model"] = model;
    body["messages"] = nlohmann::ordered_json::array(
        {{{"role", "system"}, {"content", GeminiAssistantClient::systemInstructionText}},
         {{"role", "user"}, {"content", composedPrompt}}});
    // Asks for one complete reply, since localChatAnswer reads the whole body as a single JSON
    // record.
    body["stream"] = false;

    const auto& limits = environment.limits;
    HttpRequest request;
    request.method = "POST";
    request.url = server->chatURL.absoluteString();
    request.headers = {{"Content-Type", "application/json"}};
    request.body = JsonWriter::write(body, JsonWriter::Style::compact);
    request.connectTimeout = limits.localChatIdleTimeout;
    request.idleTimeout = limits.localChatIdleTimeout;
    request.totalTimeout = limits.totalTimeout;
    request.maximumBodyBytes = limits.maximumReplyBytes;
    request.followRedirects = false;
    auto response = AssistantTransport::send(request, tor);
    // A transport error is wrapped in the same failure type as a bad reply, so the one check below
    // covers both.
    std::expected<std::string, GeminiAssistantFailure> answer =
        response ? localChatAnswer(*response) : std::unexpected(GeminiAssistantFailure(response.error()));
    if (!answer)
        return {std::nullopt, LocalServerFailure{server->label, answer.error().description()}};
    // For the server "Ollama (:11434)" and a model "m1" the label is "Ollama (:11434): m1";
    // generateResponse then puts it in the brackets of "Local Ollama (...)".
    return {LocalReply{std::move(*answer), server->label + ": " + model}, std::nullopt};
}

// The device model's answer, trimmed; none when it is unavailable, fails or answers blank.
std::optional<std::string> askDeviceModel(const std::string& composedPrompt, DeviceLanguageModel& model)
{
    // Checked first so that respond is not called on a model that reports itself unavailable.
    if (!appleIntelligenceAvailability(model).isAvailable())
        return std::nullopt;
    auto answer = model.respond(GeminiAssistantClient::systemInstructionText, composedPrompt);
    if (!answer)
        return std::nullopt;
    std::string text = UnicodeText::trimmed(*answer);
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

GeneratedResponse generateResponse(std::string_view prompt, std::span<const GeminiContextAttachment> attachments,
                                   std::span<const GeminiChatMessage> history, bool preferOfflineAnalyst,
                                   const TorRouting& tor, const OnDeviceAIEnvironment& environment)
{
    // Dereferenced without a check, so the environment must hold a model object even where the
    // device model cannot run.
    DeviceLanguageModel& model = *environment.deviceModel;
    if (preferOfflineAnalyst)
        return {deterministicSecurityAnalysis(prompt, attachments, model), "Offline Security Analyst", std::nullopt};
    // Only the device model and the server get this text. The analyst works from the raw prompt
    // and attachments and so does not see the history.
    std::string composed = composePrompt(prompt, attachments, history);
    if (auto answer = askDeviceModel(composed, model))
        return {std::move(*answer), "Apple Intelligence (On-Device)", std::nullopt};
    auto local = tryLocalOllamaIfRunning(composed, tor, environment);
    if (local.reply)
        return {std::move(local.reply->reply), "Local Ollama (" + local.reply->label + ")", std::nullopt};
    // The failure is empty when no server was found and set when one was found but gave no answer,
    // which lets the caller tell the two apart.
    return {deterministicSecurityAnalysis(prompt, attachments, model), "Offline Security Analyst", std::move(local.failure)};
}

std::optional<DetectedLocalLLMServer> detectLocalOpenSourceServer(std::optional<std::string_view> preferredEndpoint,
                                                                  const TorRouting& tor,
                                                                  const OnDeviceAIEnvironment& environment)
{
    // The preferred candidates must come before the ports, because the first server with a model
    // wins.
    auto candidates = preferredCandidates(preferredEndpoint);
    for (const auto& port : environment.localServers)
        candidates.push_back({port.probeURL(), port.chatURL(), port.label, port.isOllamaTags});

    std::set<std::string> tried;
    for (const auto& candidate : candidates) {
        // A preferred endpoint written with the numeric loopback host and port 11434 yields the
        // same "/api/tags" URL as the built-in Ollama entry, so the second is skipped. The match
        // is by exact text: another spelling of the host is asked again.
        if (!tried.insert(candidate.probeURL).second)
            continue;
        auto chatURL = Url::parse(candidate.chatURL);
        // Both URLs must parse before anything is sent, so a server is not probed when its chat
        // URL could not be used.
        if (!Url::parse(candidate.probeURL) || !chatURL)
            continue;
        auto names = probe(candidate, tor, environment.limits);
        // A server without models is passed over like a failed probe; tryLocalOllamaIfRunning
        // depends on this when it takes the first model.
        if (names && !names->empty())
            return DetectedLocalLLMServer{candidate.label, std::move(*chatURL), std::move(*names)};
    }
    return std::nullopt;
}

// Reads only the device model's reported state. No server is probed, so the line says nothing
// about a local one.
std::string statusSummary(const DeviceLanguageModel& model)
{
    if (appleIntelligenceAvailability(model).isAvailable())
        return "Apple Intelligence On-Device Ready (Zero API Key \u00B7 100% Private)";
    return "Offline Security Engine Ready (Zero API Key \u00B7 Enable Apple Intelligence for on-device LLM)";
}

} // namespace sorvanite::OnDeviceAIEngine
