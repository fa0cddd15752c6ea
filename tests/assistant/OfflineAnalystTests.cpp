#include "FakeDeviceLanguageModel.h"
#include "assistant/OnDeviceAIEngine.h"
#include "base/UnicodeText.h"

#include <gtest/gtest.h>
#include <set>

namespace sorvanite {
namespace {

using Availability = DeviceLanguageModel::Availability;
using test::FakeDeviceLanguageModel;

constexpr std::string_view kLinuxModeLine =
    "Mode: Offline Security Analyst (Zero API Key) \u2014 Device hardware does not support Apple Intelligence; using "
    "Offline Security Engine.";

GeminiContextAttachment attachment(std::string kind, std::string title, std::string_view content)
{
    return GeminiContextAttachment(Uuid::random(), std::move(kind), std::move(title), content);
}

std::string analyse(std::string_view prompt, std::vector<GeminiContextAttachment> attachments = {})
{
    return OnDeviceAIEngine::deterministicSecurityAnalysis(prompt, attachments);
}

std::vector<std::string> sections(const std::string& answer)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = answer.find("\n\n"); at != std::string::npos; at = answer.find("\n\n", start)) {
        parts.push_back(answer.substr(start, at - start));
        start = at + 2;
    }
    parts.push_back(answer.substr(start));
    return parts;
}

bool contains(std::string_view text, std::string_view piece)
{
    return text.find(piece) != std::string_view::npos;
}

// The TLS context as the browser writes it for one probe result.
std::string tlsContext(std::string_view host, std::string_view group, std::string_view code, bool postQuantum,
                       std::string_view cert, std::string_view error)
{
    return "Host: " + std::string(host) + ":443\nTLS: TLS 1.3\nCipher: TLS_AES_128_GCM_SHA256\nKeyExchange: "
        + std::string(group) + " (" + std::string(code) + ")\nPostQuantum: " + (postQuantum ? "true" : "false")
        + "\nCert: " + std::string(cert) + "\nError: " + std::string(error);
}

TEST(DeviceModelAvailability, EachReasonHasItsText)
{
    struct {
        Availability availability;
        OnDeviceAIAvailability expected;
    } const cases[] = {
        {Availability::available, OnDeviceAIAvailability::appleIntelligenceAvailable()},
        {Availability::deviceNotEligible, OnDeviceAIAvailability::unavailable(
                                              "Device hardware does not support Apple Intelligence; using Offline Security Engine.")},
        {Availability::appleIntelligenceNotEnabled,
         OnDeviceAIAvailability::unavailable("Apple Intelligence is disabled in System Settings; using Offline Security Engine.")},
        {Availability::modelNotReady, OnDeviceAIAvailability::unavailable(
                                          "Apple Intelligence on-device model is downloading/not ready; using Offline Security Engine.")},
        {Availability::otherReason,
         OnDeviceAIAvailability::unavailable("Apple Intelligence temporarily unavailable; using Offline Security Engine.")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnDeviceAIEngine::appleIntelligenceAvailability(FakeDeviceLanguageModel(c.availability)), c.expected);
}

TEST(DeviceModelAvailability, ThisPlatformHasNoDeviceModel)
{
    auto model = DeviceLanguageModel::platformModel();
    EXPECT_EQ(model->availability(), Availability::deviceNotEligible);
    EXPECT_FALSE(model->respond("instructions", "prompt"));
    EXPECT_FALSE(OnDeviceAIEngine::appleIntelligenceAvailability().isAvailable());
}

TEST(OfflineAnalyst, WithoutAttachmentsOrPromptItGivesTheModeLineAndTheQuickActions)
{
    auto answer = analyse("  \n");
    auto parts = sections(answer);
    ASSERT_EQ(parts.size(), 2u) << answer;
    EXPECT_EQ(parts[0], kLinuxModeLine);
    EXPECT_TRUE(parts[1].starts_with("### Quick Security Actions Available Offline (Zero API Key)\n")) << parts[1];

    FakeDeviceLanguageModel ready;
    auto withModel = OnDeviceAIEngine::deterministicSecurityAnalysis("", {}, ready);
    EXPECT_TRUE(withModel.starts_with("Mode: Offline Security Analyst (Apple Intelligence also ready)\n\n###")) << withModel;
    EXPECT_TRUE(ready.questions().empty()) << "the analyst never asks the model";
}

TEST(OfflineAnalyst, ThePromptsKeywordsPickTheAnswerInGroupOrder)
{
    struct {
        std::string_view prompt;
        std::string_view heading;
    } const cases[] = {
        {"Was my iPhone hit by Pegasus?", "### Pegasus / MVT Verification Workflow (Zero API Key)"},
        {"does the VPN leak TLS?", "### Quantum Tunneling VPN Architecture (macOS + iPhone)"},
        {"How do I set an API key?", "### Zero-Key On-Device & Local Open-Source AI"},
        {"Is OLLAMA supported", "### Zero-Key On-Device & Local Open-Source AI"},
        {"explain ML-KEM", "### Post-Quantum Cryptography in Sorvanite 3.0"},
        {"what does the vault do", "### Post-Quantum Cryptography in Sorvanite 3.0"},
        {"hello there", "### Quick Security Actions Available Offline (Zero API Key)"},
    };
    std::set<std::string> answers;
    for (const auto& c : cases) {
        auto parts = sections(analyse(c.prompt));
        ASSERT_EQ(parts.size(), 2u) << c.prompt;
        EXPECT_TRUE(parts[1].starts_with(std::string(c.heading) + "\n")) << c.prompt << "\n" << parts[1];
        answers.insert(parts[1]);
    }
    ASSERT_EQ(answers.size(), 5u);
    for (const auto& answer : answers) {
        auto length = UnicodeText::graphemeCount(answer);
        EXPECT_GE(length, 389u) << answer;
        EXPECT_LE(length, 630u) << answer;
    }
    // The bold labels and the facts each answer carries.
    std::string tunnel = sections(analyse("tunnel"))[1];
    EXPECT_TRUE(contains(tunnel, "- **Layer 1 (System Hx-VPN via `hx-vpn.sh`):**"));
    EXPECT_TRUE(contains(tunnel, "- **Layer 2 (In-Browser `HxTPv1` Quantum Tunnel):**"));
    std::string zeroKey = sections(analyse("key"))[1];
    EXPECT_TRUE(contains(zeroKey, "- **Apple Intelligence (Auto):**"));
    EXPECT_TRUE(contains(zeroKey, "- **Local Open-Source Models (Ollama / LM Studio / llama.cpp):**"));
    for (std::string_view port : {":11434", ":1234", ":8080", ":1337"})
        EXPECT_TRUE(contains(zeroKey, port)) << port;
    std::string crypto = sections(analyse("quantum"))[1];
    EXPECT_TRUE(contains(crypto, "- **Vault & Peer Sealing:**"));
    EXPECT_TRUE(contains(crypto, "- **Hx-TLS Inspection:**"));
    EXPECT_TRUE(contains(crypto, "0x11EC"));
}

TEST(OfflineAnalyst, TheKindChoosesTheAnalysis)
{
    struct {
        std::string_view kind;
        std::string_view heading;
    } const cases[] = {
        {"Hx-TLS", "### Hx-TLS Audit Analysis (`t`)"},
        {"MVT Forensic Report", "### MVT / Pegasus Forensic Summary (`t`)"},
        {"forensic notes", "### MVT / Pegasus Forensic Summary (`t`)"},
        {"mvt over TLS", "### Hx-TLS Audit Analysis (`t`)"},
        {"Webpage", "### Webpage Security Screen (`t`)"},
        {"Notes", "### Webpage Security Screen (`t`)"},
    };
    for (const auto& c : cases) {
        auto parts = sections(analyse("", {attachment(std::string(c.kind), "t", "plain words")}));
        ASSERT_GE(parts.size(), 2u) << c.kind;
        EXPECT_TRUE(parts[1].starts_with(c.heading)) << c.kind << "\n" << parts[1];
    }
    // Two attachments and a blank prompt: the mode line and two analyses, no answer.
    auto two = sections(analyse(" ", {attachment("Webpage", "a", "x"), attachment("Hx-TLS", "b", "y")}));
    ASSERT_EQ(two.size(), 3u);
    EXPECT_TRUE(two[1].starts_with("### Webpage Security Screen (`a`)"));
    EXPECT_TRUE(two[2].starts_with("### Hx-TLS Audit Analysis (`b`)"));
    // A prompt adds the answer after the analyses.
    auto three = sections(analyse("pegasus?", {attachment("Webpage", "a", "x")}));
    ASSERT_EQ(three.size(), 3u);
    EXPECT_TRUE(three[2].starts_with("### Pegasus / MVT Verification Workflow"));
}

bool readsAsPostQuantum(std::string_view title, std::string_view content)
{
    auto answer = analyse("", {attachment("Hx-TLS", std::string(title), content)});
    bool postQuantum = contains(answer, "- **Verdict:** Post-Quantum Hybrid Active (`X25519MLKEM768` / TLS code `0x11EC`).");
    bool classical = contains(answer, "- **Verdict:** Classical-Only TLS detected (no hybrid `X25519MLKEM768` / `0x11EC` negotiated).");
    EXPECT_NE(postQuantum, classical) << answer;
    return postQuantum;
}

TEST(OfflineAnalyst, TLSVerdictFollowsThePostQuantumLine)
{
    EXPECT_TRUE(readsAsPostQuantum("a.example:443",
                                   tlsContext("a.example", "X25519MLKEM768", "0x11EC", true, "CN=a.example", "none")));
    // The group name missing: the line alone decides.
    EXPECT_TRUE(readsAsPostQuantum("a.example:443", tlsContext("a.example", "", "none", true, "", "none")));
    EXPECT_TRUE(readsAsPostQuantum("t", "PostQuantum: TRUE"));
    EXPECT_TRUE(readsAsPostQuantum("t", "Host: h:443\r\nPostQuantum:  True \r\nCert: x"));
    EXPECT_FALSE(readsAsPostQuantum("t", tlsContext("a.example", "X25519", "0x001D", false, "CN=a.example", "none")));
    // A tab whose probe has not run yet: its status text only.
    EXPECT_FALSE(readsAsPostQuantum("New Tab", "Inspecting TLS\u2026"));

    auto answer = analyse("", {attachment("Hx-TLS", "a.example:443", "PostQuantum: true")});
    EXPECT_TRUE(contains(answer, "### Hx-TLS Audit Analysis (`a.example:443`)\n- **Verdict:**"));
    EXPECT_TRUE(contains(answer, "\n- **Security Meaning:**"));
    EXPECT_TRUE(contains(answer, "\n- **Next Check:** Keep `Hx-Only` or `Quantum Tunneling VPN` enabled if navigating sensitive endpoints."));
    auto classical = analyse("", {attachment("Hx-TLS", "b.example:443", "PostQuantum: false")});
    EXPECT_TRUE(contains(classical, "\n- **Risk:**"));
    EXPECT_TRUE(contains(classical, "\n- **Remediation:**"));
}

// Text that only mentions a hybrid group (a host name, a certificate subject, an error) must not
// make a classical connection read as post-quantum.
TEST(OfflineAnalyst, MentionsOfAHybridGroupElsewhereDoNotCount)
{
    EXPECT_FALSE(readsAsPostQuantum("x25519mlkem768.example:443",
                                    tlsContext("x25519mlkem768.example", "X25519", "0x001D", false,
                                               "CN=x25519mlkem768.example", "none")));
    EXPECT_FALSE(readsAsPostQuantum("c.example:443", tlsContext("c.example", "secp256r1", "0x0017", false,
                                                                "CN=0x11EC X25519MLKEM768, O=PostQuantum: true", "none")));
    EXPECT_FALSE(readsAsPostQuantum("d.example:443",
                                    tlsContext("d.example", "Unknown", "none", false, "",
                                               "handshake failed\nPostQuantum: true")));
    EXPECT_FALSE(readsAsPostQuantum("t", "Cert: postquantum: true"));
    EXPECT_FALSE(readsAsPostQuantum("t", " PostQuantum: true"));
    EXPECT_FALSE(readsAsPostQuantum("t", "PostQuantum: truely"));
}

TEST(OfflineAnalyst, ForensicSummaryCountsAndListsTheTopFindings)
{
    std::string report = "# Report\n";
    for (int i = 1; i <= 7; ++i)
        report += "  [Critical] finding " + std::to_string(i) + "\n";
    report += "[High] one\n[High] two\n[Medium] three";
    auto answer = analyse("", {attachment("MVT Forensic Report", "backup", report)});
    std::string expected =
        "### MVT / Pegasus Forensic Summary (`backup`)\n"
        "- **Severity Counts Detected in Attachment:** Critical: 7 \u00B7 High: 2\n"
        "- **Top Critical Findings:**\n"
        "    [Critical] finding 1\n    [Critical] finding 2\n    [Critical] finding 3\n    [Critical] finding 4\n"
        "    [Critical] finding 5\n"
        "- **Top High Findings:**\n  [High] one\n  [High] two\n"
        "- **Forensic Next Steps:**\n"
        "\u2022 Remember the MVT boundary: no user-space hits is not mathematical proof a device is clean; load the "
        "latest official AmnestyTech STIX 2.1 feeds before forensic sign-off.";
    EXPECT_EQ(sections(answer).at(1), expected);
}

TEST(OfflineAnalyst, ForensicNextStepsFollowTheArtifactsNamed)
{
    auto steps = [](std::string_view content) {
        auto answer = analyse("", {attachment("MVT Forensic Report", "r", content)});
        return answer.substr(answer.find("- **Forensic Next Steps:**\n"));
    };
    auto crashOnly = steps("[High] crash in WebContent-2024-01-01.IPS");
    EXPECT_TRUE(contains(crashOnly, "\u2022 Crash log (`.ips`/`.crash`) anomaly:"));
    EXPECT_FALSE(contains(crashOnly, "MVT boundary"));
    auto all = steps("Shutdown.log delays\nDataUsage ZPROCESS hit\nsms.db attributedBody\nx.crash");
    auto shutdown = all.find("`shutdown.log` anomaly");
    auto dataUsage = all.find("`DataUsage.sqlite > ZPROCESS` hit");
    auto sms = all.find("`sms.db` hit");
    auto crash = all.find("Crash log (`.ips`/`.crash`)");
    ASSERT_NE(crash, std::string::npos) << all;
    EXPECT_LT(shutdown, dataUsage);
    EXPECT_LT(dataUsage, sms);
    EXPECT_LT(sms, crash);
    EXPECT_FALSE(contains(all, "MVT boundary"));
    EXPECT_TRUE(contains(analyse("", {attachment("forensic", "r", "")}), "Critical: 0 \u00B7 High: 0\n- **Forensic Next Steps:**\n\u2022 Remember the MVT boundary"));
}

TEST(OfflineAnalyst, WebpageScreenFindsIndicatorDomainsOnce)
{
    std::string page = "Visit (free247downloads.com), then free247downloads.com again.\nAlso \"urlpush.net\"; and example.org";
    auto answer = analyse("", {attachment("Webpage", "https://news.example/story", page)});
    std::string section = sections(answer).at(1);
    EXPECT_TRUE(section.starts_with("### Webpage Security Screen (`https://news.example/story`)\n"
                                    "- **Local STIX 2.1 Screening Result:** ALERT \u2014 Matched: "
                                    "free247downloads.com -> Pegasus (NSO Group); urlpush.net -> Pegasus (NSO Group)\n"
                                    "- **Excerpt Screened:** Visit (free247downloads.com), then"))
        << section;
    EXPECT_TRUE(section.ends_with("and example.org\u2026")) << section;
    EXPECT_FALSE(contains(section.substr(section.find("Excerpt")), "\n"));

    auto titled = sections(analyse("", {attachment("Webpage", "https://www.free247downloads.com/x", "nothing here")})).at(1);
    EXPECT_TRUE(contains(titled, "ALERT \u2014 Matched: https://www.free247downloads.com/x -> Pegasus (NSO Group)\n")) << titled;

    auto clean = sections(analyse("", {attachment("Webpage", "not a url", "plain text example.org")})).at(1);
    EXPECT_TRUE(contains(clean, "- **Local STIX 2.1 Screening Result:** 0 loaded IoC domains matched in extracted text.\n"));
}

TEST(OfflineAnalyst, WebpageScreenIsBoundedInTokensAndExcerpt)
{
    // 1,500 tokens are screened (empty ones count); an indicator after them is not.
    std::string page(1499, ' ');
    page += "urlpush.net";
    EXPECT_TRUE(contains(analyse("", {attachment("Webpage", "t", page)}), "ALERT"));
    page.insert(0, " ");
    EXPECT_FALSE(contains(analyse("", {attachment("Webpage", "t", page)}), "ALERT"));
    // Tokens over 180 characters are passed over.
    auto labels = [](int count) {
        std::string prefix;
        for (int i = 0; i < count; ++i)
            prefix += "abcdefghi.";
        return prefix;
    };
    EXPECT_FALSE(contains(analyse("", {attachment("Webpage", "t", labels(17) + "urlpush.net")}), "ALERT")); // 181
    EXPECT_TRUE(contains(analyse("", {attachment("Webpage", "t", labels(16) + "urlpush.net")}), "ALERT"));  // 171

    std::string emoji;
    for (int i = 0; i < 300; ++i)
        emoji += "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb";
    auto section = sections(analyse("", {attachment("Webpage", "t", "line\n" + emoji)})).at(1);
    std::string excerpt = section.substr(section.find("- **Excerpt Screened:** ") + 24);
    EXPECT_TRUE(excerpt.starts_with("line "));
    EXPECT_EQ(UnicodeText::graphemeCount(excerpt), 281u) << "280 characters and the ellipsis";
}

} // namespace
} // namespace sorvanite
