#include "assistant/GeminiAssistantFailure.h"

namespace sorvanite {

std::string GeminiAssistantFailure::description() const
{
    if (const auto* error = assistantError())
        return error->errorDescription();
    return transportError()->what();
}

} // namespace sorvanite
