/*
 * Pins down the raw values, ranking, equality, hashing and JSON form of the threat model types.
 * The JSON tests take a valid object through toJson() and back through fromJson(), then damage one
 * key at a time in a fresh copy to see how the decoding refuses it. One helper turns a thrown
 * decoding error into a value whose kind and path can be compared. Another gives the fixed match
 * that the match test and the event test share.
 */
#include "threat/FindingSeverity.h"
#include "threat/IoCType.h"
#include "threat/SpywareDetectionEvent.h"
#include "threat/SpywareIoC.h"
#include "threat/SpywareMatch.h"

#include <gtest/gtest.h>
#include <unordered_set>

namespace sorvanite {
namespace {

// The error that a decoding throws; a failure when it throws none.
template<typename Decode>
JsonDecodingError decodingError(Decode decode)
{
    // Returning the error by value lets callers compare kind() and path() after the catch has
    // ended. An exception of any other type passes through and fails the calling test.
    try {
        decode();
    } catch (const JsonDecodingError& error) {
        return error;
    }
    // ADD_FAILURE records the failure without leaving the function, so some error must still be
    // returned. The syntax kind is one that no caller here expects.
    ADD_FAILURE() << "the decoding must fail";
    return JsonDecodingError(JsonDecodingError::Kind::syntax, {}, "no error");
}

SpywareMatch sampleMatch()
{
    // The id is fixed rather than random because the match test compares the JSON with literal
    // text.
    return SpywareMatch(*Uuid::parse("0B1C2D3E-4F50-4617-8899-AABBCCDDEEFF"), FindingSeverity::critical, IoCType::domain,
                        "a.evil.example", "evil.example", "Pegasus", "Feed A", "A domain.");
}

TEST(IndicatorModel, KindsAndSeveritiesHaveTheirRawValuesInOrder)
{
    // Comparing whole vectors catches a reordered, added or missing case as well as a changed
    // text.
    std::vector<std::string_view> kinds;
    for (auto type : allCases<IoCType>())
        kinds.push_back(rawValue(type));
    EXPECT_EQ(kinds, (std::vector<std::string_view>{"domain-name", "ipv4-addr", "url", "file-sha256", "process-name",
                                                    "email-addr", "file-path", "file-name", "app-id", "heuristic"}));
    std::vector<std::string_view> severities;
    for (auto severity : allCases<FindingSeverity>())
        severities.push_back(rawValue(severity));
    EXPECT_EQ(severities, (std::vector<std::string_view>{"Critical", "High", "Medium", "Info"}));
}

TEST(IndicatorModel, RawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(fromRawValue<IoCType>("file-sha256"), IoCType::sha256);
    // Each near miss is a different slip: the enumerator's name, no text, a capital in either
    // half, and a leading space.
    for (auto text : {"sha256", "", "File-sha256", "file-SHA256", " file-sha256"})
        EXPECT_FALSE(fromRawValue<IoCType>(text)) << text;
    EXPECT_EQ(fromRawValue<FindingSeverity>("High"), FindingSeverity::high);
    for (auto text : {"high", "critical", "HIGH", ""})
        EXPECT_FALSE(fromRawValue<FindingSeverity>(text)) << text;
}

TEST(IndicatorModel, SeveritiesCompareByRank)
{
    using enum FindingSeverity;
    // allCases() lists the severest first, while the comparison ranks critical highest. An
    // ascending sort therefore gives the reverse of the allCases() order.
    EXPECT_GT(critical, high);
    EXPECT_GT(high, medium);
    EXPECT_GT(medium, info);
    EXPECT_LT(info, critical);
    EXPECT_LE(info, info);
    EXPECT_GE(critical, critical);
    // No value may be less than itself, since std::sort needs a strict ordering.
    for (auto severity : allCases<FindingSeverity>())
        EXPECT_FALSE(severity < severity);
    std::vector<FindingSeverity> sorted{critical, info, medium, high};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<FindingSeverity>{info, medium, high, critical}));
}

TEST(IndicatorModel, IndicatorsAreEqualOnlyWhenEveryFieldIs)
{
    SpywareIoC a(IoCType::domain, "evil.example", "Pegasus", "Feed A", "d");
    SpywareIoC same(IoCType::domain, "evil.example", "Pegasus", "Feed A", "d");
    SpywareIoC otherCase(IoCType::domain, "evil.example", "pegasus", "Feed A", "d");
    SpywareIoC otherKind(IoCType::url, "evil.example", "Pegasus", "Feed A", "d");
    EXPECT_EQ(a, same);
    EXPECT_NE(a, otherCase);
    EXPECT_NE(a, otherKind);
    // Four records go in and three stay, because only a and same are equal. A different capital in
    // the campaign is enough to keep a record apart.
    std::unordered_set<SpywareIoC> set{a, same, otherCase, otherKind};
    EXPECT_EQ(set.size(), 3u);
    // Equal records must hash alike, or an unordered_set could hold both.
    EXPECT_EQ(std::hash<SpywareIoC>{}(a), std::hash<SpywareIoC>{}(same));
}

TEST(IndicatorModel, IndicatorJsonRoundTripsAndRequiresEveryKey)
{
    SpywareIoC indicator(IoCType::sha256, std::string(64, 'a'), "EICAR", "Built-in", "Test.");
    auto json = indicator.toJson();
    // Comparing the text fixes the order of the keys too: sorted keys would begin with campaign,
    // not type.
    EXPECT_EQ(json.dump(), R"({"type":"file-sha256","value":")" + std::string(64, 'a')
                               + R"(","campaign":"EICAR","source":"Built-in","description":"Test."})");
    EXPECT_EQ(SpywareIoC::fromJson(nlohmann::json::parse(json.dump())), indicator);
    for (auto key : {"type", "value", "campaign", "source", "description"}) {
        // Parsed anew on each pass, so that exactly one key is missing at a time.
        auto broken = nlohmann::json::parse(json.dump());
        broken.erase(key);
        EXPECT_THROW(SpywareIoC::fromJson(broken), JsonDecodingError) << key;
    }
    // Here the key is present and holds a string, but the text is no raw value. That counts as
    // corrupted data and not as a type mismatch.
    auto unknownType = nlohmann::json::parse(json.dump());
    unknownType["type"] = "sha256";
    EXPECT_EQ(decodingError([&] { SpywareIoC::fromJson(unknownType); }).kind(), JsonDecodingError::Kind::dataCorrupted);
    // Keys that the model does not know are ignored, not refused.
    auto extra = nlohmann::json::parse(json.dump());
    extra["confidence"] = 80;
    EXPECT_NO_THROW(SpywareIoC::fromJson(extra));
}

TEST(IndicatorModel, MatchJsonRefusesUnknownSeverityAndMissingDetails)
{
    auto match = sampleMatch();
    // A plain nlohmann::json sorts its keys, so decoding this copy also shows that members are
    // found by name and not by position.
    auto json = nlohmann::json::parse(match.toJson().dump());
    EXPECT_EQ(match.toJson().dump(),
              R"({"id":"0B1C2D3E-4F50-4617-8899-AABBCCDDEEFF","severity":"Critical","iocType":"domain-name",)"
              R"("matchedValue":"a.evil.example","indicatorValue":"evil.example","campaign":"Pegasus",)"
              R"("source":"Feed A","details":"A domain."})");
    EXPECT_EQ(SpywareMatch::fromJson(json), match);

    for (auto severity : {"critical", "Severe", ""}) {
        auto broken = json;
        broken["severity"] = severity;
        EXPECT_EQ(decodingError([&] { SpywareMatch::fromJson(broken); }).kind(), JsonDecodingError::Kind::dataCorrupted);
    }
    // An absent key and a value of the wrong type are told apart by kind: keyNotFound here,
    // typeMismatch for the number below.
    auto noDetails = json;
    noDetails.erase("details");
    EXPECT_EQ(decodingError([&] { SpywareMatch::fromJson(noDetails); }).kind(), JsonDecodingError::Kind::keyNotFound);
    auto wrongType = json;
    wrongType["details"] = 3;
    EXPECT_EQ(decodingError([&] { SpywareMatch::fromJson(wrongType); }).kind(), JsonDecodingError::Kind::typeMismatch);
    auto badId = json;
    badId["id"] = "not-a-uuid";
    EXPECT_THROW(SpywareMatch::fromJson(badId), JsonDecodingError);
}

TEST(IndicatorModel, DetectionEventNestsItsMatch)
{
    auto timestamp = *Iso8601::parse("2026-01-02T03:04:05Z");
    SpywareDetectionEvent event(*Uuid::parse("11111111-2222-4333-8444-555555555555"), timestamp, "Blocked Navigation",
                                "https://a.evil.example/", sampleMatch());
    auto json = nlohmann::json::parse(event.toJson().dump());
    EXPECT_EQ(json["timestamp"], "2026-01-02T03:04:05Z");
    ASSERT_TRUE(json["match"].is_object());
    // Eight members, together with the eight names looked up below, leave no room for an extra
    // key.
    EXPECT_EQ(json["match"].size(), 8u);
    for (auto key : {"id", "severity", "iocType", "matchedValue", "indicatorValue", "campaign", "source", "details"})
        EXPECT_TRUE(json["match"].contains(key)) << key;
    EXPECT_EQ(SpywareDetectionEvent::fromJson(json), event);

    auto broken = json;
    broken["match"]["iocType"] = "domain";
    // The path runs from the event down to the faulty member, so an error inside the nested match
    // carries the "match." prefix.
    auto error = decodingError([&] { SpywareDetectionEvent::fromJson(broken); });
    EXPECT_EQ(error.path(), "match.iocType");
    EXPECT_EQ(error.kind(), JsonDecodingError::Kind::dataCorrupted);
    auto noMatch = json;
    noMatch.erase("match");
    EXPECT_THROW(SpywareDetectionEvent::fromJson(noMatch), JsonDecodingError);
}

} // namespace
} // namespace sorvanite
