#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvanite {

// A port on 127.0.0.1 where a local model server is looked for. The model list is asked at
// "/api/tags" (Ollama's tag list) or "/v1/models" (an OpenAI-style list); chat completions are
// posted to "/v1/chat/completions".
struct LocalModelServerPort {
    std::uint16_t port;
    std::string label;
    bool isOllamaTags;

    std::string probeURL() const;
    std::string chatURL() const;

    // Ollama (:11434), LM Studio (:1234), llama.cpp (:8080) and Jan (:1337), in that order.
    static std::vector<LocalModelServerPort> builtIn();
};

} // namespace sorvanite
