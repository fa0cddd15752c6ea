#pragma once

#include "assistant/GeminiAssistantClient.h"
#include "assistant/GeminiContextAttachment.h"
#include "assistant/OnDeviceAIEnvironment.h"
#include "base/MainExecutor.h"
#include "base/NetworkPath.h"
#include "base/Observable.h"
#include "presenters/GeminiChatState.h"
#include "settings/AppSettings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

class BrowserViewModel;

// The assistant chat sheet: a conversation with the assistant through the two providers that need
// no key (the on-device chain, or an OpenAI-compatible endpoint / local model server), with the
// active tab's text, its TLS result or the latest forensic report attached as context. The
// conversation lives in the assistant client; the sheet shows a copy. It never holds or sends a
// key: every request passes an empty one.
//
// Made afresh for each presentation through create() and used on the main thread. Requests,
// connection tests and server detection run on worker threads and come back through the main
// executor holding the presenter weakly: a reply that arrives after the sheet closed writes
// nothing (the client still records a successful exchange). Every request leaves through the
// app's network path: none off this machine while the kill switch blocks, the tunnel's proxy
// while it runs, Tor while it is on; loopback model servers are always reached directly.
class GeminiChatPresenter final : public std::enable_shared_from_this<GeminiChatPresenter> {
public:
    // The way requests off loopback go out, decided on the main thread when one starts, from the
    // browser's Tor switch and the settings' Tor host and port.
    using NetworkPathProvider = std::function<NetworkPath(bool useTor, const AppSettings& settings)>;

    struct Services {
        std::shared_ptr<BrowserViewModel> browser;
        std::shared_ptr<MainExecutor> mainExecutor;
        std::shared_ptr<GeminiAssistantClient> client;
        // The device model and the local server ports the detection looks at.
        OnDeviceAIEnvironment environment;
        NetworkPathProvider networkPath;

        // The browser's main thread, its one assistant client and the app's request path.
        static Services fromBrowser(const std::shared_ptr<BrowserViewModel>& browser);
    };

    // Fixed texts.
    static constexpr std::string_view title = "AI Security Assistant";
    static constexpr std::string_view doneTitle = "Done";
    static constexpr std::string_view optionsTitle = "Options";
    static constexpr std::string_view keysBadge = "0 Keys · Open/On-Device";
    static constexpr std::string_view torBadge = "Tor";
    static constexpr std::string_view providerPickerTitle = "Provider";
    static constexpr std::string_view zeroKeyText = "Zero API Key";
    static constexpr std::string_view endpointPlaceholder = "Local Open-Source Endpoint URL (Ollama / LM Studio)";
    static constexpr std::string_view presetsHeader = "Model Presets";
    static constexpr std::string_view actionsHeader = "Actions";
    static constexpr std::string_view testConnectionTitle = "Test On-Device / Local Connection";
    static constexpr std::string_view resetEndpointTitle = "Reset Endpoint to Cloudflare Workers AI";
    static constexpr std::string_view saveTranscriptTitle = "Save Chat to Hx Vault";
    static constexpr std::string_view clearConversationTitle = "Clear Conversation";
    static constexpr std::string_view tabTextTitle = "+ Tab Text";
    static constexpr std::string_view tlsAuditTitle = "+ TLS Audit";
    static constexpr std::string_view mvtReportTitle = "+ MVT Report";
    static constexpr std::string_view clearContextTitle = "Clear Context";
    static constexpr std::string_view emptyTitle = "Zero-Key Open & On-Device AI";
    static constexpr std::string_view emptyText =
        "• Apple Intelligence (Auto · Zero Key): Works immediately with on-device Apple Intelligence (iOS 26+), local "
        "Ollama / LM Studio, or the Offline Security Analyst.\n"
        "• Open-Source Local Models: Switch Provider above to query local Llama, Qwen, DeepSeek R1, Mistral, Gemma 3, "
        "or Phi-4 without an API key.\n"
        "• Use the buttons above to attach Tab Text, Hx-TLS Audits, or MVT Reports.";
    static constexpr std::string_view errorTitle = "Error";
    static constexpr std::string_view promptPlaceholder = "Ask about Hx-TLS, Pegasus IoCs, CVEs…";
    static constexpr std::string_view mvtKind = "MVT Forensic Report";
    static constexpr std::string_view killSwitchText =
        "Kill switch: nothing leaves this device while the tunnel is not protecting it; on-device and 127.0.0.1 "
        "models still answer.";

    // The providers the picker offers, in order.
    static constexpr std::array<AIProvider, 2> offeredProviders{AIProvider::autoOnDevice, AIProvider::customLocal};

    // `dismiss` closes the sheet.
    static std::shared_ptr<GeminiChatPresenter> create(Services services, std::function<void()> dismiss);

    GeminiChatPresenter(const GeminiChatPresenter&) = delete;
    GeminiChatPresenter& operator=(const GeminiChatPresenter&) = delete;

    Observable<GeminiChatState> state;

    // Once per presentation: takes the stored provider, model and endpoint, the conversation and
    // the context the spyware verifier left waiting.
    void appear();

    // Provider bar and options.
    void selectProvider(AIProvider provider);
    // Typing changes only the field; submitting commits it as the stored endpoint.
    void setEndpointInput(std::string text);
    void submitEndpoint();
    void choosePreset(const std::string& model);
    void resetEndpoint();
    void saveTranscriptToVault();
    void clearConversation();

    // Context bar.
    void attachTabText();
    void attachTLSAudit();
    void attachMVTReport();
    void clearContext();
    // Replaces an attachment of the same kind and title, and goes last.
    void addAttachment(GeminiContextAttachment attachment);

    // Composer.
    void setPromptInput(std::string text);
    void sendPrompt();
    void testLocalConnection();

    void done();

    // The bubble of one turn.
    static GeminiChatState::Bubble bubble(const GeminiChatMessage& message);

private:
    struct PassKey {};

public:
    GeminiChatPresenter(PassKey, Services services, std::function<void()> dismiss);

private:
    struct RequestParameters;
    RequestParameters requestParameters() const;
    void providerChanged(AIProvider provider);
    void commit(const std::function<void(AppSettings&)>& mutation);
    void commitEndpoint();
    // Runs `work` on a worker thread and applies what it returns to the presenter, if it still
    // exists, on the main thread. Without a thread the request fails at once with `failedStatus`.
    void startWork(std::move_only_function<std::move_only_function<void(GeminiChatPresenter&)>()> work,
                   std::string_view failedStatus);
    void refresh();
    void observeBrowser();

    Services m_services;
    std::function<void()> m_dismiss;
    bool m_appeared = false;

    AIProvider m_selectedProvider = AIProvider::autoOnDevice;
    std::string m_modelInput;
    std::string m_endpointInput;
    std::string m_promptInput;
    std::vector<GeminiContextAttachment> m_attachments;
    std::vector<GeminiChatMessage> m_messages;
    bool m_isSending = false;
    std::optional<std::string> m_statusMessage;
    std::optional<std::string> m_errorMessage;
    // Raised by "Clear Conversation": a request started before it reports as cancelled.
    std::uint64_t m_conversationGeneration = 0;

    std::vector<ObservationToken> m_browserObservations;
};

} // namespace sorvanite
