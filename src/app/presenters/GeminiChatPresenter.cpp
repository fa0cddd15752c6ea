/*
 * Runs a chat sheet whose fields are edited on the main thread and published as one state by
 * refresh(), together with values read live from the browser. Slow work gets a copy of its inputs
 * from requestParameters(), runs on a worker and returns a closure that touches the presenter back
 * on the main thread. m_isSending admits one prompt or connection test at a time; server detection
 * runs outside that limit. create() attaches the observers, then appear() loads the stored choices
 * and the client's conversation.
 */
#include "presenters/GeminiChatPresenter.h"

#include "assistant/OnDeviceAIEngine.h"
#include "base/Iso8601.h"
#include "base/UnicodeText.h"
#include "engine/BrowserViewModel.h"
#include "presenters/GitHubToolkitPresenter.h"
#include "presenters/WorkerThread.h"
#include "settings/SettingsManager.h"

#include <algorithm>
#include <chrono>
#include <openssl/crypto.h>

namespace sorvanite {
namespace {

constexpr std::size_t detectedModelsShown = 3;

// An empty optional means no server was found; providerChanged() also passes one when no worker
// could start. With models a, b, c and d the text ends in "a, b, c", as only the first three are
// named.
std::string detectionText(const std::optional<DetectedLocalLLMServer>& server)
{
    if (!server)
        return "ℹ️ No local Ollama/LM Studio detected — prompts auto-fallback to Apple Intelligence (On-Device).";
    std::string models;
    for (std::size_t i = 0; i < std::min(server->models.size(), detectedModelsShown); ++i)
        models += (i > 0 ? ", " : "") + server->models[i];
    return "✅ " + server->label + " ready: " + models;
}

} // namespace

// What one request or test of the sheet carries to its worker, fixed on the main thread when it
// starts.
struct GeminiChatPresenter::RequestParameters {
    AIProvider provider;
    std::string modelID;
    std::string endpoint;
    TorRouting routing;
};

GeminiChatPresenter::Services GeminiChatPresenter::Services::fromBrowser(const std::shared_ptr<BrowserViewModel>& browser)
{
    return Services{
        .browser = browser,
        .mainExecutor = browser->sharedMainExecutor(),
        .client = browser->geminiClient,
        .environment = OnDeviceAIEnvironment::standard(),
        // The kill-switch gate, the tunnel's proxy and Tor, as for every request the app makes
        // outside its web views.
        .networkPath = GitHubToolkitPresenter::networkPathFor(browser),
    };
}

std::shared_ptr<GeminiChatPresenter> GeminiChatPresenter::create(Services services, std::function<void()> dismiss)
{
    // make_shared needs a public constructor, and PassKey marks that one as meant for create().
    // The object must be owned by a shared_ptr before any work starts, because weak_from_this()
    // gives an empty pointer until then.
    auto presenter = std::make_shared<GeminiChatPresenter>(PassKey{}, std::move(services), std::move(dismiss));
    presenter->observeBrowser();
    presenter->refresh();
    return presenter;
}

GeminiChatPresenter::GeminiChatPresenter(PassKey, Services services, std::function<void()> dismiss)
    : m_services(std::move(services)), m_dismiss(std::move(dismiss))
{
}

void GeminiChatPresenter::observeBrowser()
{
    // The Tor badge and the kill-switch note follow the browser at once.
    auto& vm = *m_services.browser;
    // These callbacks hold a bare this. The tokens sit in the last declared member, so they are
    // destroyed before the fields refresh() reads.
    m_browserObservations.push_back(vm.torEnabled.observe([this](bool) { refresh(); }));
    m_browserObservations.push_back(vm.vpnStatusRevision.observe([this](std::int64_t) { refresh(); }));
    m_browserObservations.push_back(vm.lastAppliedSettings.observe([this](const AppSettings&) { refresh(); }));
}

// A reply from provider P with model m is titled "P (m)", and a missing provider name becomes
// "AI". An empty attachment summary is treated like an absent one, so no bare "Attached: " line
// appears.
GeminiChatState::Bubble GeminiChatPresenter::bubble(const GeminiChatMessage& message)
{
    GeminiChatState::Bubble row;
    row.id = message.id.string();
    row.isUser = message.role == GeminiChatRole::user;
    row.title = row.isUser ? std::string("You")
                           : message.providerName.value_or("AI") + " (" + message.modelID.value_or("") + ")";
    if (message.attachmentSummary && !message.attachmentSummary->empty())
        row.attachedLine = "Attached: " + *message.attachmentSummary;
    row.text = message.text;
    return row;
}

// Builds the state from scratch, so optional parts such as the readiness text or the kill-switch
// note vanish once their condition no longer holds. Methods change their fields first and call
// this last; a field changed afterwards stays unseen until the next refresh.
void GeminiChatPresenter::refresh()
{
    const auto& vm = *m_services.browser;
    auto settings = vm.currentSettings();
    GeminiChatState next;
    next.selectedProvider = m_selectedProvider;
    next.headerText = std::string(displayName(m_selectedProvider)) + " · " + m_modelInput;
    next.showsTorBadge = vm.torEnabled.get();
    if (m_selectedProvider == AIProvider::autoOnDevice)
        next.readinessText = OnDeviceAIEngine::statusSummary(*m_services.environment.deviceModel);
    next.endpointInput = m_endpointInput;
    next.modelInput = m_modelInput;
    // The mark is an exact comparison with the model field, so a model outside the suggested list
    // leaves every preset unmarked.
    for (auto preset : suggestedModels(m_selectedProvider))
        next.presets.push_back({std::string(preset), preset == m_modelInput});
    next.showsResetEndpoint = m_selectedProvider == AIProvider::customLocal;
    next.canSaveTranscript = !m_messages.empty();
    // This asks the same provider function that requestParameters() uses for routing, so the note
    // follows the rule that requests are sent under.
    if (!m_services.networkPath(vm.torEnabled.get(), settings).allowsRequests())
        next.killSwitchNote = std::string(killSwitchText);
    for (const auto& attachment : m_attachments)
        next.chips.push_back(attachment.kind() + ": " + attachment.title());
    next.statusMessage = m_statusMessage;
    for (const auto& message : m_messages)
        next.bubbles.push_back(bubble(message));
    next.errorMessage = m_errorMessage;
    next.promptInput = m_promptInput;
    next.isSending = m_isSending;
    // A blank prompt can still be sent if something is attached, the same condition sendPrompt()
    // applies after trimming.
    next.canSend = !m_isSending && (!UnicodeText::isBlank(m_promptInput) || !m_attachments.empty());
    state.set(std::move(next));
}

void GeminiChatPresenter::commit(const std::function<void(AppSettings&)>& mutation)
{
    m_services.browser->settingsManager->update(mutation);
}

void GeminiChatPresenter::commitEndpoint()
{
    commit([endpoint = m_endpointInput](AppSettings& settings) { settings.aiCustomEndpointURL = endpoint; });
}

void GeminiChatPresenter::appear()
{
    // A second call returns here, so text already typed and a provider already picked are not
    // overwritten by the stored ones.
    if (std::exchange(m_appeared, true))
        return;
    auto& vm = *m_services.browser;
    auto settings = vm.currentSettings();
    // This sheet passes an empty key, so a stored provider that requires one is replaced by the
    // on-device choice. The settings are read again so that the lines below see the replacement.
    if (requiresAPIKey(settings.aiProvider)) {
        commit([](AppSettings& record) { record.aiProvider = AIProvider::autoOnDevice; });
        settings = vm.currentSettings();
    }
    AIProvider stored = settings.aiProvider;
    // The comparison is with the initial autoOnDevice. A stored customLocal therefore counts as a
    // change and starts server detection through providerChanged(), which needs m_endpointInput
    // filled in first.
    bool changed = stored != m_selectedProvider;
    m_selectedProvider = stored;
    m_modelInput = SettingsManager::resolvedAIModelID(settings, m_selectedProvider);
    m_endpointInput = settings.aiCustomEndpointURL;
    m_messages = m_services.client->allMessages();
    // The waiting attachment is copied out and then cleared in the browser, so the next sheet does
    // not attach it again.
    if (auto pending = vm.pendingGeminiAttachment.get()) {
        addAttachment(std::move(*pending));
        vm.pendingGeminiAttachment.set(std::nullopt);
    }
    if (changed)
        providerChanged(m_selectedProvider);
    refresh();
}

void GeminiChatPresenter::selectProvider(AIProvider provider)
{
    // Picking the current provider again must not clear the error or start another detection.
    if (provider == m_selectedProvider)
        return;
    m_selectedProvider = provider;
    providerChanged(provider);
    refresh();
}

// Expects m_selectedProvider to be set already, since requestParameters() reads it. Does not
// refresh; both callers do so afterwards.
void GeminiChatPresenter::providerChanged(AIProvider provider)
{
    commit([provider](AppSettings& settings) { settings.aiProvider = provider; });
    m_modelInput = SettingsManager::resolvedAIModelID(m_services.browser->currentSettings(), provider);
    m_errorMessage.reset();
    if (provider != AIProvider::customLocal)
        return;
    // Detections are neither cancelled nor serialised: the last to finish writes the status.
    auto parameters = requestParameters();
    std::weak_ptr<GeminiChatPresenter> weakSelf = weak_from_this();
    // The outer lambda runs on the worker and uses only its captured copies. The task it returns
    // runs through the main executor, and only there is the presenter locked and changed.
    bool started = startWorkerThread(
        m_services.mainExecutor,
        [weakSelf, endpoint = m_endpointInput, routing = std::move(parameters.routing),
         environment = m_services.environment]() mutable -> MainExecutor::Task {
            auto text = detectionText(OnDeviceAIEngine::detectLocalOpenSourceServer(endpoint, routing, environment));
            return [weakSelf, text = std::move(text)]() mutable {
                if (auto self = weakSelf.lock()) {
                    self->m_statusMessage = std::move(text);
                    self->refresh();
                }
            };
        });
    // Without a thread the status reads as if no server was found, and the caller's refresh
    // publishes it.
    if (!started)
        m_statusMessage = detectionText(std::nullopt);
}

void GeminiChatPresenter::setEndpointInput(std::string text)
{
    m_endpointInput = std::move(text);
    refresh();
}

void GeminiChatPresenter::submitEndpoint()
{
    commitEndpoint();
    refresh();
}

void GeminiChatPresenter::choosePreset(const std::string& model)
{
    m_modelInput = model;
    // The choice is stored under the provider's raw value, so picking a model for one provider
    // leaves the other's choice alone.
    commit([key = std::string(rawValue(m_selectedProvider)), model](AppSettings& settings) {
        settings.aiSelectedModelByProvider[key] = model;
    });
    refresh();
}

void GeminiChatPresenter::resetEndpoint()
{
    // A default-constructed AppSettings supplies the endpoint, which keeps the default defined in
    // one place.
    m_endpointInput = AppSettings{}.aiCustomEndpointURL;
    commitEndpoint();
    m_statusMessage = "Endpoint reset to Cloudflare Workers AI.";
    refresh();
}

void GeminiChatPresenter::saveTranscriptToVault()
{
    std::string transcript = m_services.client->exportTranscriptMarkdown();
    std::string label = "AI Chat " + Iso8601::format(std::chrono::system_clock::now());
    // The wipe below comes before the result is tested, so the buffer is overwritten on success
    // and failure alike. OPENSSL_cleanse is used because a compiler may drop a plain fill of a
    // string that is about to die.
    auto note = m_services.browser->vault.get()->addNote(label, transcript);
    // The transcript is the user's conversation: no copy of it stays behind in this process.
    OPENSSL_cleanse(transcript.data(), transcript.size());
    if (note)
        m_statusMessage = "Chat sealed in ML-KEM-1024 Hx Vault.";
    else
        m_errorMessage = "Vault error: " + note.error().description();
    refresh();
}

void GeminiChatPresenter::clearConversation()
{
    m_services.client->clearConversation();
    // A request started at generation 0 finds 1 here when it comes back and drops its result.
    // m_isSending is left alone, so a new prompt has to wait until that worker returns. The draft
    // prompt and the attachments are kept.
    ++m_conversationGeneration;
    m_messages.clear();
    m_errorMessage.reset();
    m_statusMessage = "Chat cleared from RAM.";
    refresh();
}

void GeminiChatPresenter::addAttachment(GeminiContextAttachment attachment)
{
    // The text is not compared, so attaching the same kind and title twice leaves one chip with
    // the later content. Erasing comes before push_back, or the new entry would match and be
    // removed too.
    std::erase_if(m_attachments, [&](const GeminiContextAttachment& each) {
        return each.kind() == attachment.kind() && each.title() == attachment.title();
    });
    m_attachments.push_back(std::move(attachment));
    refresh();
}

void GeminiChatPresenter::attachTabText()
{
    std::weak_ptr<GeminiChatPresenter> weakSelf = weak_from_this();
    // The callback may come after the sheet has closed, so it holds the presenter weakly and does
    // nothing once it is gone.
    m_services.browser->captureCurrentPageContext([weakSelf](std::optional<GeminiContextAttachment> attachment) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (attachment) {
            // The status is set before addAttachment(), whose refresh publishes both together.
            self->m_statusMessage = "Attached active tab text.";
            self->addAttachment(std::move(*attachment));
            return;
        }
        self->m_statusMessage = "No webpage text available on active tab.";
        self->refresh();
    });
}

void GeminiChatPresenter::attachTLSAudit()
{
    if (auto attachment = m_services.browser->captureCurrentTLSContext()) {
        m_statusMessage = "Attached active Hx-TLS info.";
        addAttachment(std::move(*attachment));
        return;
    }
    m_statusMessage = "No TLS inspection record on active tab.";
    refresh();
}

void GeminiChatPresenter::attachMVTReport()
{
    const auto& report = m_services.browser->latestForensicReport.get();
    if (!report) {
        m_statusMessage = "Run a Spyware / MVT scan first.";
        refresh();
        return;
    }
    m_statusMessage = "Attached latest MVT report.";
    // The report is rendered to Markdown now, so a later scan does not alter this attachment. The
    // scan kind serves as the title: reports of two scan kinds can wait side by side, while a
    // repeat of one kind replaces the earlier.
    addAttachment(
        GeminiContextAttachment(Uuid::randomOrNil(), std::string(mvtKind), report->scanKind(), report->exportMarkdown()));
}

void GeminiChatPresenter::clearContext()
{
    m_attachments.clear();
    refresh();
}

void GeminiChatPresenter::setPromptInput(std::string text)
{
    m_promptInput = std::move(text);
    refresh();
}

// Takes a snapshot on the main thread, so edits made while a worker runs do not affect it. An
// empty model or endpoint field falls back to the stored settings, and the network path is
// computed from the same Tor switch and settings that fill the rest of the routing.
GeminiChatPresenter::RequestParameters GeminiChatPresenter::requestParameters() const
{
    const auto& vm = *m_services.browser;
    auto settings = vm.currentSettings();
    bool useTor = vm.torEnabled.get();
    return RequestParameters{
        .provider = m_selectedProvider,
        .modelID = m_modelInput.empty() ? SettingsManager::resolvedAIModelID(settings, m_selectedProvider) : m_modelInput,
        .endpoint = m_endpointInput.empty() ? settings.aiCustomEndpointURL : m_endpointInput,
        .routing = TorRouting{useTor, settings.torHost, settings.torPort, m_services.networkPath(useTor, settings)},
    };
}

// Callers set m_isSending and the status before this call and refresh after it. In the other
// order, their "working" values would overwrite the failure recorded here when no thread starts.
void GeminiChatPresenter::startWork(std::move_only_function<std::move_only_function<void(GeminiChatPresenter&)>()> work,
                                    std::string_view failedStatus)
{
    std::weak_ptr<GeminiChatPresenter> weakSelf = weak_from_this();
    bool started = startWorkerThread(m_services.mainExecutor, [weakSelf, work = std::move(work)]() mutable -> MainExecutor::Task {
        // work() is evaluated in the capture, so it runs on the worker while this inner task is
        // being built. Only the body, which applies the result, runs on the main thread. Moving
        // work() into the body would block the main thread for the whole request.
        return [weakSelf, apply = work()]() mutable {
            if (auto self = weakSelf.lock())
                apply(*self);
        };
    });
    if (!started) {
        m_isSending = false;
        m_errorMessage = std::string(noWorkerThreadText);
        m_statusMessage = std::string(failedStatus);
    }
}

void GeminiChatPresenter::sendPrompt()
{
    if (m_isSending)
        return;
    // Sending counts as submitting the endpoint field, so the address in use is also the stored
    // one.
    if (m_selectedProvider == AIProvider::customLocal)
        commitEndpoint();
    std::string prompt = UnicodeText::trimmed(m_promptInput);
    // A prompt of spaces trims to empty and stops here, unless an attachment gives the request
    // something to carry.
    if (prompt.empty() && m_attachments.empty()) {
        refresh();
        return;
    }
    auto parameters = requestParameters();
    // The exchange empties the context bar, so each attachment goes out with one prompt only.
    auto attachments = std::exchange(m_attachments, {});
    AIProvider provider = m_selectedProvider;

    m_isSending = true;
    m_promptInput.clear();
    m_errorMessage.reset();
    m_statusMessage = "Working via " + std::string(displayName(provider)) + "…";
    std::uint64_t generation = m_conversationGeneration;
    startWork([client = m_services.client, prompt = std::move(prompt), attachments = std::move(attachments),
               parameters = std::move(parameters), generation]() mutable {
        auto reply = client->sendMessage(prompt, attachments, parameters.provider, parameters.modelID, "",
                                         parameters.endpoint, parameters.routing);
        return std::move_only_function<void(GeminiChatPresenter&)>(
            [reply = std::move(reply), provider = parameters.provider, generation](GeminiChatPresenter& self) mutable {
                // Cleared before any of the exits below, so whichever is taken, the next refresh
                // allows sending again.
                self.m_isSending = false;
                // Read afresh because the conversation can be emptied without
                // m_conversationGeneration changing. A successful reply whose id is absent from
                // this history then counts as cleared even if the generation is still 0. A failed
                // reply has no id, so for it only the generation can tell.
                auto history = self.m_services.client->allMessages();
                // A reply to a conversation that was cleared meanwhile (here or by a burn) was
                // dropped by the client: the request ends as cancelled and reports nothing.
                bool cleared = generation != self.m_conversationGeneration
                    || (reply && std::ranges::none_of(history, [&](const GeminiChatMessage& message) {
                           return message.id == reply->id;
                       }));
                if (cleared) {
                    self.refresh();
                    return;
                }
                if (!reply) {
                    self.m_errorMessage = reply.error().description();
                    self.m_statusMessage = "Request failed.";
                    self.refresh();
                    return;
                }
                // The sent turn first appears in the bubbles here, since sendPrompt() adds nothing
                // to m_messages when it starts. Taking the whole history keeps the sheet's copy in
                // line with the client's.
                self.m_messages = std::move(history);
                self.m_errorMessage.reset();
                self.m_statusMessage =
                    "Reply received (" + reply->providerName.value_or(std::string(displayName(provider))) + ").";
                self.refresh();
            });
    }, "Request failed.");
    refresh();
}

void GeminiChatPresenter::testLocalConnection()
{
    // Shares m_isSending with sendPrompt(), so a test and a prompt never run at the same time.
    if (m_isSending)
        return;
    if (m_selectedProvider == AIProvider::customLocal)
        commitEndpoint();
    auto parameters = requestParameters();
    m_isSending = true;
    m_errorMessage.reset();
    m_statusMessage = "Testing " + std::string(displayName(parameters.provider)) + "…";
    startWork([client = m_services.client, parameters = std::move(parameters)]() mutable {
        auto result = client->testConnection(parameters.provider, parameters.modelID, "", parameters.endpoint,
                                             parameters.routing);
        // No generation check is needed, as a test result changes only the status and error and
        // adds no message.
        return std::move_only_function<void(GeminiChatPresenter&)>([result = std::move(result)](GeminiChatPresenter& self) {
            self.m_isSending = false;
            if (result) {
                self.m_errorMessage.reset();
                self.m_statusMessage = *result;
            } else {
                self.m_errorMessage = result.error().description();
                self.m_statusMessage = "Connection test failed.";
            }
            self.refresh();
        });
    }, "Connection test failed.");
    refresh();
}

void GeminiChatPresenter::done()
{
    // Calling an empty std::function throws, so a sheet created without a dismiss callback is
    // tolerated here.
    if (m_dismiss)
        m_dismiss();
}

} // namespace sorvanite
