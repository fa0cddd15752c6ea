#pragma once

#include "assistant/DetectedLocalLLMServer.h"
#include "assistant/DeviceLanguageModel.h"
#include "assistant/GeminiChatMessage.h"
#include "assistant/GeminiContextAttachment.h"
#include "assistant/OnDeviceAIAvailability.h"
#include "assistant/OnDeviceAIEnvironment.h"
#include "assistant/TorRouting.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The assistant without a hosted provider and without any key: the device's language model, a
// model server on this machine's loopback ports, and last the offline security analyst, so that
// every question gets an answer. Also finds local or self-hosted OpenAI-compatible servers.
// Stateless; the blocking calls wait for the network and belong off the main thread.
namespace sorvanite::OnDeviceAIEngine {

// A model server that was reached but gave no answer to a chat: its name ("LM Studio (:1234)") and
// why, as the chat screen says it ("AI response refused as too large or too deeply nested to read
// (JSON nests deeper than 128 levels).").
struct LocalServerFailure {
    std::string server;
    std::string reason;

    bool operator==(const LocalServerFailure&) const = default;
};

struct GeneratedResponse {
    std::string reply;
    std::string backendLabel;
    // Set when a local server was found but its chat gave no answer, so that the analyst answered.
    std::optional<LocalServerFailure> localServerFailure;

    bool operator==(const GeneratedResponse&) const = default;
};

// The host of the Cloudflare Workers service: an endpoint there is named "Cloudflare Workers AI".
inline constexpr std::string_view cloudflareWorkersDomain = "workers.dev";

// The answer chain: with `preferOfflineAnalyst` the analyst alone; otherwise the device model
// (when available and its answer is not blank), then the first local server found on the
// environment's ports, then the analyst. The model and the server are asked with one text: the
// last 6 turns of the history, the trimmed question and the attachments. The server is found and
// asked under the caller's routing `tor`, like every other request of the assistant; its chat
// request follows no redirect. Never fails: a server that was found but whose chat failed (an
// error status, a reply refused by the JSON limits or over the size cap, no usable text, a broken
// connection) is named in the response's localServerFailure. Blocks.
GeneratedResponse generateResponse(std::string_view prompt, std::span<const GeminiContextAttachment> attachments,
                                   std::span<const GeminiChatMessage> history, bool preferOfflineAnalyst,
                                   const TorRouting& tor,
                                   const OnDeviceAIEnvironment& environment = OnDeviceAIEnvironment::standard());

// The first server that lists at least one model: candidates made from `preferredEndpoint` (its
// "/v1/models", and for a loopback host also its "/api/tags"), then the environment's ports, each
// probe URL asked once, one after another. Probes follow the Tor rule of `tor` (loopback direct,
// anything else through the proxy while Tor is on). Never fails; blocks for at most the probe
// limit per candidate.
std::optional<DetectedLocalLLMServer> detectLocalOpenSourceServer(
    std::optional<std::string_view> preferredEndpoint, const TorRouting& tor = {},
    const OnDeviceAIEnvironment& environment = OnDeviceAIEnvironment::standard());

// The readiness line: the device model ready, or the offline engine ready.
std::string statusSummary(const DeviceLanguageModel& model = *DeviceLanguageModel::platformModel());

// --- The device's language model ---------------------------------------------------------------

// Available, or unavailable with the reason text for the model's reported reason.
OnDeviceAIAvailability appleIntelligenceAvailability(
    const DeviceLanguageModel& model = *DeviceLanguageModel::platformModel());

// --- The offline security analyst ---------------------------------------------------------------

// A Markdown answer written on the device from fixed texts, without a language model or the
// network: a mode line, one section per attachment (TLS, forensic report or web page, chosen by
// the attachment's kind) and, when there are no attachments or the prompt is not blank, the fixed
// answer picked by the prompt's keywords. Deterministic for a given prompt, attachment list and
// model availability; never fails.
std::string deterministicSecurityAnalysis(std::string_view prompt, std::span<const GeminiContextAttachment> attachments,
                                          const DeviceLanguageModel& model = *DeviceLanguageModel::platformModel());

} // namespace sorvanite::OnDeviceAIEngine
