#include "threat/STIX2Parser.h"

#include "base/UnicodeText.h"
#include "threat/STIXBundleReader.h"
#include "threat/STIXPatternExpressions.h"
#include "threat/ThreatFeedError.h"

#include <algorithm>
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

// The texts that every indicator of one bundle shares: its source, and the description of an
// object that has none.
struct BundleTexts {
    explicit BundleTexts(std::string_view defaultSource)
        : source(std::string(defaultSource))
        , defaultDescription("STIX 2.1 indicator from " + std::string(defaultSource))
    {
    }

    SharedText source;
    SharedText defaultDescription;
};

// Collects one object's indicators, each kind and value once. They share the object's campaign
// and description: an object with thousands of values and a long description holds that
// description once. The values already added are told apart by their place in the output, so
// that no value is copied to find its duplicates.
class ObjectIndicators {
public:
    ObjectIndicators(std::vector<SpywareIoC>& output, SharedText campaign, const SharedText& source,
                     SharedText description)
        : m_output(output)
        , m_campaign(std::move(campaign))
        , m_source(source)
        , m_description(std::move(description))
        , m_added(0, AddedHash{output}, AddedEqual{output})
    {
    }

    // Room for `count` more values, so that a long list grows the output at most once (and many
    // short lists grow it as often as appending one by one would).
    void expect(std::size_t count)
    {
        std::size_t needed = m_output.size() + count;
        if (needed > m_output.capacity())
            m_output.reserve(std::max(needed, 2 * m_output.capacity()));
    }

    void add(IoCType type, std::string_view capture)
    {
        auto value = normalizedValue(type, capture);
        if (!value || value->empty())
            return;
        m_output.emplace_back(type, std::move(*value), m_campaign, m_source, m_description);
        if (!m_added.insert(m_output.size() - 1).second)
            m_output.pop_back();
    }

private:
    // The kind and value of an indicator of the output, by its place.
    struct AddedHash {
        const std::vector<SpywareIoC>& output;
        std::size_t operator()(std::size_t place) const
        {
            const SpywareIoC& indicator = output[place];
            return std::hash<std::string_view>{}(indicator.value()) ^ static_cast<std::size_t>(indicator.type());
        }
    };
    struct AddedEqual {
        const std::vector<SpywareIoC>& output;
        bool operator()(std::size_t a, std::size_t b) const
        {
            return output[a].type() == output[b].type() && output[a].value() == output[b].value();
        }
    };

    std::vector<SpywareIoC>& m_output;
    SharedText m_campaign;
    const SharedText& m_source;
    SharedText m_description;
    std::unordered_set<std::size_t, AddedHash, AddedEqual> m_added;
};

// Takes the object's texts over (the object is dropped once its indicators are made).
void extractIndicators(STIXObject& object, const BundleTexts& bundle, std::vector<SpywareIoC>& output)
{
    const auto& expressions = STIXPatternExpressions::shared();
    std::string cleaned = expressions.stripNegatedClauses(*object.pattern);

    SharedText campaign = object.name         ? SharedText(std::move(*object.name))
                          : object.firstLabel ? SharedText(std::move(*object.firstLabel))
                                              : bundle.source;
    SharedText description = object.description ? SharedText(std::move(*object.description)) : bundle.defaultDescription;

    ObjectIndicators indicators(output, std::move(campaign), bundle.source, std::move(description));
    auto captures = expressions.equalityValues(cleaned);
    indicators.expect(captures.size());
    for (const auto& capture : captures)
        indicators.add(capture.type, capture.text);
    for (const auto& list : expressions.listTexts(cleaned)) {
        auto items = expressions.quotedItems(list.text);
        indicators.expect(items.size());
        for (auto item : items)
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
        return PlainIndicator{IoCType::sha256, std::move(token)};
    if (expressions.isDottedQuad(token))
        return PlainIndicator{IoCType::ipv4, std::move(token)};
    if (token.find("://") != std::string::npos)
        return PlainIndicator{IoCType::url, std::move(token)};
    if (token.find('@') != std::string::npos)
        return PlainIndicator{IoCType::email, std::move(token)};
    if (token.find('.') != std::string::npos) {
        std::string domain = normalizeDomain(token);
        if (!domain.empty() && domain.find('.') != std::string::npos)
            return PlainIndicator{IoCType::domain, std::move(domain)};
    }
    return std::nullopt;
}

} // namespace

std::vector<SpywareIoC> parseSTIX2Bundle(ByteView data, std::string_view defaultSource)
{
    const BundleTexts texts(defaultSource);
    auto indicators = STIXBundleReader::read(data, kBundleLimits,
                                             [&texts](STIXObject& object, std::vector<SpywareIoC>& output) {
                                                 if (isUsable(object))
                                                     extractIndicators(object, texts, output);
                                             });
    if (!indicators)
        throw ThreatFeedError("STIX2Parser", 1, "STIX 2.1 bundle has no 'objects' array.");
    return std::move(*indicators);
}

std::vector<SpywareIoC> parsePlainList(std::string_view text, std::string_view source)
{
    std::vector<SpywareIoC> indicators;
    // One text of each for the whole list.
    const SharedText name{std::string(source)};
    const SharedText sha256Description{std::string("Imported SHA-256 indicator")};
    const SharedText ipv4Description{std::string("Imported IPv4 indicator")};
    const SharedText urlDescription{std::string("Imported URL indicator")};
    const SharedText emailDescription{std::string("Imported email indicator")};
    const SharedText domainDescription{std::string("Imported domain indicator")};
    auto descriptionOf = [&](IoCType type) -> const SharedText& {
        switch (type) {
        case IoCType::sha256:
            return sha256Description;
        case IoCType::ipv4:
            return ipv4Description;
        case IoCType::url:
            return urlDescription;
        case IoCType::email:
            return emailDescription;
        default:
            return domainDescription;
        }
    };
    for (auto line : lines(text)) {
        if (auto indicator = readLine(line))
            indicators.emplace_back(indicator->type, std::move(indicator->value), name, name, descriptionOf(indicator->type));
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
