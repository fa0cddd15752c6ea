/*
 * Pins down the settings record as a contract: its default values, its JSON form and its equality.
 * The tests build on one another, since decoding fills absent members from the defaults and the
 * comparisons rely on the record's own operator==. Data goes from a record through toJson or
 * encode to text, and back through decode, which yields either a full record or an error carrying
 * the path of the offending member. The tests share no state and can run in any order.
 */
#include "base/JsonReader.h"
#include "settings/AppSettings.h"

#include <cmath>
#include <gtest/gtest.h>

namespace sorvanite {
namespace {

// The expected values are written out as literals, so a changed default fails here until it is
// changed in both places. Such a change also alters how existing stored records read, because a
// member missing from the text takes its default.
TEST(AppSettings, DefaultsHoldEveryDocumentedValue)
{
    const AppSettings& d = AppSettings::defaults();
    EXPECT_TRUE(d.persistPreferencesLocally);
    EXPECT_EQ(d.theme, AppTheme::quantumCyanViolet);
    EXPECT_EQ(d.backgroundStyle, BackgroundStyle::quantumWallpaper);
    EXPECT_FALSE(d.customWallpaperPath.has_value());
    EXPECT_EQ(d.backgroundBlurPx, 18);
    // Exact comparison of doubles is sound here, as 0.5 and the zoom's 1.0 both have exact binary
    // forms.
    EXPECT_EQ(d.backgroundDimOpacity, 0.5);
    EXPECT_TRUE(d.showStartPageLogo);
    EXPECT_FALSE(d.compactToolbar);
    EXPECT_EQ(d.defaultPageZoom, 1.0);
    EXPECT_EQ(d.homepageMode, HomepageMode::startPage);
    EXPECT_EQ(d.customHomepageURL, "https://duckduckgo.com");
    EXPECT_EQ(d.defaultSearchProvider, AnonymousSearchProvider::hxAnon);
    EXPECT_TRUE(d.customSearxngURL.starts_with("https://"));
    EXPECT_TRUE(d.customSearxngURL.ends_with("/search"));
    EXPECT_TRUE(d.stripTrackingParams && d.showWikipediaInstantAnswer && d.prescreenSearchResultsWithSTIX);
    EXPECT_TRUE(d.httpsOnlyDefault);
    EXPECT_FALSE(d.hxOnlyDefault);
    EXPECT_TRUE(d.trackerShieldDefault);
    EXPECT_EQ(d.torHost, "127.0.0.1");
    EXPECT_EQ(d.torPort, 9050);
    EXPECT_EQ(d.userAgentPreset, UserAgentPreset::macosSafari);
    EXPECT_EQ(d.customUserAgentString, "");
    EXPECT_TRUE(d.customBlockedTrackerDomains.empty());
    EXPECT_TRUE(d.spywareShieldDefault && d.autoScanDownloads);
    EXPECT_FALSE(d.autoQuarantineMaliciousDownloads);
    EXPECT_TRUE(d.customSTIXFeedURLs.empty());
    EXPECT_TRUE(d.requireTouchIDForVault);
    EXPECT_EQ(d.autoBurnIdleMinutes, 0);
    EXPECT_TRUE(d.burnWipesTabs && d.burnRotatesVaultKeys && d.burnWipesDownloads);
    EXPECT_FALSE(d.burnClearsTLSAuditLog || d.burnResetsWallpaper);
    EXPECT_EQ(d.pseudonymousGitHubHandle, "");
    EXPECT_EQ(d.pseudonymousGitHubUserID, "");
    EXPECT_EQ(d.geminiModelPreset, GeminiModelPreset::flash25);
    EXPECT_EQ(d.geminiCustomModelID, "");
    EXPECT_EQ(d.geminiKeyStorageMode, GeminiKeyStorageMode::ramOnly);
    EXPECT_TRUE(d.burnClearsGeminiChat);
    EXPECT_FALSE(d.blockWebRTCAlways);
    EXPECT_TRUE(d.hardenFingerprintJS);
    EXPECT_EQ(d.aiProvider, AIProvider::autoOnDevice);
    EXPECT_EQ(d.aiKeySlot, AIKeySlot::primary);
    EXPECT_TRUE(d.aiSelectedModelByProvider.empty());
    EXPECT_TRUE(d.aiCustomEndpointURL.starts_with("https://"));
    EXPECT_TRUE(d.aiCustomEndpointURL.ends_with("/v1/chat/completions"));
    EXPECT_TRUE(d.aiKeySlotLabels.empty());
    EXPECT_TRUE(d.aiAutoFailoverKeys);
    EXPECT_EQ(d.quantumVPNMode, QuantumVPNMode::off);
    EXPECT_FALSE(d.quantumVPNKillSwitch || d.quantumVPNUseBuiltInLocalRelay);
    EXPECT_EQ(d.zaraderUzazirProfileJSON, "");
    EXPECT_EQ(d.wireGuardCompanionConf, "");
    EXPECT_EQ(d.encryptedBookmarksBlobBase64, "");
}

TEST(AppSettings, EncodesAllMembersInDeclarationOrderAndLeavesAnAbsentPathOut)
{
    auto json = AppSettings::defaults().toJson();
    EXPECT_EQ(json.size(), 54u);
    EXPECT_FALSE(json.contains("customWallpaperPath"));
    // First and last keys show that the JSON object keeps insertion order. An object sorted by key
    // would put aiAutoFailoverKeys ahead of persistPreferencesLocally and fail here.
    EXPECT_EQ(json.begin().key(), "persistPreferencesLocally");
    EXPECT_EQ((--json.end()).key(), "encryptedBookmarksBlobBase64");
    EXPECT_EQ(json["aiProvider"], "autoOnDevice");
    EXPECT_EQ(json["torPort"], 9050);

    AppSettings withPath;
    withPath.customWallpaperPath = "/home/user/wall.jpg";
    auto withPathJson = withPath.toJson();
    EXPECT_EQ(withPathJson.size(), 55u);
    auto it = withPathJson.begin();
    // With a path set there is one member more, 55 instead of 54, and it must appear in its
    // declared place, fourth from the start, not appended at the end.
    std::advance(it, 3);
    EXPECT_EQ(it.key(), "customWallpaperPath");

    auto text = AppSettings::defaults().encode();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("{\"persistPreferencesLocally\":true,\"theme\":\"quantumCyanViolet\","));
    EXPECT_EQ(text->find('\n'), std::string::npos);
}

TEST(AppSettings, RoundTripsEveryFieldThroughItsStoredForm)
{
    // The values are picked to be hard to carry: a space in a path, a non-ASCII letter, quotes and
    // newlines that need escaping, and 65535 as the largest port. The repeated, unsorted domain
    // list must return as it was, so decoding may neither sort it nor drop duplicates.
    AppSettings record;
    record.persistPreferencesLocally = false;
    record.theme = AppTheme::frostedSlate;
    record.customWallpaperPath = "/tmp/a b/wall.jpg";
    record.backgroundBlurPx = 7;
    record.backgroundDimOpacity = 0.35;
    record.defaultPageZoom = 1.25;
    record.torPort = 65535;
    record.customBlockedTrackerDomains = {"b.example", "a.example", "b.example"};
    record.aiSelectedModelByProvider = {{"openrouter", "x/y:free"}, {"gemini", "gemini-2.5-pro"}};
    record.aiKeySlotLabels = {{"groq.tertiary", "Work \u00E9"}};
    record.aiProvider = AIProvider::openRouter;
    record.geminiModelPreset = GeminiModelPreset::flashLite25;
    record.quantumVPNMode = QuantumVPNMode::dualHybrid;
    record.zaraderUzazirProfileJSON = R"({"name":"relay","port":443})";
    record.wireGuardCompanionConf = "[Interface]\nPrivateKey = x\n";
    // Larger than 4,294,967,295, so a 32-bit integer anywhere on the way would lose the value.
    record.autoBurnIdleMinutes = 9'000'000'000;

    auto encoded = record.encode();
    ASSERT_TRUE(encoded);
    auto decoded = AppSettings::decode(*encoded);
    ASSERT_TRUE(decoded) << decoded.error().what();
    EXPECT_EQ(*decoded, record);

    auto defaults = AppSettings::decode(*AppSettings::defaults().encode());
    ASSERT_TRUE(defaults);
    EXPECT_EQ(*defaults, AppSettings::defaults());
}

TEST(AppSettings, MissingOrNullMembersTakeTheirDefaults)
{
    auto empty = AppSettings::decode("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, AppSettings::defaults());

    auto themeOnly = AppSettings::decode(R"({"theme":"midnightAmber"})");
    ASSERT_TRUE(themeOnly);
    AppSettings expected;
    expected.theme = AppTheme::midnightAmber;
    EXPECT_EQ(*themeOnly, expected);

    // A null member counts as absent, whether the field is optional, a number or an enum; it is
    // not a type error.
    auto nulls = AppSettings::decode(R"({"customWallpaperPath":null,"torPort":null,"theme":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, AppSettings::defaults());

    // Unknown members are skipped whatever they hold, so a record with members this code does not
    // know still loads.
    auto extra = AppSettings::decode(R"({"unknownMember":[1,2,{"x":null}],"torHost":"10.1.1.1"})");
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->torHost, "10.1.1.1");

    // The stored spelling is "openrouter" although the enumerator is openRouter. Port 0 is the low
    // end that is accepted, and 18.0 passes for an integer field because it has no fractional
    // part.
    auto openRouter = AppSettings::decode(R"({"aiProvider":"openrouter","torPort":0,"backgroundBlurPx":18.0})");
    ASSERT_TRUE(openRouter);
    EXPECT_EQ(openRouter->aiProvider, AIProvider::openRouter);
    EXPECT_EQ(openRouter->torPort, 0);
}

TEST(AppSettings, ABadMemberFailsTheWholeRecord)
{
    struct Case {
        const char* json;
        const char* path;
    };
    const Case cases[] = {
        {R"({"torPort":70000})", "torPort"},
        {R"({"torPort":-1})", "torPort"},
        {R"({"torPort":80.5})", "torPort"},
        {R"({"backgroundBlurPx":2.5})", "backgroundBlurPx"},
        {R"({"backgroundBlurPx":9223372036854775808})", "backgroundBlurPx"},
        {R"({"theme":"quantumcyanviolet"})", "theme"},
        {R"({"persistPreferencesLocally":"true"})", "persistPreferencesLocally"},
        {R"({"persistPreferencesLocally":1})", "persistPreferencesLocally"},
        {R"({"aiProvider":"openRouter"})", "aiProvider"},
        {R"({"defaultSearchProvider":"google"})", "defaultSearchProvider"},
        {R"({"quantumVPNMode":"on"})", "quantumVPNMode"},
        {R"({"backgroundDimOpacity":"0.5"})", "backgroundDimOpacity"},
        {R"({"customWallpaperPath":42})", "customWallpaperPath"},
        {R"({"customSTIXFeedURLs":["https://a",3]})", "customSTIXFeedURLs[1]"},
        {R"({"customBlockedTrackerDomains":"a.example"})", "customBlockedTrackerDomains"},
        {R"({"aiKeySlotLabels":{"groq.primary":1}})", "aiKeySlotLabels.groq.primary"},
        {R"({"aiSelectedModelByProvider":["gemini"]})", "aiSelectedModelByProvider"},
        {R"({"theme":"midnightAmber","torPort":70000})", "torPort"},
    };
    for (const auto& c : cases) {
        auto decoded = AppSettings::decode(c.json);
        ASSERT_FALSE(decoded) << c.json;
        EXPECT_EQ(decoded.error().path(), c.path) << c.json;
    }

    // The whole text must be one JSON object. A top-level null fails, unlike a null member, and so
    // does text following a complete object.
    for (const char* notAnObject : {"[]", "\"settings\"", "42", "null", "", "{", "{\"theme\":\"midnightAmber\"} x"})
        EXPECT_FALSE(AppSettings::decode(notAnObject)) << notAnObject;
}

TEST(AppSettings, EqualityComparesEveryFieldByValue)
{
    AppSettings a;
    AppSettings b;
    EXPECT_EQ(a, b);

    // Lists compare in order, so the same two feeds swapped make the records differ.
    a.customSTIXFeedURLs = {"https://one", "https://two"};
    b.customSTIXFeedURLs = {"https://two", "https://one"};
    EXPECT_NE(a, b);

    AppSettings nan;
    // NaN is unequal to itself, so a record holding one differs even from itself; a shortcut on
    // object identity would break this.
    nan.backgroundDimOpacity = std::nan("");
    EXPECT_NE(nan, nan);

    AppSettings emptyPath;
    // A path that is present but empty is not the same as no path.
    emptyPath.customWallpaperPath = "";
    EXPECT_NE(emptyPath, AppSettings::defaults());

    AppSettings mapA;
    AppSettings mapB;
    mapA.aiKeySlotLabels = {{"a", "1"}, {"b", "2"}};
    mapB.aiKeySlotLabels = {{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(mapA, mapB);
}

TEST(AppSettings, EncodingFailsForNumbersThatAreNotFinite)
{
    AppSettings record;
    // JSON has no notation for infinity or NaN, so encode must report failure. A null written
    // instead would be read back as the default, hiding the loss.
    record.defaultPageZoom = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(record.encode());
    record.defaultPageZoom = std::nan("");
    EXPECT_FALSE(record.encode());
}

} // namespace
} // namespace sorvanite
