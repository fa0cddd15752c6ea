/*
 * Checks the records behind the assistant chat: context attachments, chat messages and the errors
 * shown to the user. Attachments are built directly to test the length limit, then sent through
 * JSON and back to test decoding. Messages take the same round trip, and damaged copies of their
 * JSON must be refused with JsonDecodingError. Errors are compared with their full display text,
 * so changing the wording of a listed case means changing its row here too.
 */
#include "assistant/GeminiAssistantError.h"
#include "assistant/GeminiChatMessage.h"
#include "assistant/GeminiContextAttachment.h"
#include "base/JsonDecodingError.h"
#include "base/UnicodeText.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text.append(piece);
    return text;
}

// Every call draws a new random id, so compare only the content of two results, not the
// attachments themselves.
GeminiContextAttachment attachment(std::string_view content)
{
    return GeminiContextAttachment(Uuid::random(), "Webpage", "https://example.org/", content);
}

TEST(GeminiContextAttachment, ContentUpToTheLimitIsKeptWhole)
{
    // Covers empty content, one below the limit and the limit itself; 8000 characters must still
    // come back without a marker.
    for (std::size_t count : {0u, 1u, 7999u, 8000u}) {
        std::string content(count, 'a');
        EXPECT_EQ(attachment(content).content(), content) << count;
    }
}

TEST(GeminiContextAttachment, LongerContentIsCutAfter8000CharactersAndMarked)
{
    // The line break and the ellipsis count as one character each and the bracketed text as 26,
    // which gives 28.
    EXPECT_EQ(UnicodeText::graphemeCount(GeminiContextAttachment::truncationMarker), 28u);
    // Letters, emoji of several code points, and letters with combining accents: each piece is
    // one user-visible character.
    for (std::string_view piece : {std::string_view("a"), std::string_view("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"),
                                   std::string_view("e\xcc\x81\xcc\xa3"), std::string_view("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7")}) {
        SCOPED_TRACE(testing::PrintToString(std::string(piece)));
        // 8001 is the smallest count that is cut. For flags, a cut that counted code points could
        // land between the two halves of one.
        std::string content = repeated(piece, 8001);
        std::string stored = attachment(content).content();
        EXPECT_EQ(stored, repeated(piece, 8000) + "\n\u2026[truncated at 8,000 chars]");
        // 8000 kept characters plus the 28 of the marker: the marker comes on top of the limit,
        // not out of it.
        EXPECT_EQ(UnicodeText::graphemeCount(stored), 8028u);
        // A text of 8,000 such characters is many more bytes than 8,000 and stays whole.
        EXPECT_EQ(attachment(repeated(piece, 8000)).content(), repeated(piece, 8000));
    }
}

TEST(GeminiContextAttachment, EqualityCoversEveryFieldAndDecodingKeepsLongContent)
{
    Uuid id = Uuid::random();
    GeminiContextAttachment a(id, "Hx-TLS", "example.org:443", "PostQuantum: true");
    EXPECT_EQ(a, GeminiContextAttachment(id, "Hx-TLS", "example.org:443", "PostQuantum: true"));
    EXPECT_NE(a, GeminiContextAttachment(Uuid::random(), "Hx-TLS", "example.org:443", "PostQuantum: true"));
    EXPECT_NE(a, GeminiContextAttachment(id, "Webpage", "example.org:443", "PostQuantum: true"));

    auto json = a.toJson();
    // The text comparison also fixes the key order: id, kind, title, content.
    EXPECT_EQ(json.dump(), R"({"id":")" + id.string() + R"(","kind":"Hx-TLS","title":"example.org:443","content":"PostQuantum: true"})");
    EXPECT_EQ(GeminiContextAttachment::fromJson(nlohmann::json::parse(json.dump())), a);

    std::string longContent(9000, 'x');
    // Decoding must not apply the limit again. Content already cut is 8028 characters long with
    // its marker, so a second cut would alter it.
    json["content"] = longContent;
    EXPECT_EQ(GeminiContextAttachment::fromJson(nlohmann::json::parse(json.dump())).content(), longContent);

    json.erase("title");
    EXPECT_THROW(GeminiContextAttachment::fromJson(nlohmann::json::parse(json.dump())), JsonDecodingError);
}

TEST(GeminiChatMessage, CodedFormLeavesOutAbsentFieldsAndEqualityCoversTheTimestamp)
{
    // Whole seconds keep the round trip below independent of how fractions of a second are
    // written.
    auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    GeminiChatMessage turn{Uuid::random(), GeminiChatRole::model, "Hello", std::nullopt, "llama3", std::nullopt, now};
    GeminiChatMessage later = turn;
    later.timestamp += std::chrono::seconds(1);
    EXPECT_NE(turn, later);

    auto json = turn.toJson();
    // The two nullopt fields must leave no key at all, not a null value.
    EXPECT_EQ(json.dump(), R"({"id":")" + turn.id.string() + R"(","role":"model","text":"Hello","modelID":"llama3","timestamp":")"
                               + Iso8601::format(now) + R"("})");
    EXPECT_EQ(GeminiChatMessage::fromJson(nlohmann::json::parse(json.dump())), turn);

    // Each pass parses a fresh copy, so exactly one key is missing at a time. The optional modelID
    // is not among the required keys.
    for (std::string_view key : {"id", "role", "text", "timestamp"}) {
        auto missing = nlohmann::json::parse(json.dump());
        missing.erase(std::string(key));
        EXPECT_THROW(GeminiChatMessage::fromJson(missing), JsonDecodingError) << key;
    }
    auto badRole = nlohmann::json::parse(json.dump());
    // An unknown role is an error and is not mapped to a known one.
    badRole["role"] = "assistant";
    EXPECT_THROW(GeminiChatMessage::fromJson(badRole), JsonDecodingError);
}

TEST(GeminiAssistantError, DescriptionsReadAsTheChatScreenShowsThem)
{
    using Error = GeminiAssistantError;
    // An empty reason and no reason give the same sentence, while an empty HTTP message leaves the
    // text ending in a colon and a space.
    struct {
        Error error;
        std::string_view text;
    } const cases[] = {
        {Error::missingAPIKey(AIProvider::openRouter),
         "No API key configured for OpenRouter. Paste your key and click Set or Send."},
        {Error::invalidModelID(" bad?id "),
         "Invalid model ID ' bad?id '. Allowed characters: letters, numbers, '.', '_', '-', '/', ':'."},
        {Error::invalidEndpoint("ftp://x"), "Invalid AI endpoint URL 'ftp://x'."},
        {Error::httpError(429, "Too many requests"), "AI API error (HTTP 429): Too many requests"},
        {Error::httpError(500, ""), "AI API error (HTTP 500): "},
        {Error::emptyModelReply("SAFETY"), "AI returned an empty response (SAFETY)."},
        {Error::emptyModelReply(""), "AI returned an empty response (or the prompt was blocked by safety filters)."},
        {Error::emptyModelReply(), "AI returned an empty response (or the prompt was blocked by safety filters)."},
        {Error::invalidResponse(), "Received an invalid HTTP response from AI API."},
        {Error::refusedModelReply("JSON nests deeper than 128 levels"),
         "AI response refused as too large or too deeply nested to read (JSON nests deeper than 128 levels)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.errorDescription(), c.text);
    EXPECT_EQ(Error::httpError(429, "x").status(), 429);
}

} // namespace
} // namespace sorvanite
