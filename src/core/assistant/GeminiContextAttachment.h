#pragma once

#include "base/Uuid.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace sorvanite {

// One item of context attached to a question: a web page's text, a TLS result, a forensic
// report. Built through the constructor, which caps the content at 8,000 user-visible
// characters (grapheme clusters, so an emoji or a combining sequence is never split) and marks
// the cut. Equal when all four fields are.
class GeminiContextAttachment {
public:
    static constexpr std::size_t maximumContentCharacters = 8000;
    // A line break, "…" and the bracketed note: 28 characters.
    static constexpr std::string_view truncationMarker = "\n\u2026[truncated at 8,000 chars]";

    // `kind` names the sort of context ("Webpage", "Hx-TLS", "MVT Forensic Report"); the offline
    // analyst picks its treatment by it. `title` is a short label such as the page address.
    GeminiContextAttachment(Uuid id, std::string kind, std::string title, std::string_view content);

    const Uuid& id() const { return m_id; }
    const std::string& kind() const { return m_kind; }
    const std::string& title() const { return m_title; }
    const std::string& content() const { return m_content; }

    bool operator==(const GeminiContextAttachment&) const = default;

    // Members "id", "kind", "title", "content".
    nlohmann::ordered_json toJson() const;
    // Keeps the decoded content as it is, without the cap. Throws JsonDecodingError.
    static GeminiContextAttachment fromJson(const nlohmann::json& object);

private:
    struct Decoded {};
    GeminiContextAttachment(Decoded, Uuid id, std::string kind, std::string title, std::string content);

    Uuid m_id;
    std::string m_kind;
    std::string m_title;
    std::string m_content;
};

} // namespace sorvanite
