/*
 * Builds the loopback URLs of a local model server from its port and lists the known servers;
 * plain HTTP to a numeric address means no name lookup is needed.
 */
#include "assistant/LocalModelServerPort.h"

namespace sorvanite {

std::string LocalModelServerPort::probeURL() const
{
    return "http://127.0.0.1:" + std::to_string(port) + (isOllamaTags ? "/api/tags" : "/v1/models");
}

std::string LocalModelServerPort::chatURL() const
{
    return "http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions";
}

std::vector<LocalModelServerPort> LocalModelServerPort::builtIn()
{
    return {
        {11434, "Ollama (:11434)", true},
        {1234, "LM Studio (:1234)", false},
        {8080, "llama.cpp (:8080)", false},
        {1337, "Jan (:1337)", false},
    };
}

} // namespace sorvanite
