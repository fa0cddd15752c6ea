/*
 * Turns a provider's raw reply body and HTTP status into the answer text or a
 * GeminiAssistantError, without input or output and without touching the conversation. A reader
 * function per wire format first copies the JSON into a small record of optional fields; a
 * matching answer function then picks the text out of that record. decodeReply joins the two and
 * fixes the order of the outcomes: bad status, then refused JSON, then the answer. The public
 * entry point at the end chooses the pair by provider, and plain on-device text bypasses the JSON
 * path.
 */
#include "assistant/GeminiAssistantClient.h"

#include "assistant/WireRecordReader.h"
#include "base/UnicodeText.h"

namespace sorvanite {
namespace {

using namespace WireRecordReader;

// --- Gemini ---------------------------------------------------------------------------------

struct GeminiPart {
    std::optional<std::string> text;
    // Absent counts as false wherever it is read, so an unmarked part is ordinary answer text.
    std::optional<bool> thought;
};

struct GeminiCandidate {
    std::optional<std::vector<GeminiPart>> parts; // content.parts
    std::optional<std::string> finishReason;
};

// Every field is optional so that a success, a blocked prompt and an error body all fit the same
// record; geminiAnswer and httpError decide which fields matter.
struct GeminiReply {
    std::optional<std::vector<GeminiCandidate>> candidates;
    std::optional<std::string> blockReason; // promptFeedback.blockReason
    std::optional<std::string> errorMessage; // error.message
};

GeminiPart readGeminiPart(const Json& object)
{
    JsonReader::requireObject(object);
    GeminiPart part;
    part.text = optionalString(object, "text");
    if (const auto* thought = JsonReader::optionalMember(object, "thought"))
        part.thought = JsonReader::readBool(*thought, "thought");
    return part;
}

GeminiCandidate readGeminiCandidate(const Json& object)
{
    JsonReader::requireObject(object);
    GeminiCandidate candidate;
    // The result is an optional within an optional: the outer one tells whether "content" was
    // there, the inner one whether it held "parts". Only the outer is unwrapped here, so both
    // kinds of absence end as empty parts.
    auto content = optionalObject(object, "content",
                                  [](const Json& body) { return optionalArray(body, "parts", readGeminiPart); });
    if (content)
        candidate.parts = std::move(*content);
    candidate.finishReason = optionalString(object, "finishReason");
    return candidate;
}

GeminiReply readGeminiReply(const Json& object)
{
    GeminiReply reply;
    reply.candidates = optionalArray(object, "candidates", readGeminiCandidate);
    reply.blockReason = nestedString(object, "promptFeedback", "blockReason");
    auto error = optionalObject(object, "error", [](const Json& body) {
        auto message = optionalString(body, "message");
        (void)optionalString(body, "status"); // decoded for its type only
        return message;
    });
    // Flattens the nested optional: no "error" object and an "error" without a message both give
    // no message, which lets httpError fall back to the body.
    reply.errorMessage = error ? *error : std::nullopt;
    return reply;
}

// Joins with line breaks, skipping parts without text. Thought parts are left out unless
// includeThoughts is set.
std::string joinedTexts(const std::vector<GeminiPart>& parts, bool includeThoughts)
{
    std::string joined;
    bool first = true;
    for (const auto& part : parts) {
        if (!part.text || (!includeThoughts && part.thought.value_or(false)))
            continue;
        // A flag rather than a test for an empty result, so an empty first text still gets its
        // separator: "" and "a" give "\na". The caller trims the outer white space.
        if (!first)
            joined += '\n';
        joined += *part.text;
        first = false;
    }
    return joined;
}

// Tests for presence, not content: an empty string counts as text. The filter must match the one
// in joinedTexts.
bool hasText(const std::vector<GeminiPart>& parts, bool includeThoughts)
{
    return std::ranges::any_of(parts, [&](const GeminiPart& part) {
        return part.text && (includeThoughts || !part.thought.value_or(false));
    });
}

std::expected<std::string, GeminiAssistantError> geminiAnswer(const std::optional<GeminiReply>& reply)
{
    // Points into the caller's record, so nothing is copied. Only the first candidate is
    // considered; later ones are ignored.
    const std::vector<GeminiPart>* parts = nullptr;
    if (reply && reply->candidates && !reply->candidates->empty() && reply->candidates->front().parts)
        parts = &*reply->candidates->front().parts;
    // With a thought "plan" and a plain part "42" the answer is "42"; with the thought alone it is
    // "plan".
    if (parts) {
        // Thought parts only when nothing else carries text.
        bool includeThoughts = !hasText(*parts, false);
        std::string answer = UnicodeText::trimmed(joinedTexts(*parts, includeThoughts));
        if (!answer.empty())
            return answer;
    }
    if (!reply)
        return std::unexpected(GeminiAssistantError::emptyModelReply());
    // Reached only without usable text. A block reason takes precedence over the first candidate's
    // finish reason, and either is passed on to say why the reply is empty.
    if (reply->blockReason)
        return std::unexpected(GeminiAssistantError::emptyModelReply(reply->blockReason));
    if (reply->candidates && !reply->candidates->empty())
        return std::unexpected(GeminiAssistantError::emptyModelReply(reply->candidates->front().finishReason));
    return std::unexpected(GeminiAssistantError::emptyModelReply());
}

// --- Anthropic and OpenAI-style ---------------------------------------------------------------

struct TextReply {
    // readOpenAIReply fills this record by position. Both fields have the same type, so swapping
    // them would still compile but exchange answer and error.
    std::optional<std::string> text;
    std::optional<std::string> errorMessage;
};

// {"content": [{"type": ..., "text": ...}, ...]}: every block's text, joined by line breaks.
TextReply readAnthropicReply(const Json& object)
{
    auto blocks = optionalArray(object, "content", [](const Json& block) {
        JsonReader::requireObject(block);
        (void)optionalString(block, "type"); // decoded for its type only
        return optionalString(block, "text");
    });
    TextReply reply;
    if (blocks) {
        std::string joined;
        bool first = true;
        for (const auto& text : *blocks) {
            if (!text)
                continue;
            if (!first)
                joined += '\n';
            joined += *text;
            first = false;
        }
        // Set even when no block carried text, leaving an empty string rather than an absent one;
        // textAnswer treats both as an empty reply.
        reply.text = std::move(joined);
    }
    reply.errorMessage = nestedString(object, "error", "message");
    return reply;
}

// {"choices": [{"message": {"content": ...}}, ...]}: the first choice's content.
TextReply readOpenAIReply(const Json& object)
{
    return TextReply{firstChoiceContent(object), nestedString(object, "error", "message")};
}

// Shared by the Anthropic and OpenAI-style formats. Text that is only white space counts as no
// answer.
std::expected<std::string, GeminiAssistantError> textAnswer(const std::optional<TextReply>& reply)
{
    if (reply && reply->text) {
        std::string answer = UnicodeText::trimmed(*reply->text);
        if (!answer.empty())
            return answer;
    }
    return std::unexpected(GeminiAssistantError::emptyModelReply());
}

// The message of a failed reply: the record's error message, else the body as text, else the
// fallback (for a body that is not UTF-8); at most 500 characters.
GeminiAssistantError httpError(long status, const std::optional<std::string>& recordMessage, std::string_view body,
                               std::string_view fallback)
{
    // A message present in the record wins even when it is empty; the body is used only when the
    // record has none.
    std::string message;
    if (recordMessage)
        message = *recordMessage;
    else if (UnicodeText::isValidUtf8(body))
        message = std::string(body);
    else
        message = std::string(fallback);
    // Cut by grapheme, not by byte, so the limit can't split a multi-byte character.
    return GeminiAssistantError::httpError(
        static_cast<int>(status),
        UnicodeText::graphemePrefix(message, GeminiAssistantClient::maximumErrorMessageCharacters));
}

// The reply record read by `read`: an httpError for a status outside 200 to 299, else
// refusedModelReply for a body beyond the JSON limits, else the answer that `answer` takes from the
// record (absent when the body did not decode).
template<typename Read, typename Answer>
std::expected<std::string, GeminiAssistantError> decodeReply(std::string_view body, long status, Read read,
                                                             Answer answer, std::string_view unknownError)
{
    // Two layers: the outer value is missing when the JSON was refused, the inner one when the
    // body did not decode. Both become an absent reply here, while decoded itself keeps the
    // difference for the refusal check below.
    auto decoded = decodeRecordOrRefusal(body, read);
    auto reply = decoded ? std::move(*decoded) : std::nullopt;
    // Checked before the refusal so that a failed request keeps its status: a 500 with JSON nested
    // too deep is an httpError carrying the body's text, not a refusedModelReply.
    if (status < 200 || status > 299)
        return std::unexpected(httpError(status, reply ? reply->errorMessage : std::nullopt, body, unknownError));
    if (!decoded)
        return std::unexpected(GeminiAssistantError::refusedModelReply(decoded.error()));
    return answer(reply);
}

} // namespace

std::expected<std::string, GeminiAssistantError> GeminiAssistantClient::decodeResponseText(std::string_view body,
                                                                                           long statusCode,
                                                                                           AIProvider provider)
{
    // There is no default case; a provider that isn't listed would fall through to the
    // OpenAI-style reading after the switch.
    switch (provider) {
    case AIProvider::autoOnDevice:
        // On-device text is not JSON and the status plays no part. Invalid UTF-8 yields an empty
        // string as a success value, not an error.
        if (!UnicodeText::isValidUtf8(body))
            return std::string();
        return UnicodeText::trimmed(body);
    case AIProvider::gemini:
        return decodeReply(body, statusCode, readGeminiReply, geminiAnswer, "Unknown Gemini error");
    case AIProvider::anthropic:
        return decodeReply(body, statusCode, readAnthropicReply, textAnswer, "Unknown Anthropic error");
    case AIProvider::openai:
    case AIProvider::openRouter:
    case AIProvider::groq:
    case AIProvider::customLocal:
        // These four share one wire format and leave the switch for the common return below.
        break;
    }
    return decodeReply(body, statusCode, readOpenAIReply, textAnswer, "Unknown API error");
}

} // namespace sorvanite
