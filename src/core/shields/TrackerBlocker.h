#pragma once

#include "base/Url.h"
#include "crypto/CryptoError.h"
#include "shields/ContentRuleList.h"
#include "shields/ContentRuleListCompiler.h"
#include "shields/ContentRuleListError.h"
#include "shields/TrackingStripResult.h"
#include "shields/UserScript.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The tracker shield: the two content-rule lists (tracker blocking and HTTPS upgrade), the
// validation of user-entered blocked domains, tracking-parameter stripping and the scripts
// injected into pages. Stateless.
namespace sorvanite::TrackerBlocker {

inline constexpr std::string_view ruleListIdentifier = "com.sorvanite.tracker-shield-v3";
inline constexpr std::string_view httpsUpgradeIdentifier = "com.sorvanite.https-upgrade-v3";

// --- Content-rule lists ----------------------------------------------------------------------

// The 119 built-in entries, lower case, in rule order: host names, and two host-plus-path
// entries.
std::span<const std::string_view> blockedTrackerDomains();

// The lower-case bare domain of user text ("  *.Example.COM. ", "https://example.com/x"), or
// none when it is not an acceptable domain (ASCII labels of letters, digits and inner hyphens,
// at least two labels, a last label of two or more characters that is not all digits, at most
// 253 characters).
std::optional<std::string> normalizeAndValidateDomain(std::string_view text);

// One third-party block rule per built-in entry, then per valid custom domain not seen before,
// as compact JSON with sorted keys. Throws JsonWriter::EncodingError if it cannot be written.
std::string buildTrackerRulesJSON(const std::vector<std::string>& customDomains);

// The one rule that rewrites plain-HTTP loads to HTTPS, except for the loopback names.
std::string buildHTTPSUpgradeRulesJSON();

using RuleListResult = std::expected<std::shared_ptr<const ContentRuleList>, ContentRuleListError>;
using RuleListCompletion = std::move_only_function<void(RuleListResult)>;

// Builds the list and has `compiler` compile and store it under its identifier. Call on the main
// thread; `completion` runs exactly once there, with the list or the compiler's error, or the
// error ("TrackerBlocker", 1 or 2) when the compiler reported neither. A JSON writing error is
// thrown from the call itself and nothing is compiled.
void compileTrackerRuleList(const std::vector<std::string>& customDomains, ContentRuleListCompiler& compiler,
                            RuleListCompletion completion);
void compileHTTPSUpgradeRuleList(ContentRuleListCompiler& compiler, RuleListCompletion completion);

// --- Tracking parameters -------------------------------------------------------------------

// The 46 lower-case query names that navigation stripping removes; any name starting with
// "utm_" is removed too.
const std::unordered_set<std::string_view>& trackingQueryParameters();

// Removes tracking query items (names compared lower-cased) from an http or https address.
// Other schemes, addresses without a query and addresses with nothing to remove come back
// unchanged with a count of 0.
TrackingStripResult stripTrackingParameters(const Url& url);

// --- Page scripts ----------------------------------------------------------------------------

extern const std::string_view torLimitationsNotice;

// Evaluated in a page: lays the reader overlay over it and returns "ON", or removes it and
// returns "OFF".
extern const std::string_view readerModeToggleScript;

// One immediately invoked function holding the WebRTC part and/or the fingerprint-hardening
// part (seeded with `sessionSeed`), each in its own try block.
std::string buildAntiFingerprintScriptSource(bool blockWebRTC, bool hardenFingerprint, std::uint32_t sessionSeed);

// None when both switches are off; otherwise the script with a fresh seed drawn uniformly from
// 1 to 2^32 - 1, injected at document start into every frame. Fails only when the system random
// generator does not deliver.
CryptoResult<std::optional<UserScript>> antiFingerprintAndWebRTCScript(bool blockWebRTC, bool hardenFingerprint);

} // namespace sorvanite::TrackerBlocker
