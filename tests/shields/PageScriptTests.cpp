/*
 * Checks the text of the page scripts. A composed script is one wrapper function around a WebRTC
 * part, a hardening part, both or neither, and the hardening part carries a seed that a helper
 * reads back out of the source. The builder is tested with given seeds, then the function that
 * picks its own seed and returns a user script.
 */
#include "shields/TrackerBlocker.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <set>

namespace sorvanite {
namespace {

constexpr std::string_view kWrapperHead = "(function(){\n";
constexpr std::string_view kWrapperTail = "\n})();";

// RE2 converts the captured digits to the integer. Without a match the expectation fails and the
// seed stays 0.
std::uint64_t seedIn(const std::string& script)
{
    std::uint64_t seed = 0;
    EXPECT_TRUE(RE2::PartialMatch(script, R"(var __hxSeed = (\d+) >>> 0;)", &seed));
    return seed;
}

TEST(PageScripts, ComposesTheChosenPartsInsideOneFunction)
{
    auto none = TrackerBlocker::buildAntiFingerprintScriptSource(false, false, 7);
    EXPECT_EQ(none, std::string(kWrapperHead) + std::string(kWrapperTail));

    auto webRTC = TrackerBlocker::buildAntiFingerprintScriptSource(true, false, 7);
    auto hardening = TrackerBlocker::buildAntiFingerprintScriptSource(false, true, 7);
    auto both = TrackerBlocker::buildAntiFingerprintScriptSource(true, true, 7);
    for (const auto& script : {webRTC, hardening, both}) {
        EXPECT_TRUE(script.starts_with(kWrapperHead));
        EXPECT_TRUE(script.ends_with(kWrapperTail));
    }
    EXPECT_NE(webRTC.find("WebRTC disabled by Sorvanite Privacy Shield"), std::string::npos);
    EXPECT_EQ(webRTC.find("__hxSeed"), std::string::npos);
    EXPECT_NE(hardening.find("__hxSeed"), std::string::npos);
    EXPECT_EQ(hardening.find("RTCPeerConnection"), std::string::npos);

    // Cutting off the wrapper leaves the bare parts, so the combined script can be compared
    // exactly: head, WebRTC part, one newline, hardening part, tail. This needs the same seed, 7,
    // in all three calls.
    auto webRTCBody = webRTC.substr(kWrapperHead.size(), webRTC.size() - kWrapperHead.size() - kWrapperTail.size());
    auto hardeningBody =
        hardening.substr(kWrapperHead.size(), hardening.size() - kWrapperHead.size() - kWrapperTail.size());
    EXPECT_EQ(both, std::string(kWrapperHead) + webRTCBody + "\n" + hardeningBody + std::string(kWrapperTail));
}

TEST(PageScripts, WritesTheSeedInDecimal)
{
    // 4294967295 is 2^32 - 1, the largest value that the script's >>> 0 leaves unchanged. Written
    // as a signed number it would have a minus sign and the pattern would not match.
    EXPECT_EQ(seedIn(TrackerBlocker::buildAntiFingerprintScriptSource(false, true, 4294967295u)), 4294967295u);
    EXPECT_EQ(seedIn(TrackerBlocker::buildAntiFingerprintScriptSource(true, true, 1)), 1u);
}

TEST(PageScripts, UserScriptOnlyWhenAProtectionIsOnWithAFreshNonZeroSeed)
{
    auto none = TrackerBlocker::antiFingerprintAndWebRTCScript(false, false);
    // The outer value must be present while the inner one is empty: having no protection switched
    // on is a success without a script.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    auto webRTCOnly = TrackerBlocker::antiFingerprintAndWebRTCScript(true, false);
    ASSERT_TRUE(webRTCOnly && *webRTCOnly);
    EXPECT_EQ((*webRTCOnly)->injectionTime, UserScript::InjectionTime::atDocumentStart);
    EXPECT_FALSE((*webRTCOnly)->forMainFrameOnly);
    EXPECT_EQ((*webRTCOnly)->source.find("__hxSeed"), std::string::npos);

    std::set<std::uint64_t> seeds;
    for (int i = 0; i < 8; ++i) {
        auto script = TrackerBlocker::antiFingerprintAndWebRTCScript(false, true);
        ASSERT_TRUE(script && *script);
        auto seed = seedIn((*script)->source);
        EXPECT_NE(seed, 0u);
        seeds.insert(seed);
    }
    // Two equal seeds among the eight are tolerated; only a seed that is the same every time
    // fails.
    EXPECT_GT(seeds.size(), 1u);
}

TEST(PageScripts, FixedTexts)
{
    EXPECT_TRUE(TrackerBlocker::torLimitationsNotice.starts_with("Tor SOCKS5 Routing Notice: Sorvanite routes"));
    EXPECT_TRUE(TrackerBlocker::torLimitationsNotice.ends_with("use official Tor Browser or Tails."));
    EXPECT_NE(TrackerBlocker::readerModeToggleScript.find("__sorvanite_reader_overlay"), std::string::npos);
}

} // namespace
} // namespace sorvanite
