#pragma once

#include "assistant/GeminiAssistantError.h"
#include "base/HttpError.h"

#include <expected>
#include <string>
#include <variant>

namespace sorvanite {

// What an assistant call reports: one of the assistant's own errors, or the transport's error
// (no connection, a timeout, a proxy failure, a reply over the size cap) passed on unchanged.
class GeminiAssistantFailure {
public:
    GeminiAssistantFailure(GeminiAssistantError error) : m_error(std::move(error)) {}
    GeminiAssistantFailure(HttpError error) : m_error(std::move(error)) {}

    // The text a screen shows: the assistant error's description, or the transport's own text.
    std::string description() const;

    const GeminiAssistantError* assistantError() const { return std::get_if<GeminiAssistantError>(&m_error); }
    const HttpError* transportError() const { return std::get_if<HttpError>(&m_error); }

private:
    std::variant<GeminiAssistantError, HttpError> m_error;
};

template<typename T>
using GeminiAssistantResult = std::expected<T, GeminiAssistantFailure>;

} // namespace sorvanite
