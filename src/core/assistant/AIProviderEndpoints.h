#pragma once

#include <string>

namespace sorvanite {

// Where the hosted AI providers' public interfaces live: "scheme://host" with an optional port,
// no trailing "/". Every request path is appended to these. The defaults are the providers' real
// addresses; tests point them at loopback servers.
struct AIProviderEndpoints {
    std::string gemini = "https://generativelanguage.googleapis.com";
    std::string openai = "https://api.openai.com";
    std::string anthropic = "https://api.anthropic.com";
    std::string openRouter = "https://openrouter.ai";
    std::string groq = "https://api.groq.com";
};

} // namespace sorvanite
