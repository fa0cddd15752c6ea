#include "assistant/GeminiAssistantError.h"

namespace sorvanite {

std::string GeminiAssistantError::errorDescription() const
{
    const std::string& text = m_text;
    switch (m_case) {
    case Case::missingAPIKey:
        return "No API key configured for " + std::string(displayName(m_provider))
            + ". Paste your key and click Set or Send.";
    case Case::invalidModelID:
        return "Invalid model ID '" + text + "'. Allowed characters: letters, numbers, '.', '_', '-', '/', ':'.";
    case Case::invalidEndpoint:
        return "Invalid AI endpoint URL '" + text + "'.";
    case Case::httpError:
        return "AI API error (HTTP " + std::to_string(m_status) + "): " + text;
    case Case::emptyModelReply:
        if (!text.empty())
            return "AI returned an empty response (" + text + ").";
        return "AI returned an empty response (or the prompt was blocked by safety filters).";
    case Case::invalidResponse:
        return "Received an invalid HTTP response from AI API.";
    case Case::refusedModelReply:
        return "AI response refused as too large or too deeply nested to read (" + text + ").";
    }
    return {};
}

} // namespace sorvanite
