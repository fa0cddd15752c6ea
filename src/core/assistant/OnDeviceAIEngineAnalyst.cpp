/*
 * Writes Markdown security answers from fixed texts and plain text searches. The entry point
 * gathers sections in a vector, first the mode line, then one per attachment, then a fixed answer,
 * and joins them with blank lines. An attachment's lowered kind picks the analyzer, which turns
 * title and content into a finished section on its own. The prompt is lowered once and matched
 * against an ordered keyword table where the first hit wins; the keywords are lower case, so the
 * lowering must come first. The only state kept between calls is that constant table.
 */
#include "assistant/OnDeviceAIEngine.h"

#include "base/UnicodeText.h"
#include "base/Url.h"
#include "threat/SpywareIoCEngine.h"

#include <algorithm>
#include <array>
#include <vector>

namespace sorvanite::OnDeviceAIEngine {
namespace {

// Passed as the limit when a page's text is split, which bounds the number of indicator lookups
// for a long page.
constexpr std::size_t kMaximumScreenedTokens = 1500;
// Both length bounds apply to the token as it stands in the text, before punctuation is stripped:
// "(a.io)," counts as 7 characters.
constexpr std::size_t kMinimumCandidateCharacters = 4;
constexpr std::size_t kMaximumCandidateCharacters = 180;
constexpr std::size_t kExcerptCharacters = 280;
// Limits the lines quoted, not the counts: 7 critical lines give "Critical: 7" followed by the
// first 5.
constexpr std::size_t kTopFindings = 5;

bool contains(std::string_view text, std::string_view piece)
{
    return text.find(piece) != std::string_view::npos;
}

// False for an empty list. An empty piece would match every text, because find reports position 0
// for it, so the lists must not hold one.
bool containsAny(std::string_view text, std::span<const std::string_view> pieces)
{
    return std::ranges::any_of(pieces, [text](std::string_view piece) { return contains(text, piece); });
}

std::string joined(std::span<const std::string> items, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += separator;
        out += items[i];
    }
    return out;
}

// Cuts at the line feed only, so a carriage return before it stays on the line. Empty lines are
// kept, and an empty text gives one empty line. The views point into the text, which must outlive
// them.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        // When the text ends in a line feed, start equals its size here. find and substr both
        // accept that position, and the last line comes out empty.
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Folds only A to Z, by arithmetic, so the result does not depend on the locale. Texts of
// different lengths are unequal.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

std::string sectionHeading(std::string_view name, std::string_view title)
{
    return "### " + std::string(name) + " (`" + std::string(title) + "`)";
}

// --- TLS ----------------------------------------------------------------------------------------

constexpr std::string_view kPostQuantumVerdict =
    "- **Verdict:** Post-Quantum Hybrid Active (`X25519MLKEM768` / TLS code `0x11EC`).\n"
    "- **Security Meaning:** Key establishment combines NIST FIPS 203 ML-KEM-768 with classical X25519, so traffic "
    "recorded today for a harvest-now-decrypt-later attack stays protected even against a future quantum computer.\n"
    "- **Next Check:** Keep `Hx-Only` or `Quantum Tunneling VPN` enabled if navigating sensitive endpoints.";

// Also the verdict for a context with no "PostQuantum:" line at all, since a missing line counts
// as false.
constexpr std::string_view kClassicalVerdict =
    "- **Verdict:** Classical-Only TLS detected (no hybrid `X25519MLKEM768` / `0x11EC` negotiated).\n"
    "- **Risk:** This connection is exposed to harvest-now-decrypt-later interception. The browser's own network "
    "stack and web view may still negotiate a post-quantum key exchange where a content-delivery edge supports it, "
    "if this probe timed out or an intermediary ended TLS.\n"
    "- **Remediation:** Route traffic through the Quantum Tunneling VPN (the in-browser `HxTPv1` tunnel with "
    "ML-KEM-1024 + X25519, or WireGuard + Rosenpass) so that an outer post-quantum tunnel protects all traffic.";

// The TLS context the browser writes holds one line "PostQuantum: true" or "PostQuantum: false",
// ahead of the certificate summary and the error text. Only that line decides: a host name, a
// certificate subject or an error text that merely mentions a hybrid group must not turn a
// classical connection into a post-quantum one.
bool isPostQuantumContext(std::string_view content)
{
    constexpr std::string_view label = "PostQuantum:";
    for (std::string_view line : splitLines(content)) {
        // The label must stand at the very start of the line in this exact case. The first such
        // line ends the search, and its whole trimmed value is compared: "TRUE" counts as true,
        // "true (hybrid)" as false.
        if (line.starts_with(label))
            return equalsIgnoringAsciiCase(UnicodeText::trimmedView(line.substr(label.size())), "true");
    }
    return false;
}

// Only the content decides the verdict; the title merely appears in the heading.
std::string analyzeTLSAttachment(const GeminiContextAttachment& attachment)
{
    return sectionHeading("Hx-TLS Audit Analysis", attachment.title()) + "\n"
        + std::string(isPostQuantumContext(attachment.content()) ? kPostQuantumVerdict : kClassicalVerdict);
}

// --- Forensic report ------------------------------------------------------------------------------

std::vector<std::string> forensicNextSteps(std::string_view loweredContent)
{
    // The markers below are lower case and need lowered content: "DataUsage.sqlite" is found as
    // "datausage". The tests are independent, so a report can collect several steps, in this fixed
    // order.
    std::vector<std::string> steps;
    if (contains(loweredContent, "shutdown.log"))
        steps.emplace_back("\u2022 `shutdown.log` anomaly (Kaspersky pattern): Inspect full `sysdiagnose` around reboot "
                           "timestamps and isolate the device onto Airplane Mode before preserving an "
                           "unencrypted/encrypted backup.");
    // Either marker leads to the one step, so a report that names both does not repeat it.
    if (contains(loweredContent, "datausage") || contains(loweredContent, "zprocess"))
        steps.emplace_back("\u2022 `DataUsage.sqlite > ZPROCESS` hit: Process or bundle name matched a known mercenary "
                           "spyware STIX indicator; cross-verify binary paths and `Manifest.db` timestamps with "
                           "`mvt-ios`.");
    if (contains(loweredContent, "sms.db") || contains(loweredContent, "attributedbody"))
        steps.emplace_back("\u2022 `sms.db` hit: Malicious link or sender handle matched STIX 2.1 infrastructure; "
                           "preserve the backup read-only and rotate compromised account credentials from a separate "
                           "clean device.");
    if (contains(loweredContent, ".ips") || contains(loweredContent, ".crash"))
        steps.emplace_back("\u2022 Crash log (`.ips`/`.crash`) anomaly: Unexplained repeated `Jetsam` or parsing "
                           "crashes (`BlastDoor`, `imagent`, `WebContent`) warrant full `mvt-ios` timeline triage.");
    // Guarantees at least one step, so the caller's "Forensic Next Steps" heading is not left
    // without text.
    if (steps.empty())
        steps.emplace_back("\u2022 Remember the MVT boundary: no user-space hits is not mathematical proof a device is "
                           "clean; load the latest official AmnestyTech STIX 2.1 feeds before forensic sign-off.");
    return steps;
}

// The block brings its own leading line break, so the caller can append it directly. Without lines
// the result is empty and the heading disappears with it.
std::string topFindings(std::string_view heading, const std::vector<std::string>& lines)
{
    if (lines.empty())
        return {};
    // The min keeps the span inside the vector: 3 lines give 3, 7 give the first 5 in report
    // order.
    std::span<const std::string> top(lines.data(), std::min(lines.size(), kTopFindings));
    return "\n- **" + std::string(heading) + ":**\n  " + joined(top, "\n  ");
}

// Counts lines, not tags: a line with "[High]" twice counts once, and a line with both tags counts
// under both severities. The tags are matched in exact case on the original content, so the quoted
// findings keep their spelling.
std::string analyzeForensicAttachment(const GeminiContextAttachment& attachment)
{
    std::vector<std::string> critical;
    std::vector<std::string> high;
    for (std::string_view line : splitLines(attachment.content())) {
        if (contains(line, "[Critical]"))
            critical.emplace_back(line);
        if (contains(line, "[High]"))
            high.emplace_back(line);
    }
    // Only the marker search works on a lowered copy; the lines collected above are untouched.
    auto steps = forensicNextSteps(UnicodeText::lowercased(attachment.content()));
    return sectionHeading("MVT / Pegasus Forensic Summary", attachment.title())
        + "\n- **Severity Counts Detected in Attachment:** Critical: " + std::to_string(critical.size())
        + " \u00B7 High: " + std::to_string(high.size()) + topFindings("Top Critical Findings", critical)
        + topFindings("Top High Findings", high) + "\n- **Forensic Next Steps:**\n" + joined(steps, "\n");
}

// --- Web page -----------------------------------------------------------------------------------

std::string_view strippedCandidate(std::string_view token)
{
    // Strips only the ends, so the dots inside a host name survive: "(evil.example)." becomes
    // "evil.example".
    constexpr std::string_view punctuation = ".,;:()[]\"'<>";
    std::size_t begin = token.find_first_not_of(punctuation);
    // A token of nothing but punctuation has no character to keep. Past this check the search from
    // the end is sure to find one too.
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = token.find_last_not_of(punctuation);
    // end is the position of the last kept character, hence the added 1.
    return token.substr(begin, end - begin + 1);
}

// A cheap shape test that spares the engine ordinary words: a token needs a dot and a length
// within the bounds.
bool isCandidateToken(std::string_view token)
{
    // A token of fewer than 4 bytes has fewer than 4 characters, one of at most 180 bytes at most
    // 180; the grapheme count is needed only in between and beyond.
    if (!contains(token, ".") || token.size() < kMinimumCandidateCharacters)
        return false;
    if (token.size() <= kMaximumCandidateCharacters)
        return true;
    // 200 bytes of two-byte letters are 100 characters and pass, although the byte size is above
    // 180.
    return UnicodeText::graphemeCount(token) <= kMaximumCandidateCharacters;
}

std::string analyzeWebpageAttachment(const GeminiContextAttachment& attachment)
{
    // A fresh engine with the built-in indicators only; it records nothing anywhere.
    SpywareIoCEngine engine;
    std::vector<std::string> hits;
    // The title is tried as the page's URL. If it does not parse, this check is skipped and the
    // text is still screened.
    if (auto url = Url::parse(attachment.title())) {
        if (auto match = engine.checkURL(*url))
            hits.push_back(attachment.title() + " -> " + match->campaign());
    }
    for (std::string_view token : UnicodeText::splitAtWhiteSpace(attachment.content(), kMaximumScreenedTokens)) {
        if (!isCandidateToken(token))
            continue;
        // Stripped before the lookup, because sentence punctuation around a host would otherwise
        // become part of the name that is checked.
        std::string_view candidate = strippedCandidate(token);
        auto match = engine.checkDomainOrHost(candidate);
        if (!match)
            continue;
        std::string hit = std::string(candidate) + " -> " + match->campaign();
        // Compares the finished hit text, so a host repeated in the page is listed once, while a
        // different spelling of it gets its own entry.
        if (std::ranges::find(hits, hit) == hits.end())
            hits.push_back(std::move(hit));
    }
    // Quotes the start of the page only. The lookups above cover more of the text, so a reported
    // match need not appear in the excerpt.
    std::string excerpt = UnicodeText::graphemePrefix(attachment.content(), kExcerptCharacters);
    // A line break could end the Markdown list item early, so the excerpt is kept on one line.
    std::ranges::replace(excerpt, '\n', ' ');
    std::string result = hits.empty() ? "0 loaded IoC domains matched in extracted text."
                                      : "ALERT \u2014 Matched: " + joined(hits, "; ");
    return sectionHeading("Webpage Security Screen", attachment.title())
        + "\n- **Local STIX 2.1 Screening Result:** " + result + "\n- **Excerpt Screened:** " + excerpt + "\u2026";
}

// --- Fixed answers --------------------------------------------------------------------------------

struct FixedAnswer {
    // Lower case, and matched anywhere in the prompt, even inside a longer word: "keychain" hits
    // "key".
    std::vector<std::string_view> keywords;
    // A view, so it must refer to text that lives as long as the table, as string literals do.
    std::string_view text;
};

// The answer for a blank prompt and for one that hits no keyword.
constexpr std::string_view kQuickActionsAnswer =
    "### Quick Security Actions Available Offline (Zero API Key)\n"
    "- Attach the current tab's text, its Hx-TLS audit or the latest MVT report and ask for a local breakdown: each "
    "attachment is screened on this device.\n"
    "- Enable the **Quantum Tunneling VPN** so that browser traffic leaves through a post-quantum tunnel with a "
    "fail-closed kill switch.\n"
    "- Switch the AI provider at any time: the on-device model, a local open-source server or your own endpoint.";

// The order sets precedence, because the search stops at the first entry with a hit: "quantum
// tunnel" gets the VPN text through "tunnel", although "quantum" belongs to the fourth entry. A
// keyword added to an early entry can therefore take prompts away from later ones.
const std::array<FixedAnswer, 4>& fixedAnswers()
{
    // Built on the first call under the thread-safe initialization of local statics and constant
    // afterwards, so concurrent readers need no lock.
    static const std::array<FixedAnswer, 4> answers{{
        {{"pegasus", "mvt", "spyware", "iphone", "backup"},
         "### Pegasus / MVT Verification Workflow (Zero API Key)\n"
         "1. Open the **Spyware & MVT Verifier** and load the official AmnestyTech STIX 2.1 bundles so the local "
         "indicator set is current.\n"
         "2. Make a local device backup with encryption on, decrypt it with the MVT tool (`mvt-ios decrypt-backup`) "
         "and scan the decrypted folder.\n"
         "3. The scan works offline and read-only over `Manifest.db`, `sms.db`, Safari history, `DataUsage.sqlite`, "
         "`shutdown.log`, `.ips` crash logs and configuration profiles."},
        {{"vpn", "tunnel", "rosenpass", "wireguard"},
         "### Quantum Tunneling VPN Architecture (macOS + iPhone)\n"
         "- **Layer 1 (System Hx-VPN via `hx-vpn.sh`):** WireGuard carries all device traffic and Rosenpass adds a "
         "post-quantum pre-shared key, rotated about every 2 minutes, so a recorded session stays protected against a "
         "future quantum adversary.\n"
         "- **Layer 2 (In-Browser `HxTPv1` Quantum Tunnel):** browser traffic runs over ML-KEM-1024 + X25519 + "
         "HKDF-SHA512 + AES-256-GCM with the relay's server keys pinned, and a fail-closed kill switch blocks every "
         "request while the tunnel is down."},
        {{"gemini", "api", "key", "ollama", "open source"},
         "### Zero-Key On-Device & Local Open-Source AI\n"
         "- **Apple Intelligence (Auto):** answers with the device's own language model where it is available: no "
         "keys, no account and no servers.\n"
         "- **Local Open-Source Models (Ollama / LM Studio / llama.cpp):** servers running on this device are found "
         "on the ports `:11434`, `:1234`, `:8080` and `:1337`; when none runs, every prompt falls back automatically "
         "to the on-device engine and this offline analyst."},
        {{"tls", "hx", "ml-kem", "quantum", "vault"},
         "### Post-Quantum Cryptography in Sorvanite 3.0\n"
         "- **Vault & Peer Sealing:** notes and peer messages are sealed with ML-KEM-1024 (1,568-byte public key and "
         "ciphertext) + HKDF-SHA512 + AES-256-GCM, with the header bound in as AAD.\n"
         "- **Hx-TLS Inspection:** every HTTPS page is probed for the hybrid group X25519MLKEM768 (code `0x11EC`), "
         "and in Hx-Only mode a classical downgrade is blocked before the page is shown."},
    }};
    return answers;
}

std::string answerSecurityQuestion(std::string_view loweredPrompt)
{
    for (const auto& answer : fixedAnswers()) {
        // An empty prompt fails this test for each entry and falls through to the quick actions.
        if (!loweredPrompt.empty() && containsAny(loweredPrompt, answer.keywords))
            return std::string(answer.text);
    }
    return std::string(kQuickActionsAnswer);
}

// The reason text is appended only when the device model is unavailable, so the reader sees why
// the analyst is working alone.
std::string modeLine(const DeviceLanguageModel& model)
{
    auto availability = appleIntelligenceAvailability(model);
    if (availability.isAvailable())
        return "Mode: Offline Security Analyst (Apple Intelligence also ready)";
    return "Mode: Offline Security Analyst (Zero API Key) \u2014 " + availability.reason();
}

} // namespace

OnDeviceAIAvailability appleIntelligenceAvailability(const DeviceLanguageModel& model)
{
    using Availability = DeviceLanguageModel::Availability;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when one is added. otherReason, like a value without a case, ends at the general text
    // after the switch.
    switch (model.availability()) {
    case Availability::available:
        return OnDeviceAIAvailability::appleIntelligenceAvailable();
    case Availability::deviceNotEligible:
        return OnDeviceAIAvailability::unavailable(
            "Device hardware does not support Apple Intelligence; using Offline Security Engine.");
    case Availability::appleIntelligenceNotEnabled:
        return OnDeviceAIAvailability::unavailable(
            "Apple Intelligence is disabled in System Settings; using Offline Security Engine.");
    case Availability::modelNotReady:
        return OnDeviceAIAvailability::unavailable(
            "Apple Intelligence on-device model is downloading/not ready; using Offline Security Engine.");
    case Availability::otherReason:
        break;
    }
    return OnDeviceAIAvailability::unavailable(
        "Apple Intelligence temporarily unavailable; using Offline Security Engine.");
}

// The result has at least two sections. Two attachments and a question give four: the mode line,
// two analyses and the fixed answer; with a blank prompt the same attachments give three.
std::string deterministicSecurityAnalysis(std::string_view prompt, std::span<const GeminiContextAttachment> attachments,
                                          const DeviceLanguageModel& model)
{
    std::vector<std::string> sections{modeLine(model)};
    for (const auto& attachment : attachments) {
        std::string kind = UnicodeText::lowercased(attachment.kind());
        // The tests run in this order, so a kind that names both TLS and forensic is treated as
        // TLS. A kind that matches none of them is screened as a web page.
        if (contains(kind, "tls"))
            sections.push_back(analyzeTLSAttachment(attachment));
        else if (contains(kind, "mvt") || contains(kind, "forensic"))
            sections.push_back(analyzeForensicAttachment(attachment));
        else
            sections.push_back(analyzeWebpageAttachment(attachment));
    }
    std::string question = UnicodeText::lowercased(UnicodeText::trimmedView(prompt));
    // A blank prompt adds no answer when attachments already fill the reply. Without attachments
    // it still gets one, so the reply is never the mode line alone.
    if (attachments.empty() || !question.empty())
        sections.push_back(answerSecurityQuestion(question));
    return joined(sections, "\n\n");
}

} // namespace sorvanite::OnDeviceAIEngine
