/*
 * Drives the chat sheet's presenter without any widgets, against the fixture's browser, assistant
 * client and loopback model server. Requests run in the background and their results wait in the
 * fixture's queue, so a test can look at the state while a request is still in progress and then
 * drain the queue to let it finish. The conversation belongs to the client and not to the
 * presenter, which is why several tests close a sheet, clear the client or open a second presenter
 * and then compare the two.
 */
#include "GeminiChatFixture.h"

#include "assistant/AssistantTransport.h"
#include "threat/ForensicScanReport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace sorvanite;
using sorvanite::test::GeminiChatFixture;

namespace {

using GeminiChatPresenterTest = GeminiChatFixture;

// These texts are matched in full against the header and status lines, so a changed provider label
// shows up here first.
constexpr std::string_view autoName = "Apple Intelligence (Auto · Zero Key)";
constexpr std::string_view localName = "Open-Source AI (Cloudflare Workers AI · Zero Key)";
constexpr std::string_view offlineReadiness =
    "Offline Security Engine Ready (Zero API Key · Enable Apple Intelligence for on-device LLM)";

GeminiContextAttachment attachment(std::string kind, std::string title, std::string_view content = "context")
{
    return GeminiContextAttachment(Uuid::random(), std::move(kind), std::move(title), content);
}

} // namespace

// Everything the sheet picks up when it opens is set up before the presenter exists, because
// makePresenter() also calls appear().
TEST_F(GeminiChatPresenterTest, AppearingTakesTheStoredChoicesTheConversationAndTheWaitingContextOnce)
{
    // A provider that needs a key is replaced by the on-device one, and stored.
    browser->settingsManager->update([](AppSettings& settings) {
        settings.aiProvider = AIProvider::gemini;
        // The stray spaces are deliberate: the header and the selected preset below must both show
        // the trimmed name.
        settings.aiSelectedModelByProvider["autoOnDevice"] = "  offline-security-analyst ";
    });
    // Goes straight to the client that the presenter will share, leaving a question and its
    // answer, hence the two bubbles.
    ASSERT_TRUE(client->sendMessage("earlier question", {}, AIProvider::autoOnDevice, "m", "", std::nullopt, false,
                                    "127.0.0.1", 9050));
    browser->pendingGeminiAttachment.set(attachment("MVT Forensic Report", "Backup scan"));

    auto presenter = makePresenter();
    const auto& state = presenter->state.get();
    EXPECT_EQ(settings().aiProvider, AIProvider::autoOnDevice);
    EXPECT_EQ(state.selectedProvider, AIProvider::autoOnDevice);
    EXPECT_EQ(state.headerText, std::string(autoName) + " · offline-security-analyst");
    EXPECT_EQ(state.readinessText, std::string(offlineReadiness));
    EXPECT_EQ(state.endpointInput, settings().aiCustomEndpointURL);
    ASSERT_EQ(state.bubbles.size(), 2u);
    EXPECT_EQ(state.bubbles[0].title, "You");
    EXPECT_EQ(state.bubbles[0].text, "earlier question");
    EXPECT_EQ(state.chips, std::vector<std::string>{"MVT Forensic Report: Backup scan"});
    EXPECT_FALSE(browser->pendingGeminiAttachment.get().has_value()) << "taken and cleared";
    // The on-device provider opens without a status line, unlike the stored endpoint provider in
    // the next test.
    EXPECT_FALSE(state.statusMessage.has_value());
    EXPECT_FALSE(state.errorMessage.has_value());
    EXPECT_TRUE(state.canSaveTranscript);
    EXPECT_TRUE(state.canSend) << "attachments alone can be sent";
    ASSERT_EQ(state.presets.size(), 2u);
    EXPECT_FALSE(state.presets[0].isSelected);
    // The second preset is the stored model, so the selection comes from the settings and not from
    // the position in the list.
    EXPECT_TRUE(state.presets[1].isSelected);
    EXPECT_FALSE(state.showsResetEndpoint);

    // The Tor badge comes and goes with the browser's switch.
    browser->torEnabled.set(true);
    // The state is fetched again after each switch, with no call on the presenter in between: it
    // follows the browser by itself.
    EXPECT_TRUE(presenter->state.get().showsTorBadge);
    browser->torEnabled.set(false);
    EXPECT_FALSE(presenter->state.get().showsTorBadge);

    // Appearing again in the same presentation changes nothing.
    presenter->clearContext();
    // Set after the first appearance. The second appear() must leave it waiting in the browser
    // rather than turn it into a chip.
    browser->pendingGeminiAttachment.set(attachment("Webpage", "https://example.org/"));
    presenter->appear();
    EXPECT_TRUE(presenter->state.get().chips.empty());
    EXPECT_TRUE(browser->pendingGeminiAttachment.get().has_value());
}

// Opens the sheet with the endpoint already in the settings, so detection starts from appear() and
// not from a choice made in the sheet.
TEST_F(GeminiChatPresenterTest, AStoredEndpointProviderIsAnnouncedAndItsServerDetected)
{
    browser->settingsManager->update([&](AppSettings& settings) {
        settings.aiProvider = AIProvider::customLocal;
        settings.aiCustomEndpointURL = chatEndpoint();
    });
    auto presenter = makePresenter();
    // Read before the queue is drained, so the model name does not depend on the detection's
    // answer.
    EXPECT_EQ(presenter->state.get().headerText, std::string(localName) + " · llama3.3");
    EXPECT_FALSE(presenter->state.get().readinessText.has_value()) << "the endpoint field shows instead";
    EXPECT_TRUE(presenter->state.get().showsResetEndpoint);
    // The detection's result is applied on this thread while the queue drains; the status line is
    // the sign that it has arrived.
    ASSERT_TRUE(executor->drainUntil([&] { return presenter->state.get().statusMessage.has_value(); },
                                     std::chrono::minutes(1)));
    const auto& status = *presenter->state.get().statusMessage;
    EXPECT_TRUE(status.starts_with("✅ ")) << status;
    // The names and their order come from the fixture's reply for /v1/models.
    EXPECT_TRUE(status.ends_with(" ready: llama3.3, qwen2.5:7b")) << status;

    // Switching back clears the error row but keeps the status line.
    presenter->selectProvider(AIProvider::autoOnDevice);
    EXPECT_EQ(settings().aiProvider, AIProvider::autoOnDevice);
    EXPECT_EQ(presenter->state.get().statusMessage, status);
    // This test stores no model for the on-device provider, so the header falls back to that
    // provider's default.
    EXPECT_EQ(presenter->state.get().headerText, std::string(autoName) + " · apple-intelligence-auto");
}

TEST_F(GeminiChatPresenterTest, APromptIsSentToTheLoopbackServerWithoutAKeyAndTheReplyShown)
{
    auto presenter = makePresenter();
    // Returns once the detection has reported, so the status read after sendPrompt() comes from
    // the sending itself.
    useLoopbackEndpoint(*presenter);
    presenter->addAttachment(attachment("Webpage", "https://example.org/"));
    // The spaces and the line break are trimmed before sending, as the first bubble's text shows.
    presenter->setPromptInput("  What is ML-KEM?\n");
    presenter->sendPrompt();

    // Nothing has been drained since sendPrompt(), so this is the state the call set by itself,
    // however fast the server answers.
    const auto& sending = presenter->state.get();
    EXPECT_TRUE(sending.isSending);
    EXPECT_FALSE(sending.canSend);
    EXPECT_EQ(sending.promptInput, "");
    EXPECT_TRUE(sending.chips.empty()) << "the chips go at once";
    EXPECT_EQ(sending.statusMessage, "Working via " + std::string(localName) + "…");
    EXPECT_EQ(settings().aiCustomEndpointURL, chatEndpoint()) << "the endpoint is committed with the request";
    presenter->sendPrompt(); // ignored while sending
    presenter->testLocalConnection();
    // An accepted connection test would have replaced this line with one that begins "Testing".
    EXPECT_EQ(presenter->state.get().statusMessage, "Working via " + std::string(localName) + "…");

    finishRequest(*presenter);
    const auto& state = presenter->state.get();
    ASSERT_EQ(state.bubbles.size(), 2u);
    EXPECT_EQ(state.bubbles[0].title, "You");
    EXPECT_EQ(state.bubbles[0].text, "What is ML-KEM?");
    EXPECT_EQ(state.bubbles[0].attachedLine, "Attached: Webpage: https://example.org/");
    EXPECT_FALSE(state.bubbles[1].isUser);
    // The model appears twice because the title adds it in brackets to a label that already
    // contains it. The status line below uses the label alone.
    EXPECT_EQ(state.bubbles[1].title, "Open-Source AI (llama3.3) (llama3.3)");
    EXPECT_EQ(state.bubbles[1].text, "Loopback answer");
    EXPECT_EQ(state.statusMessage, "Reply received (Open-Source AI (llama3.3)).");
    EXPECT_FALSE(state.errorMessage.has_value());
    // chatRequests() leaves out the model list that detection fetched, so a count of one also
    // shows that the second sendPrompt() sent nothing.
    auto requests = chatRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "") << "no key is ever sent";
    EXPECT_NE(requests[0].body.find("What is ML-KEM?"), std::string::npos);
}

// Makes the first send fail through its address alone, then repairs the address in the same sheet.
TEST_F(GeminiChatPresenterTest, AFailedSendShowsTheErrorRowAndTheNextSuccessClearsIt)
{
    auto presenter = makePresenter();
    // Not an HTTP address, so the send ends in an error, and the error must quote the address back
    // to the user.
    presenter->setEndpointInput("ftp://127.0.0.1/models");
    presenter->selectProvider(AIProvider::customLocal);
    // Lets the detection started by the provider choice report first, so that the status checked
    // after the send belongs to the send.
    ASSERT_TRUE(executor->drainUntil([&] { return presenter->state.get().statusMessage.has_value(); },
                                     std::chrono::minutes(1)));
    presenter->addAttachment(attachment("Hx-TLS", "example.org:443"));
    presenter->setPromptInput("Explain");
    presenter->sendPrompt();
    finishRequest(*presenter);

    const auto& failed = presenter->state.get();
    ASSERT_TRUE(failed.errorMessage.has_value());
    EXPECT_NE(failed.errorMessage->find("ftp://127.0.0.1/models"), std::string::npos) << *failed.errorMessage;
    EXPECT_EQ(failed.statusMessage, "Request failed.");
    // The failed question is not kept in the conversation either.
    EXPECT_TRUE(failed.bubbles.empty());
    EXPECT_EQ(failed.promptInput, "") << "not restored";
    EXPECT_TRUE(failed.chips.empty()) << "not restored";

    // Context buttons leave the error row; a successful reply clears it.
    presenter->attachMVTReport();
    // The browser has no forensic report yet, so the button only explains what to do first.
    EXPECT_EQ(presenter->state.get().statusMessage, "Run a Spyware / MVT scan first.");
    EXPECT_TRUE(presenter->state.get().errorMessage.has_value());
    // The new address is not submitted separately; sending takes it from the input.
    presenter->setEndpointInput(chatEndpoint());
    presenter->setPromptInput("Again");
    presenter->sendPrompt();
    EXPECT_FALSE(presenter->state.get().errorMessage.has_value()) << "cleared when the request starts";
    finishRequest(*presenter);
    EXPECT_FALSE(presenter->state.get().errorMessage.has_value());
    // Just the second question and its reply: the failed attempt left nothing behind.
    EXPECT_EQ(presenter->state.get().bubbles.size(), 2u);
}

// "Clear Conversation" while a reply is on its way, or a burn that empties the conversation: the
// request ends as cancelled, the reply is never shown or appended, and the status and error row
// stay as they were.
TEST_F(GeminiChatPresenterTest, AReplyToAClearedConversationIsReportedAsCancelled)
{
    // The two ways differ in the status they leave. Clearing through the sheet writes its own
    // message, while clearing the client behind its back leaves the "Working via" line.
    struct Case {
        const char* name;
        bool throughTheSheet;
        std::optional<std::string> status;
    };
    for (const auto& each : {Case{"Clear Conversation", true, "Chat cleared from RAM."},
                             Case{"a burn", false, "Working via " + std::string(autoName) + "…"}}) {
        SCOPED_TRACE(each.name);
        client->clearConversation();
        auto presenter = makePresenter();
        presenter->setPromptInput("secret question");
        presenter->sendPrompt();
        // The reply has been recorded by the client and waits for the main thread; the sheet is
        // still sending when the conversation is cleared.
        for (int wait = 0; executor->pendingCount() == 0 && wait < 6000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The loop above looks up to 6000 times, 10 ms apart, so it gives the reply about a
        // minute. It only counts the waiting results and does not run them, which keeps the
        // presenter in its sending state.
        ASSERT_GT(executor->pendingCount(), 0u) << "the reply never came back";
        // The client has already stored the question and the answer, so clearing has to remove a
        // reply that did arrive.
        EXPECT_EQ(client->allMessages().size(), 2u);
        EXPECT_TRUE(presenter->state.get().isSending);
        if (each.throughTheSheet)
            presenter->clearConversation();
        else
            client->clearConversation();
        // Runs the waiting result. It must still end the sending state although its conversation
        // is gone, or the sheet would stay busy.
        finishRequest(*presenter);

        const auto& state = presenter->state.get();
        EXPECT_FALSE(state.isSending);
        EXPECT_TRUE(state.bubbles.empty());
        EXPECT_EQ(state.statusMessage, each.status);
        EXPECT_FALSE(state.errorMessage.has_value());
        EXPECT_TRUE(client->allMessages().empty());
        // With no text and no chips there is nothing to send, even though the sheet is idle again.
        EXPECT_TRUE(state.canSend == false && state.promptInput.empty());
    }
}

// The sheet closes while its request runs: the reply finds no presenter and writes nothing (the
// client still keeps the exchange for the next presentation).
TEST_F(GeminiChatPresenterTest, AReplyAfterTheSheetClosedWritesNothing)
{
    auto presenter = makePresenter();
    // Draining the detection's result first leaves the chat reply as the result that the wait
    // below is meant for.
    useLoopbackEndpoint(*presenter);
    presenter->setPromptInput("Question for a closed sheet");
    presenter->sendPrompt();
    presenter->testLocalConnection(); // ignored: one request at a time
    std::weak_ptr<GeminiChatPresenter> weak = presenter;
    // Drops the test's only strong reference. That the weak one expires at once shows that the
    // running request does not keep the presenter alive.
    presenter.reset();
    EXPECT_TRUE(weak.expired());
    // Runs the reply with its presenter gone, which must be harmless. The count returned tells a
    // handled reply from a wait that ran out.
    ASSERT_GT(executor->waitAndDrain(std::chrono::minutes(1)), 0u) << "the reply came back";
    auto history = client->allMessages();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].text, "Loopback answer");

    // A new presenter over the same client shows the exchange that finished while no sheet was
    // open.
    auto next = makePresenter();
    EXPECT_EQ(next->state.get().bubbles.size(), 2u);
}

// With the kill switch blocking, nothing the sheet asks leaves the machine and the sheet says so;
// a model server on 127.0.0.1 is still reached directly.
TEST_F(GeminiChatPresenterTest, TheKillSwitchKeepsEveryRequestOffTheNetworkButLoopback)
{
    auto presenter = makePresenter();
    EXPECT_FALSE(presenter->state.get().killSwitchNote.has_value());
    // Changes only the settings; the note must appear without the presenter being told.
    blockTheNetwork();
    EXPECT_EQ(presenter->state.get().killSwitchNote, std::string(GeminiChatPresenter::killSwitchText));

    // Uses the model server's own port under a host name that is not a loopback address, so the
    // rule has to judge the host and not the port. The name ends in .example, which is reserved
    // and belongs to no real site.
    std::string remote = "http://models.example:" + std::to_string(modelServer.port()) + "/v1/chat/completions";
    presenter->setEndpointInput(remote);
    presenter->selectProvider(AIProvider::customLocal);
    ASSERT_TRUE(executor->drainUntil([&] { return presenter->state.get().statusMessage.has_value(); },
                                     std::chrono::minutes(1)));
    // A blocked detection reads the same as one that found no server; it is not shown as an error.
    EXPECT_EQ(presenter->state.get().statusMessage,
              "ℹ️ No local Ollama/LM Studio detected — prompts auto-fallback to Apple Intelligence (On-Device).");
    presenter->setPromptInput("Is this private?");
    presenter->sendPrompt();
    finishRequest(*presenter);
    const auto& state = presenter->state.get();
    ASSERT_EQ(state.bubbles.size(), 2u);
    // The prompt is still answered, by the on-device chain, and the title says so.
    EXPECT_TRUE(state.bubbles[1].title.ends_with("(on-device-fallback)")) << state.bubbles[1].title;
    presenter->testLocalConnection();
    finishRequest(*presenter);
    EXPECT_TRUE(presenter->state.get().statusMessage->starts_with("No local Ollama/LM Studio server running"));
    // Looks at the whole request log, so a model list fetched by detection would fail it just as a
    // chat would.
    EXPECT_TRUE(modelServer.requests().empty()) << "nothing was sent to the remote endpoint";

    // Same sheet, same kill switch: only the address changes, and the loopback server answers.
    presenter->setEndpointInput(chatEndpoint());
    presenter->setPromptInput("And locally?");
    presenter->sendPrompt();
    finishRequest(*presenter);
    EXPECT_EQ(presenter->state.get().bubbles.back().text, "Loopback answer");
    // One chat in all, the local question; the earlier private one never reached the server.
    EXPECT_EQ(chatRequests().size(), 1u);
}

// Attachments count as twins when both their kind and their title match.
TEST_F(GeminiChatPresenterTest, ContextAttachmentsReplaceTheirTwinAndCanBeCleared)
{
    auto presenter = makePresenter();
    presenter->addAttachment(attachment("Webpage", "https://a.example/"));
    presenter->addAttachment(attachment("Webpage", "https://b.example/"));
    // Same kind and title as the first, so that one is removed and this one goes to the end: the
    // chips read b, then a. Its different content does not make it a separate attachment.
    presenter->addAttachment(attachment("Webpage", "https://a.example/", "newer"));
    EXPECT_EQ(presenter->state.get().chips,
              (std::vector<std::string>{"Webpage: https://b.example/", "Webpage: https://a.example/"}));

    presenter->attachTLSAudit();
    EXPECT_EQ(presenter->state.get().statusMessage, "Attached active Hx-TLS info.");
    EXPECT_EQ(presenter->state.get().chips.size(), 3u);
    EXPECT_TRUE(presenter->state.get().chips.back().starts_with("Hx-TLS: "));

    // The report's "Backup scan" becomes the title in the chip. Without a report in the browser
    // the button attaches nothing.
    browser->latestForensicReport.set(ForensicScanReport(Uuid::random(), std::chrono::system_clock::now(),
                                                         "Backup scan", "target", 0, {}, 0, {}, "disclaimer"));
    presenter->attachMVTReport();
    EXPECT_EQ(presenter->state.get().statusMessage, "Attached latest MVT report.");
    EXPECT_EQ(presenter->state.get().chips.back(), "MVT Forensic Report: Backup scan");

    presenter->clearContext();
    EXPECT_TRUE(presenter->state.get().chips.empty());
    EXPECT_EQ(presenter->state.get().statusMessage, "Attached latest MVT report.") << "clearing says nothing";
}

// Walks one presenter through the sheet's remaining controls in order; later steps build on the
// conversation and the status that earlier ones leave.
TEST_F(GeminiChatPresenterTest, OptionsPresetsEndpointResetTestSaveAndClear)
{
    auto presenter = makePresenter();
    // There is no conversation yet, so there is nothing to save.
    EXPECT_FALSE(presenter->state.get().canSaveTranscript);
    presenter->choosePreset("offline-security-analyst");
    // The model is stored under its provider's own key, so each provider can keep a separate
    // choice.
    EXPECT_EQ(settings().aiSelectedModelByProvider.at("autoOnDevice"), "offline-security-analyst");
    EXPECT_TRUE(presenter->state.get().presets[1].isSelected);
    EXPECT_EQ(presenter->state.get().headerText, std::string(autoName) + " · offline-security-analyst");

    presenter->testLocalConnection();
    // Seen before the queue is drained; the result then replaces it with the readiness text, as
    // this provider has no server to contact.
    EXPECT_EQ(presenter->state.get().statusMessage, "Testing " + std::string(autoName) + "…");
    finishRequest(*presenter);
    EXPECT_EQ(presenter->state.get().statusMessage, std::string(offlineReadiness));

    presenter->setPromptInput("CVE triage");
    presenter->sendPrompt();
    finishRequest(*presenter);
    ASSERT_EQ(presenter->state.get().bubbles.size(), 2u);
    EXPECT_TRUE(presenter->state.get().canSaveTranscript);
    // Compared as a difference, so the test does not rely on the vault starting empty.
    auto notesBefore = browser->vault.get()->notes().size();
    presenter->saveTranscriptToVault();
    EXPECT_EQ(presenter->state.get().statusMessage, "Chat sealed in ML-KEM-1024 Hx Vault.");
    // Stops here on a wrong count, because back() on an empty list would be undefined behaviour.
    ASSERT_EQ(browser->vault.get()->notes().size(), notesBefore + 1);
    EXPECT_TRUE(browser->vault.get()->notes().back().label.starts_with("AI Chat 20"));
    EXPECT_EQ(presenter->state.get().bubbles.size(), 2u) << "saving keeps the conversation";

    presenter->setEndpointInput("http://127.0.0.1:1/custom");
    presenter->selectProvider(AIProvider::customLocal);
    // Waits for the prefix and not just for a status, since the line from saving is still there.
    // That earlier line is also why the optional can be read without a check.
    ASSERT_TRUE(executor->drainUntil([&] { return presenter->state.get().statusMessage->starts_with("ℹ️"); },
                                     std::chrono::minutes(1)));
    presenter->submitEndpoint();
    // The typed address reaches the settings through submitEndpoint(), without a request being
    // sent.
    EXPECT_EQ(settings().aiCustomEndpointURL, "http://127.0.0.1:1/custom");
    presenter->resetEndpoint();
    EXPECT_EQ(presenter->state.get().statusMessage, "Endpoint reset to Cloudflare Workers AI.");
    // Compared with a freshly made AppSettings, so a new default address needs no change in these
    // two lines.
    EXPECT_EQ(settings().aiCustomEndpointURL, AppSettings{}.aiCustomEndpointURL);
    EXPECT_EQ(presenter->state.get().endpointInput, AppSettings{}.aiCustomEndpointURL);

    presenter->clearConversation();
    EXPECT_TRUE(presenter->state.get().bubbles.empty());
    // Clearing through the sheet empties the client too, so the next sheet would not bring the
    // conversation back.
    EXPECT_TRUE(client->allMessages().empty());
    EXPECT_EQ(presenter->state.get().statusMessage, "Chat cleared from RAM.");
    EXPECT_FALSE(presenter->state.get().canSaveTranscript);
    presenter->done();
    // None of the steps before done() may dismiss the sheet, so the count is exactly one.
    EXPECT_EQ(dismissals, 1);
}
