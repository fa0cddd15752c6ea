#pragma once

#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// What the loopback fakes of model servers answer, in the real wire formats: OpenAI-style chat
// completions and model lists, and Ollama's tag list.
namespace sorvanite::test {

inline LoopbackHttpServer::Response jsonReply(int status, const nlohmann::json& body)
{
    return {status, body.dump(), {{"Content-Type", "application/json"}}};
}

// {"choices": [{"message": {"role": "assistant", "content": ...}}]}
inline LoopbackHttpServer::Response chatAnswer(std::string_view content)
{
    return jsonReply(200, {{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}});
}

// {"object": "list", "data": [{"id": ..., "object": "model"}, ...]}
inline LoopbackHttpServer::Response openAIModels(const std::vector<std::string>& ids)
{
    nlohmann::json data = nlohmann::json::array();
    for (const auto& id : ids)
        data.push_back({{"id", id}, {"object", "model"}});
    return jsonReply(200, {{"object", "list"}, {"data", data}});
}

// {"models": [{"name": ..., "size": 1}, ...]}
inline LoopbackHttpServer::Response ollamaTags(const std::vector<std::string>& names)
{
    nlohmann::json models = nlohmann::json::array();
    for (const auto& name : names)
        models.push_back({{"name", name}, {"size", 1}});
    return jsonReply(200, {{"models", models}});
}

// The requests the server received for this exact target, in order.
inline std::vector<LoopbackHttpServer::Request> requestsFor(const LoopbackHttpServer& server, std::string_view target)
{
    auto requests = server.requests();
    std::erase_if(requests, [&](const LoopbackHttpServer::Request& request) { return request.target != target; });
    return requests;
}

} // namespace sorvanite::test
