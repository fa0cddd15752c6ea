#include "threat/ForensicFinding.h"

#include "base/UnicodeText.h"
#include "threat/ThreatJson.h"

#include <algorithm>
#include <limits>

namespace sorvanite {

std::string ForensicFinding::shownText(std::string_view text)
{
    // A text of no more bytes than the characters shown holds no more characters.
    if (text.size() <= shownCharacters)
        return UnicodeText::toValidUtf8(text);
    // Only the first bytes are read: eight per character shown hold them unless the clusters are
    // longer, and a cut there ends the shown text early rather than reading more. The window ends
    // before a lead byte, so that it cuts no sequence of valid UTF-8.
    constexpr std::size_t windowBytes = 8 * shownCharacters;
    std::size_t window = std::min(text.size(), windowBytes);
    for (int step = 0; step < 3 && window < text.size() && window > 0
                       && (static_cast<unsigned char>(text[window]) & 0xC0) == 0x80;
         ++step)
        --window;
    std::string valid = UnicodeText::toValidUtf8(text.substr(0, window));
    std::size_t count = shownCharacters;
    if (window < text.size()) {
        // The window's last character may go on beyond it: it is shown only when the characters
        // before it are too few.
        std::size_t clusters = UnicodeText::graphemeCount(valid);
        count = std::min(count, clusters == 0 ? 0 : clusters - 1);
    }
    std::string prefix = UnicodeText::graphemePrefix(valid, count);
    if (window == text.size() && prefix.size() == valid.size())
        return prefix;
    prefix += shortenedMark;
    return prefix;
}

std::int64_t ForensicFinding::addedCounts(std::int64_t total, std::int64_t more)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(total, more, &sum))
        return std::numeric_limits<std::int64_t>::max();
    return sum;
}

nlohmann::ordered_json ForensicFinding::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["id"] = m_id.string();
    object["category"] = m_category;
    object["severity"] = std::string(rawValue(m_severity));
    object["title"] = m_title;
    object["pathOrTarget"] = m_pathOrTarget.text();
    object["details"] = shownText(m_details.text());
    if (m_matchedCampaign)
        object["matchedCampaign"] = shownText(m_matchedCampaign->text());
    if (m_matchCount != 1)
        object["matchCount"] = m_matchCount;
    return object;
}

ForensicFinding ForensicFinding::fromJson(const nlohmann::json& object)
{
    using namespace ThreatJson;
    JsonReader::requireObject(object);
    Uuid id = requiredUuid(object, "id");
    std::string category = requiredText(object, "category");
    auto severity = decodeRawValue<FindingSeverity>(JsonReader::requiredMember(object, "severity"), "severity");
    std::string title = requiredText(object, "title");
    std::string pathOrTarget = requiredText(object, "pathOrTarget");
    std::string details = requiredText(object, "details");
    std::optional<std::string> matchedCampaign;
    if (const auto* member = JsonReader::optionalMember(object, "matchedCampaign"))
        matchedCampaign = JsonReader::readString(*member, "matchedCampaign");
    std::int64_t matchCount = 1;
    if (const auto* member = JsonReader::optionalMember(object, "matchCount"))
        matchCount = JsonReader::readInt<std::int64_t>(*member, 1, largestMatchCount, "matchCount");
    return ForensicFinding(id, std::move(category), severity, std::move(title), SharedText(std::move(pathOrTarget)),
                           SharedText(std::move(details)),
                           matchedCampaign ? std::optional(SharedText(std::move(*matchedCampaign))) : std::nullopt,
                           matchCount);
}

} // namespace sorvanite
