/*
 * Sends a chat prompt to the chosen back-end and keeps the conversation. A send copies the history
 * under the lock, works without it, and appends question and answer together once there is an
 * answer. Hosted providers get one request through hostedReply(); the custom endpoint goes down a
 * chain of fallbacks in customLocalReply(); the on-device choice goes straight to
 * OnDeviceAIEngine. Failover wraps sendMessage() and repeats it with other keys. The generation
 * counter ties a slow answer to the conversation it was asked in, so clearing meanwhile keeps it
 * out of the history.
 */
#include "assistant/GeminiAssistantClient.h"

#include "assistant/AssistantTransport.h"
#include "assistant/GeminiKeyStore.h"
#include "assistant/OnDeviceAIEngine.h"
#include "base/Iso8601.h"
#include "base/UnicodeText.h"
#include "base/Url.h"

#include <algorithm>
#include <chrono>

namespace sorvanite {
namespace {

constexpr std::string_view kPromptIsEmpty = "Prompt is empty";
constexpr std::string_view kAttachmentsOnlyPrompt = "Analyze attached security context.";
constexpr std::string_view kConnectionTestPrompt = "Reply with only: OK";
constexpr std::size_t kConnectionTestReplyCharacters = 40;
constexpr std::size_t kListedModels = 4;

// Joins the attachments as "kind: title" pairs with commas, for the stored user turn; no
// attachments gives no summary rather than an empty one.
std::optional<std::string> attachmentSummary(std::span<const GeminiContextAttachment> attachments)
{
    if (attachments.empty())
        return std::nullopt;
    std::string summary;
    for (const auto& attachment : attachments) {
        if (!summary.empty())
            summary += ", ";
        summary += attachment.kind() + ": " + attachment.title();
    }
    return summary;
}

// True for the providers whose requests go through hostedReply(). A new provider that runs locally
// must be excluded here too, or failover would demand a key for it.
bool isHostedProvider(AIProvider provider)
{
    return provider != AIProvider::autoOnDevice && provider != AIProvider::customLocal;
}

// The server's model that equals the identifier in any letter case, else its first model.
const std::string& chooseModel(const DetectedLocalLLMServer& server, std::string_view identifier)
{
    std::string wanted = UnicodeText::lowercased(identifier);
    for (const auto& model : server.models) {
        if (UnicodeText::lowercased(model) == wanted)
            return model;
    }
    return server.models.front();
}

// Whether the configured endpoint itself answered, so that its failure is worth telling: a reply
// that was read and refused, or one that came too slowly or too large. A connection that could not
// be made says only that nothing listens there.
bool endpointAnswered(const GeminiAssistantFailure& failure)
{
    const HttpError* transport = failure.transportError();
    return !transport || transport->kind() == HttpError::Kind::bodyTooLarge
        || transport->kind() == HttpError::Kind::timedOut;
}

// The note in front of the device engine's answer at the end of the configured endpoint's chain:
// what each server that was reached answered (a reason said once), or, when none was reached,
// that no local server was detected.
std::string fallbackNote(std::span<const OnDeviceAIEngine::LocalServerFailure> failures, std::string_view label)
{
    if (failures.empty())
        return "_No local open-source server detected on :11434 (Ollama) or :1234 (LM Studio) \u2014 answered "
               "automatically via "
            + std::string(label) + ". Start Ollama (`ollama serve`) or LM Studio to run local GGUF/open weights._\n\n";
    std::string note = "_";
    // Holds views into `failures`, which outlives it. Only the reason is compared: if A and B both
    // fail with "x", the note reads "_A failed: x. Answered automatically via L._" and B is not
    // named.
    std::vector<std::string_view> told;
    for (const auto& failure : failures) {
        if (std::ranges::find(told, failure.reason) != told.end())
            continue;
        told.push_back(failure.reason);
        note += failure.server + " failed: " + failure.reason;
        if (!failure.reason.ends_with('.'))
            note += '.';
        note += ' ';
    }
    return note + "Answered automatically via " + std::string(label) + "._\n\n";
}

} // namespace

GeminiAssistantClient::GeminiAssistantClient()
    : GeminiAssistantClient(OnDeviceAIEnvironment::standard(), AIProviderEndpoints{})
{
}

GeminiAssistantClient::GeminiAssistantClient(OnDeviceAIEnvironment environment, AIProviderEndpoints endpoints)
    : m_environment(std::move(environment))
    , m_endpoints(std::move(endpoints))
{
}

std::vector<GeminiChatMessage> GeminiAssistantClient::allMessages() const
{
    std::lock_guard lock(m_lock);
    return m_history;
}

void GeminiAssistantClient::clearConversation()
{
    std::lock_guard lock(m_lock);
    m_history.clear();
    // Makes an answer still on its way stale: appendMessages() compares this number with the one
    // its send began with.
    ++m_generation;
}

GeminiAssistantClient::Snapshot GeminiAssistantClient::snapshot() const
{
    // One lock for both, so the generation belongs to exactly this history.
    std::lock_guard lock(m_lock);
    return {m_history, m_generation};
}

void GeminiAssistantClient::appendMessages(GeminiChatMessage user, GeminiChatMessage reply, std::uint64_t generation)
{
    std::lock_guard lock(m_lock);
    // The conversation was cleared since the snapshot, so both turns are dropped; otherwise both
    // go in under one lock and no other send's turns can come between them.
    if (generation != m_generation)
        return;
    m_history.push_back(std::move(user));
    m_history.push_back(std::move(reply));
}

// Applies the limits and the redirect rule and sends the request, whatever its provider. HTTP
// error statuses pass through as responses, for exchange() to decode.
GeminiAssistantResult<HttpResponse> GeminiAssistantClient::performEphemeralRequest(AIProviderRequest& request,
                                                                                   const TorRouting& tor) const
{
    HttpRequest& http = request.http();
    http.totalTimeout = m_environment.limits.totalTimeout;
    http.maximumBodyBytes = m_environment.limits.maximumReplyBytes;
    // The request carries the question and may carry a key in a header of the provider's own
    // ("x-goog-api-key", "x-api-key"), which a redirect would take to whatever host it names: a
    // redirect comes back as the reply, and its status is the provider's HTTP error.
    http.followRedirects = false;
    auto response = AssistantTransport::send(http, tor);
    if (!response)
        return std::unexpected(response.error());
    // HTTP statuses start at 100, so a lower number means no real HTTP reply was read.
    if (response->status < 100)
        return std::unexpected(GeminiAssistantError::invalidResponse());
    return std::move(*response);
}

// Sends and decodes in one step. The status goes to the decoder with the body, so failures of the
// connection and refusals by the server come back through the same error type.
GeminiAssistantResult<std::string> GeminiAssistantClient::exchange(AIProviderRequest& request, AIProvider provider,
                                                                   const TorRouting& tor) const
{
    auto response = performEphemeralRequest(request, tor);
    if (!response)
        return std::unexpected(response.error());
    auto text = decodeResponseText(response->body, response->status, provider);
    if (!text)
        return std::unexpected(text.error());
    return std::move(*text);
}

GeminiAssistantResult<GeminiAssistantClient::Reply> GeminiAssistantClient::hostedReply(
    AIProvider provider, std::string_view modelID, std::string_view apiKey,
    std::optional<std::string_view> customEndpointURL, std::span<const GeminiChatMessage> history,
    std::string_view prompt, std::span<const GeminiContextAttachment> attachments, const TorRouting& tor) const
{
    auto request = buildURLRequest(provider, modelID, apiKey, customEndpointURL, history, prompt, attachments, m_endpoints);
    if (!request)
        return std::unexpected(request.error());
    auto text = exchange(*request, provider, tor);
    if (!text)
        return std::unexpected(text.error());
    return Reply{std::move(*text), std::string(modelID), std::string(displayName(provider))};
}

// The configured endpoint; then a detected server; then the on-device engine. Only the errors of
// building the first request reach the caller.
GeminiAssistantResult<GeminiAssistantClient::Reply> GeminiAssistantClient::customLocalReply(
    std::string_view modelID, std::string_view apiKey, std::optional<std::string_view> customEndpointURL,
    std::span<const GeminiChatMessage> history, std::string_view prompt,
    std::span<const GeminiContextAttachment> attachments, const TorRouting& tor) const
{
    // An absent endpoint becomes an empty one; the same trimmed text feeds both the first request
    // and the detection below.
    std::string_view endpoint = UnicodeText::trimmedView(customEndpointURL.value_or(""));
    auto request = buildURLRequest(AIProvider::customLocal, modelID, apiKey, endpoint, history, prompt, attachments,
                                   m_endpoints);
    if (!request)
        return std::unexpected(request.error());
    // The servers that were reached but gave no answer, in the order they were asked.
    std::vector<OnDeviceAIEngine::LocalServerFailure> failures;
    auto text = exchange(*request, AIProvider::customLocal, tor);
    if (text) {
        auto host = Url::parse(request->http().url)->host().value_or("");
        bool cloudflare = UnicodeText::lowercased(host).contains(OnDeviceAIEngine::cloudflareWorkersDomain);
        std::string name = (cloudflare ? "Cloudflare Workers AI (" : "Open-Source AI (") + std::string(modelID) + ")";
        return Reply{std::move(*text), std::string(modelID), std::move(name)};
    }
    if (endpointAnswered(text.error()))
        failures.push_back({"The configured endpoint", text.error().description()});

    // The detected server is asked under the same Tor rule as every other request: a server on a
    // public host goes through the proxy while Tor is on.
    if (auto server = OnDeviceAIEngine::detectLocalOpenSourceServer(endpoint, tor, m_environment)) {
        // The server's own spelling is sent: asking for "llama3" where it lists "Llama3" posts
        // "Llama3", and an unlisted name posts its first model.
        const std::string& model = chooseModel(*server, modelID);
        auto detected = buildURLRequest(AIProvider::customLocal, model, apiKey, server->chatURL.absoluteString(), history,
                                        prompt, attachments, m_endpoints);
        // From here a failure is noted rather than returned, since the on-device engine can still
        // answer.
        if (!detected) {
            failures.push_back({server->label, detected.error().errorDescription()});
        } else if (auto answer = exchange(*detected, AIProvider::customLocal, tor)) {
            return Reply{std::move(*answer), model, "Open-Source " + server->label};
        } else {
            failures.push_back({server->label, answer.error().description()});
        }
    }

    // The `false` stands where sendMessage() passes whether the offline analyst was chosen. The
    // engine may report a local server failure of its own, which joins the list before the note is
    // written.
    auto fallback = OnDeviceAIEngine::generateResponse(prompt, attachments, history, false, tor, m_environment);
    if (fallback.localServerFailure)
        failures.push_back(std::move(*fallback.localServerFailure));
    return Reply{fallbackNote(failures, fallback.backendLabel) + fallback.reply, "on-device-fallback",
                 fallback.backendLabel + " [Auto-Fallback]"};
}

GeminiAssistantResult<GeminiChatMessage> GeminiAssistantClient::sendMessage(
    std::string_view prompt, std::span<const GeminiContextAttachment> attachments, AIProvider provider,
    std::string_view modelID, std::string_view apiKey, std::optional<std::string_view> customEndpointURL,
    bool useTorSOCKS5, std::string_view torHost, std::uint16_t torPort)
{
    return sendMessage(prompt, attachments, provider, modelID, apiKey, customEndpointURL,
                       TorRouting{useTorSOCKS5, std::string(torHost), torPort});
}

GeminiAssistantResult<GeminiChatMessage> GeminiAssistantClient::sendMessage(
    std::string_view prompt, std::span<const GeminiContextAttachment> attachments, AIProvider provider,
    std::string_view modelID, std::string_view apiKey, std::optional<std::string_view> customEndpointURL,
    const TorRouting& tor)
{
    std::string_view trimmed = UnicodeText::trimmedView(prompt);
    // Attachments alone are enough to send; blank text without them fails before the lock is
    // taken.
    if (trimmed.empty() && attachments.empty())
        return std::unexpected(GeminiAssistantError::emptyModelReply(std::string(kPromptIsEmpty)));
    // The copy lets the network work run without the lock, so clearing or reading the conversation
    // need not wait for a reply. Two sends at once each see the history as it was when they began.
    auto [history, generation] = snapshot();

    // Built before the request so that its time is that of asking, but stored only with the
    // answer. The fixed sentence for an attachments-only question goes into this turn; the
    // back-ends are given the empty `trimmed`.
    GeminiChatMessage userTurn{
        .id = Uuid::randomOrNil(),
        .role = GeminiChatRole::user,
        .text = std::string(trimmed.empty() ? kAttachmentsOnlyPrompt : trimmed),
        .attachmentSummary = attachmentSummary(attachments),
        .modelID = std::string(modelID),
        .providerName = std::string(displayName(provider)),
        .timestamp = std::chrono::system_clock::now(),
    };

    // Starts as an error, so a provider value that matches no case ends in a failure.
    GeminiAssistantResult<Reply> reply = std::unexpected(GeminiAssistantError::invalidResponse());
    switch (provider) {
    case AIProvider::autoOnDevice: {
        auto answer = OnDeviceAIEngine::generateResponse(trimmed, attachments, history,
                                                         modelID == offlineAnalystModelID, tor, m_environment);
        // A local server that was found but gave no answer is named before the analyst's answer.
        if (answer.localServerFailure)
            answer.reply = fallbackNote(std::span(&*answer.localServerFailure, 1), answer.backendLabel) + answer.reply;
        reply = Reply{std::move(answer.reply), std::string(modelID), std::move(answer.backendLabel)};
        break;
    }
    case AIProvider::customLocal:
        reply = customLocalReply(modelID, apiKey, customEndpointURL, history, trimmed, attachments, tor);
        break;
    case AIProvider::gemini:
    case AIProvider::openai:
    case AIProvider::anthropic:
    case AIProvider::openRouter:
    case AIProvider::groq:
        reply = hostedReply(provider, modelID, apiKey, customEndpointURL, history, trimmed, attachments, tor);
        break;
    }
    // Nothing was stored yet, so a failed send leaves the history as it was and can be repeated
    // without doubling the question.
    if (!reply)
        return std::unexpected(reply.error());

    GeminiChatMessage replyTurn{
        .id = Uuid::randomOrNil(),
        .role = GeminiChatRole::model,
        .text = std::move(reply->text),
        .attachmentSummary = std::nullopt,
        .modelID = std::move(reply->modelID),
        .providerName = std::move(reply->providerName),
        .timestamp = std::chrono::system_clock::now(),
    };
    // The reply is copied because the caller gets it too, even when a cleared conversation keeps
    // it out of the history.
    appendMessages(std::move(userTurn), replyTurn, generation);
    return replyTurn;
}

GeminiAssistantResult<std::string> GeminiAssistantClient::testConnection(
    AIProvider provider, std::string_view modelID, std::string_view apiKey,
    std::optional<std::string_view> customEndpointURL, bool useTorSOCKS5, std::string_view torHost,
    std::uint16_t torPort)
{
    return testConnection(provider, modelID, apiKey, customEndpointURL,
                          TorRouting{useTorSOCKS5, std::string(torHost), torPort});
}

// Checks a provider without touching the history, in one of three ways: the device model's status,
// a search for a local server, or a real short prompt to a hosted provider.
GeminiAssistantResult<std::string> GeminiAssistantClient::testConnection(
    AIProvider provider, std::string_view modelID, std::string_view apiKey,
    std::optional<std::string_view> customEndpointURL, const TorRouting& tor)
{
    std::string readiness = OnDeviceAIEngine::statusSummary(*m_environment.deviceModel);
    if (provider == AIProvider::autoOnDevice)
        return readiness;
    if (provider == AIProvider::customLocal) {
        auto server = OnDeviceAIEngine::detectLocalOpenSourceServer(customEndpointURL, tor, m_environment);
        // Finding no server is reported as a normal result, because prompts would still be
        // answered on the device.
        if (!server)
            return "No local Ollama/LM Studio server running on :11434/:1234 \u2014 prompts auto-fallback to " + readiness;
        std::string models;
        // Lists four models at most, so a server with six shows its first four with three commas
        // between them.
        for (std::size_t i = 0; i < std::min(server->models.size(), kListedModels); ++i)
            models += (i > 0 ? ", " : "") + server->models[i];
        return "Connected to " + server->label + " \u00B7 Models: " + models;
    }

    auto request =
        buildURLRequest(provider, modelID, apiKey, customEndpointURL, {}, kConnectionTestPrompt, {}, m_endpoints);
    if (!request)
        return std::unexpected(request.error());
    // A steady clock is not moved by changes to the system time. The measured span covers sending
    // and decoding but not building the request.
    auto started = std::chrono::steady_clock::now();
    auto text = exchange(*request, provider, tor);
    if (!text)
        return std::unexpected(text.error());
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Cuts by grapheme, so a long reply is shortened without splitting a character made of several
    // code points.
    return "Connected to " + std::string(displayName(provider)) + " (" + std::string(modelID) + ") in "
        + std::to_string(elapsed.count()) + " ms: " + UnicodeText::graphemePrefix(*text, kConnectionTestReplyCharacters);
}

std::string GeminiAssistantClient::exportTranscriptMarkdown() const
{
    return transcriptMarkdown(allMessages(), std::chrono::system_clock::now());
}

// Writes a heading block and then one section per turn, in order. A model turn without names is
// headed "AI (model)"; turn texts go in as they are, so their own Markdown takes effect.
std::string GeminiAssistantClient::transcriptMarkdown(std::span<const GeminiChatMessage> turns,
                                                      Iso8601::TimePoint exportedAt)
{
    std::string out = "# Sorvanite 3.0 AI Security Transcript\n- Exported: " + Iso8601::format(exportedAt)
        + "\n- Messages: " + std::to_string(turns.size()) + "\n";
    for (const auto& turn : turns) {
        std::string speaker = turn.role == GeminiChatRole::user
            ? std::string("User")
            : turn.providerName.value_or("AI") + " (" + turn.modelID.value_or("model") + ")";
        out += "\n## " + speaker + " \u2014 " + Iso8601::format(turn.timestamp) + "\n";
        if (turn.attachmentSummary && !turn.attachmentSummary->empty())
            out += "_Attached context: " + *turn.attachmentSummary + "_\n";
        out += "\n" + turn.text + "\n";
    }
    return out;
}

// Chooses the keys to try and calls sendMessage() until one attempt ends the search. The result
// names the slot used and whether it differs from the primary one.
GeminiAssistantResult<GeminiAssistantClient::FailoverReply> GeminiAssistantClient::sendMessageWithFailover(
    std::string_view prompt, std::span<const GeminiContextAttachment> attachments, AIProvider provider,
    std::string_view modelID, AIKeySlot primarySlot, GeminiKeyStore& keyStore, GeminiKeyStorageMode storageMode,
    bool autoFailover, std::optional<std::string_view> customEndpointURL, bool useTorSOCKS5, std::string_view torHost,
    std::uint16_t torPort)
{
    auto reply = [](GeminiAssistantResult<GeminiChatMessage> sent, AIKeySlot slot, bool failedOver)
        -> GeminiAssistantResult<FailoverReply> {
        if (!sent)
            return std::unexpected(sent.error());
        return FailoverReply{std::move(*sent), slot, failedOver};
    };
    // The caller's endpoint and Tor settings are not passed on: this choice runs with an empty key
    // and Tor off.
    if (provider == AIProvider::autoOnDevice)
        return reply(sendMessage(prompt, attachments, provider, modelID, "", std::nullopt, false, "127.0.0.1", 9050),
                     primarySlot, false);
    if (!isHostedProvider(provider)) {
        // One attempt only, and an empty key is passed on as it is. `key` must stay in scope for
        // the call, which reads it through a view.
        SecureBytes key = keyStore.currentAPIKey(provider, primarySlot, storageMode);
        return reply(sendMessage(prompt, attachments, provider, modelID, asText(key.view()), customEndpointURL,
                                 useTorSOCKS5, torHost, torPort),
                     primarySlot, false);
    }

    std::vector<std::pair<AIKeySlot, SecureBytes>> candidates;
    if (autoFailover) {
        candidates = keyStore.orderedCandidateSlots(primarySlot, provider, storageMode);
    } else {
        SecureBytes key = keyStore.currentAPIKey(provider, primarySlot, storageMode);
        // `trimmed` points into `key`, so it is copied into a new SecureBytes before `key` ends. A
        // key of blanks alone adds no candidate and ends as missingAPIKey.
        std::string_view trimmed = UnicodeText::trimmedView(asText(key.view()));
        if (!trimmed.empty())
            candidates.emplace_back(primarySlot, SecureBytes(asBytes(trimmed)));
    }
    if (candidates.empty())
        return std::unexpected(GeminiAssistantError::missingAPIKey(provider));
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& [slot, key] = candidates[i];
        auto sent = sendMessage(prompt, attachments, provider, modelID, asText(key.view()), customEndpointURL,
                                useTorSOCKS5, torHost, torPort);
        bool last = i + 1 == candidates.size();
        // A failure that carries no assistant error, like a success, leaves this null and so never
        // counts as a refused key.
        const auto* error = sent ? nullptr : sent.error().assistantError();
        // 401, 403 and 429 are the HTTP codes for unauthorized, forbidden and too many requests,
        // which another key may get past. A 500 stops the search at once.
        bool keyRefused = error && error->kind() == GeminiAssistantError::Case::httpError
            && (error->status() == 401 || error->status() == 403 || error->status() == 429);
        // With the primary slot refused by a 429 and the second one accepted, the result carries
        // the second slot and true. The last candidate's outcome is returned whatever it is, so
        // the caller sees that error and not a general one.
        if (sent || last || !keyRefused)
            return reply(std::move(sent), slot, slot != primarySlot);
    }
    return std::unexpected(GeminiAssistantError::missingAPIKey(provider));
}

} // namespace sorvanite
