#pragma once

#include "SheetTestWindow.h"
#include "assistant/UnavailableDeviceLanguageModel.h"
#include "base/QueuedMainExecutor.h"
#include "engine/BrowserViewModel.h"
#include "presenters/GeminiChatPresenter.h"
#include "presenters/GitHubToolkitPresenter.h"
#include "support/LoopbackHttpServer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanite::test {

// One browser, an assistant client of its own whose device has no language model and whose local
// server ports are none (so the on-device chain ends in the offline analyst), a model server on
// 127.0.0.1 that answers OpenAI-style chats and model lists, and the sheet's services: its results
// come back through a queue the test drains, and its requests take the app's own network path.
struct GeminiChatFixture : ::testing::Test {
    bool toolkitStarted = (initializeToolkit(), true);
    std::shared_ptr<BrowserViewModel> browser = BrowserViewModel::create();
    std::shared_ptr<QueuedMainExecutor> executor = std::make_shared<QueuedMainExecutor>();
    OnDeviceAIEnvironment environment{std::make_shared<UnavailableDeviceLanguageModel>(), {}, {}};
    std::shared_ptr<GeminiAssistantClient> client =
        std::make_shared<GeminiAssistantClient>(environment, AIProviderEndpoints{});
    LoopbackHttpServer modelServer;
    int dismissals = 0;

    GeminiChatFixture()
    {
        modelServer.route("/v1/models", jsonReply({{"object", "list"},
                                                   {"data", {{{"id", "llama3.3"}}, {{"id", "qwen2.5:7b"}}}}}));
        answer("Loopback answer");
    }

    static LoopbackHttpServer::Response jsonReply(const nlohmann::json& body)
    {
        return {200, body.dump(), {{"Content-Type", "application/json"}}};
    }

    // The model server's next chat answers.
    void answer(std::string_view text)
    {
        modelServer.route("/v1/chat/completions",
                          jsonReply({{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}));
    }

    std::string chatEndpoint() const { return modelServer.baseURL() + "/v1/chat/completions"; }

    std::vector<LoopbackHttpServer::Request> chatRequests() const
    {
        auto requests = modelServer.requests();
        std::erase_if(requests, [](const auto& request) { return request.target != "/v1/chat/completions"; });
        return requests;
    }

    // The app's rule: the kill-switch gate, the tunnel's proxy, Tor.
    GeminiChatPresenter::Services services()
    {
        return {
            .browser = browser,
            .mainExecutor = executor,
            .client = client,
            .environment = environment,
            .networkPath = GitHubToolkitPresenter::networkPathFor(browser),
        };
    }

    std::shared_ptr<GeminiChatPresenter> makePresenter()
    {
        auto presenter = GeminiChatPresenter::create(services(), [this] { ++dismissals; });
        presenter->appear();
        return presenter;
    }

    // Selects the endpoint provider pointed at the loopback model server, and waits for its
    // detection to report.
    void useLoopbackEndpoint(GeminiChatPresenter& presenter)
    {
        presenter.setEndpointInput(chatEndpoint());
        presenter.selectProvider(AIProvider::customLocal);
        ASSERT_TRUE(executor->drainUntil(
            [&] {
                const auto& status = presenter.state.get().statusMessage;
                return status && status->find("ready: ") != std::string::npos;
            },
            std::chrono::minutes(1)));
    }

    // Runs the results of the sheet's request until it is idle again.
    void finishRequest(const GeminiChatPresenter& presenter)
    {
        ASSERT_TRUE(executor->drainUntil([&] { return !presenter.state.get().isSending; }, std::chrono::minutes(1)));
    }

    AppSettings settings() const { return browser->settingsManager->settings(); }

    // The tunnel's kill switch on while no tunnel runs: nothing may leave the machine.
    void blockTheNetwork()
    {
        browser->settingsManager->update([](AppSettings& settings) {
            settings.quantumVPNMode = QuantumVPNMode::quantumBrowserTunnel;
            settings.quantumVPNKillSwitch = true;
        });
    }
};

} // namespace sorvanite::test
