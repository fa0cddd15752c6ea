#pragma once

#include "settings/AIProvider.h"

#include <optional>
#include <string>

namespace sorvanite {

// The assistant's own errors, each with the text the chat screen shows (errorDescription()).
class GeminiAssistantError {
public:
    enum class Case {
        missingAPIKey,   // a hosted provider without a key
        invalidModelID,  // a model identifier outside the allowed characters or length
        invalidEndpoint, // an address that is not http or https, or a provider without one
        httpError,       // a reply status outside 200 to 299
        emptyModelReply, // a successful reply without usable text
        invalidResponse, // a reply that is not HTTP at all
        refusedModelReply, // a successful reply whose JSON nests too deep or holds too many values
    };

    static GeminiAssistantError missingAPIKey(AIProvider provider)
    {
        GeminiAssistantError error(Case::missingAPIKey);
        error.m_provider = provider;
        return error;
    }
    // Carries the identifier exactly as the caller gave it.
    static GeminiAssistantError invalidModelID(std::string identifier)
    {
        return {Case::invalidModelID, {}, 0, std::move(identifier)};
    }
    static GeminiAssistantError invalidEndpoint(std::string text)
    {
        return {Case::invalidEndpoint, {}, 0, std::move(text)};
    }
    static GeminiAssistantError httpError(int status, std::string message)
    {
        return {Case::httpError, {}, status, std::move(message)};
    }
    static GeminiAssistantError emptyModelReply() { return GeminiAssistantError(Case::emptyModelReply); }
    static GeminiAssistantError emptyModelReply(std::optional<std::string> reason)
    {
        return {Case::emptyModelReply, {}, 0, std::move(reason)};
    }
    static GeminiAssistantError invalidResponse() { return GeminiAssistantError(Case::invalidResponse); }
    // Carries what the reply was refused for ("JSON nests deeper than 128 levels").
    static GeminiAssistantError refusedModelReply(std::string reason)
    {
        return {Case::refusedModelReply, {}, 0, std::move(reason)};
    }

    Case kind() const { return m_case; }
    // The provider of missingAPIKey.
    AIProvider provider() const { return m_provider; }
    // The status of httpError.
    int status() const { return m_status; }
    // The identifier, endpoint text, error message or reason the case carries.
    std::optional<std::string> text() const { return m_hasText ? std::optional<std::string>(m_text) : std::nullopt; }

    std::string errorDescription() const;

    bool operator==(const GeminiAssistantError&) const = default;

private:
    explicit GeminiAssistantError(Case kind)
        : m_case(kind)
    {
    }
    GeminiAssistantError(Case kind, AIProvider provider, int status, std::optional<std::string> text)
        : m_case(kind)
        , m_provider(provider)
        , m_status(status)
        , m_hasText(text.has_value())
        , m_text(text.value_or(std::string()))
    {
    }

    Case m_case;
    AIProvider m_provider = AIProvider::autoOnDevice;
    int m_status = 0;
    // A text and whether there is one (rather than std::optional, which g++ 12 misreads as
    // maybe-uninitialized when moved).
    bool m_hasText = false;
    std::string m_text;
};

} // namespace sorvanite
