#include "threat/STIX2Parser.h"

#include "base/UnicodeText.h"
#include "threat/STIXBundleReader.h"
#include "threat/STIXPatternExpressions.h"
#include "threat/ThreatFeedError.h"

#include <optional>
#include <unordered_set>

namespace sorvanite::STIX2Parser {
namespace {

// A feed may hold up to 64 MiB; published bundles spend 35 to 50 bytes per value, so a whole feed
// of them stays well within this count. The bundle is read as it is parsed, keeping only the
// indicators found, so a feed within these limits costs little more than its text.
constexpr JsonLimits kBundleLimits{.maximumDepth = JsonLimits{}.maximumDepth, .maximumValues = 4'000'000};

bool isUsable(const STIXObject& object)
{
    if (object.type != "indicator" || !object.pattern)
        return false;
    return !object.patternType || UnicodeText::lowercased(*object.patternType) == "stix";
}

// The value as stored for its kind, or nothing when the kind refuses it.
std::optional<std::string> normalizedValue(IoCType type, std::string_view capture)
{
    std::string trimmed = UnicodeText::trimmed(capture);
    switch (type) {
    case IoCType::domain:
        return normalizeDomain(trimmed);
    case IoCType::sha256:
        if (!STIXPatternExpressions::shared().isSha256Hex(trimmed))
            return std::nullopt;
        return UnicodeText::lowercased(trimmed);
    case IoCType::ipv4:
    case IoCType::url:
    case IoCType::email:
    case IoCType::bundleID:
        return UnicodeText::lowercased(trimmed);
    case IoCType::process:
    case IoCType::filePath:
    case IoCType::fileName:
    case IoCType::heuristic:
        return trimmed;
    }
    return std::nullopt;
}

// Collects one object's indicators, each kind and value once.
class ObjectIndicators {
public:
    ObjectIndicators(std::vector<SpywareIoC>& output, const std::string& campaign, std::string_view source,
                     const std::string& description)
        : m_output(output)
        , m_campaign(campaign)
        , m_source(source)
        , m_description(description)
    {
    }

    void add(IoCType type, std::string_view capture)
    {
        auto value = normalizedValue(type, capture);
        if (!value || value->empty())
            return;
        std::string key = std::string(rawValue(type)) + "|" + *value;
        if (!m_keys.insert(std::move(key)).second)
            return;
        m_output.emplace_back(type, std::move(*value), m_campaign, std::string(m_source), m_description);
    }

private:
    std::vector<SpywareIoC>& m_output;
    const std::string& m_campaign;
    std::string_view m_source;
    const std::string& m_description;
    std::unordered_set<std::string> m_keys;
};

void extractIndicators(const STIXObject& object, std::string_view defaultSource, std::vector<SpywareIoC>& output)
{
    const auto& expressions = STIXPatternExpressions::shared();
    std::string cleaned = expressions.stripNegatedClauses(*object.pattern);

    std::string campaign;
    if (object.name)
        campaign = *object.name;
    else if (object.firstLabel)
        campaign = *object.firstLabel;
    else
        campaign = std::string(defaultSource);
    std::string description = object.description ? *object.description
                                                 : "STIX 2.1 indicator from " + std::string(defaultSource);

    ObjectIndicators indicators(output, campaign, defaultSource, description);
    for (const auto& capture : expressions.equalityValues(cleaned))
        indicators.add(capture.type, capture.text);
    for (const auto& list : expressions.listTexts(cleaned)) {
        for (auto item : expressions.quotedItems(list.text))
            indicators.add(list.type, item);
    }
}

bool isLineBreak(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Splits at every line-break character (CR LF gives an empty line between).
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t c = byte < 0x80 ? byte : 0xFFFD;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            c = 0x85;
            length = 2;
        } else if (byte == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                   && (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            c = static_cast<unsigned char>(text[i + 2]) == 0xA8 ? 0x2028 : 0x2029;
            length = 3;
        }
        if (isLineBreak(c)) {
            out.push_back(text.substr(start, i - start));
            start = i + length;
        }
        i += length;
    }
    out.push_back(text.substr(start));
    return out;
}

struct PlainIndicator {
    IoCType type;
    std::string value;
    const char* description;
};

std::optional<PlainIndicator> readLine(std::string_view line)
{
    std::string trimmedLine = UnicodeText::trimmed(line);
    std::string_view view = trimmedLine;
    if (view.empty() || view.starts_with('#') || view.starts_with("//"))
        return std::nullopt;
    std::string token = UnicodeText::trimmed(view.substr(0, view.find_first_of(",;\t ")));
    if (token.empty())
        return std::nullopt;
    token = UnicodeText::lowercased(token);

    const auto& expressions = STIXPatternExpressions::shared();
    if (expressions.isLowercaseSha256Hex(token))
        return PlainIndicator{IoCType::sha256, std::move(token), "Imported SHA-256 indicator"};
    if (expressions.isDottedQuad(token))
        return PlainIndicator{IoCType::ipv4, std::move(token), "Imported IPv4 indicator"};
    if (token.find("://") != std::string::npos)
        return PlainIndicator{IoCType::url, std::move(token), "Imported URL indicator"};
    if (token.find('@') != std::string::npos)
        return PlainIndicator{IoCType::email, std::move(token), "Imported email indicator"};
    if (token.find('.') != std::string::npos) {
        std::string domain = normalizeDomain(token);
        if (!domain.empty() && domain.find('.') != std::string::npos)
            return PlainIndicator{IoCType::domain, std::move(domain), "Imported domain indicator"};
    }
    return std::nullopt;
}

} // namespace

std::vector<SpywareIoC> parseSTIX2Bundle(ByteView data, std::string_view defaultSource)
{
    auto indicators = STIXBundleReader::read(data, kBundleLimits,
                                             [defaultSource](const STIXObject& object, std::vector<SpywareIoC>& output) {
                                                 if (isUsable(object))
                                                     extractIndicators(object, defaultSource, output);
                                             });
    if (!indicators)
        throw ThreatFeedError("STIX2Parser", 1, "STIX 2.1 bundle has no 'objects' array.");
    return std::move(*indicators);
}

std::vector<SpywareIoC> parsePlainList(std::string_view text, std::string_view source)
{
    std::vector<SpywareIoC> indicators;
    std::string name(source);
    for (auto line : lines(text)) {
        if (auto indicator = readLine(line))
            indicators.emplace_back(indicator->type, std::move(indicator->value), name, name, indicator->description);
    }
    return indicators;
}

std::string normalizeDomain(std::string_view text)
{
    std::string domain = UnicodeText::lowercased(UnicodeText::trimmed(text));
    while (domain.ends_with('.'))
        domain.pop_back();
    return domain;
}

} // namespace sorvanite::STIX2Parser
