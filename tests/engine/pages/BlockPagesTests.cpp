/*
 * Checks the pages shown in place of a blocked, halted or failed navigation, both their HTML and
 * the tab fields they set. Each test renders a page from made-up findings or TLS results and looks
 * for exact pieces of its HTML. Where values carry markup, the page is also parsed with
 * PageInspection, which shows what a reader and the web view would get: the text, links, scripts
 * and handlers. The tests share only constants and helpers, so they can run in any order.
 */
#include "PageInspection.h"
#include "engine/pages/BlockPages.h"
#include "engine/pages/InternalURLSchemes.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

using namespace BlockPages;
using test::PageInspection;

// Holds each character the escaping is about: angle brackets, double quotes, an ampersand and
// single quotes.
constexpr const char* kHostile = "<script>alert(\"x\")</script> & 'quoted'";
// The single quotes stay as they are; the other special characters become entities. This is the
// form of the block and warning pages, while the error page escapes less.
constexpr const char* kHostileEscaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; 'quoted'";

// Only the four texts vary. The type is fixed to domain, which the page prints as "(domain-name)".
SpywareMatch match(std::string indicator, std::string campaign, std::string source = "Amnesty MVT",
                   std::string details = "Known infrastructure")
{
    return SpywareMatch(Uuid::random(), FindingSeverity::critical, IoCType::domain, "matched", std::move(indicator),
                        std::move(campaign), std::move(source), std::move(details));
}

// `code` is the number of the key exchange group. The warning page prints it in hexadecimal, or
// "N/A" when there is none.
TLSInspectionResult classicalResult(std::string host, std::uint16_t port, std::optional<std::uint16_t> code)
{
    TLSInspectionResult result;
    result.host = std::move(host);
    result.port = port;
    result.tlsVersion = "TLS 1.3";
    result.ciphersuite = "TLS_AES_128_GCM_SHA256";
    result.keyExchangeGroup = "x25519";
    result.keyExchangeCode = code;
    return result;
}

// Compares bytes, so spaces, quotes and the case of letters in the expected piece all count.
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// No markup came from a value: no script, no handler, nothing but the page's own links.
void expectInert(const PageInspection& page, std::vector<std::string> links)
{
    EXPECT_EQ(page.scripts, 0);
    EXPECT_TRUE(page.handlers.empty());
    EXPECT_TRUE(page.unsafeLinks.empty());
    // The vectors must agree in order and in length, so one more link made from a value fails the
    // test, as does a missing button.
    EXPECT_EQ(page.links, links);
}

TEST(BlockPages, SpywareBlockPageShowsHostileValuesAsText)
{
    std::string target = "https://evil.example/?a=1&b=\"2\"<x>";
    // All four texts are hostile at once, so a single field left unescaped is enough to fail.
    auto page = renderSpywareBlockPage(target, match(kHostile, kHostile, kHostile, kHostile));

    EXPECT_EQ(page.tlsStatusText, std::string("BLOCKED SPYWARE IoC: ") + kHostile); // the badge text is not markup
    // The address has its own special characters: "&b=" must come out as "&amp;b=", and "<x>" as
    // "&lt;x&gt;".
    EXPECT_TRUE(contains(page.html, "<p><strong>URL:</strong> <code>https://evil.example/?a=1&amp;b=&quot;2&quot;&lt;x&gt;</code></p>"));
    EXPECT_TRUE(contains(page.html, std::string("<code>") + kHostileEscaped + "</code> (domain-name)"));
    EXPECT_TRUE(contains(page.html, std::string("<strong>Campaign:</strong> ") + kHostileEscaped + "</p>"));
    EXPECT_TRUE(contains(page.html, std::string("<strong>Source:</strong> ") + kHostileEscaped + "</p>"));
    EXPECT_TRUE(contains(page.html, std::string("<strong>Details:</strong> ") + kHostileEscaped + "</p>"));
    // The style sheet names .test-badge on each spyware page, so the search includes the closing
    // quote and bracket, which only the element itself has.
    EXPECT_FALSE(contains(page.html, "test-badge'>"));

    // Parsing turns the entities back into characters. Finding kHostile unchanged in the text
    // below shows that the reader sees the value as it was, neither run as markup nor escaped
    // twice.
    auto read = PageInspection::of(page.html);
    expectInert(read, {"sorvanite-action://go-home", "sorvanite-action://open-spyware"});
    EXPECT_TRUE(contains(read.text, std::string("Indicator: ") + kHostile + " (domain-name)"));
    EXPECT_TRUE(contains(read.text, "Spyware / Malware IoC Blocked"));
    EXPECT_TRUE(contains(read.text, "\xE2\x86\x90 Start Page"));
}

// The tab fields each page sets: the page flags off, no search query, the title, badge and status;
// the shown address stays.
TEST(BlockPages, TabStateOfEachPage)
{
    auto blocking = [](std::string title, SecurityState state, std::string status) {
        InternalPage page;
        page.isStartPage = false;
        page.isBlankPage = false;
        // The field is an optional inside an optional. An empty outer one leaves the tab's query
        // alone, while this sets the outer one to hold "no query". Assigning std::nullopt would
        // empty the outer one instead.
        page.lastSearchQuery.emplace(std::nullopt);
        page.title = std::move(title);
        page.securityState = state;
        page.tlsStatusText = std::move(status);
        page.standsFor = "https://a.example/";
        return page;
    };
    // The error page sets nothing but the address it stands for, so the tab's title, badge and
    // security state are left as they were.
    InternalPage errorPage;
    errorPage.standsFor = "https://a.example/";
    const std::pair<InternalPage, InternalPage> cases[] = {
        {renderSpywareBlockPage("https://a.example/", match("a.example", "Pegasus")),
         blocking("Blocked Spyware IoC", SecurityState::blocked, "BLOCKED SPYWARE IoC: Pegasus")},
        {renderVPNKillSwitchBlockPage("https://a.example/", QuantumVPNMode::dualHybrid),
         blocking("Blocked: VPN Kill-Switch", SecurityState::blocked, "KILL-SWITCH ACTIVE: Connect Quantum VPN")},
        {renderHxDowngradeWarning("https://a.example/", classicalResult("a.example", 443, 0x001D)),
         blocking("Hx Downgrade Warning", SecurityState::classical, "Hx-ONLY HALTED: a.example used x25519")},
        {renderErrorPage("https://a.example/", "Failed"), errorPage},
    };
    // Taken by value because the cases are const and the HTML is cleared below.
    for (auto [page, expected] : cases) {
        // The error page has no title, so its trace needs a name of its own.
        SCOPED_TRACE(expected.title.value_or("error page"));
        // The expected pages carry no HTML. Clearing it here lets one comparison cover the
        // remaining fields, and the other tests look at the HTML.
        page.html.clear();
        EXPECT_EQ(page, expected);
    }
}

TEST(BlockPages, StyleRulesOfEachPage)
{
    // The views point to string literals, which outlive the cases; the HTML comes from a temporary
    // page and is therefore owned.
    struct Case {
        std::string html;
        std::vector<std::string_view> rules;
    };
    const Case cases[] = {
        {renderSpywareBlockPage("https://a.example/", match("a.example", "Pegasus")).html,
         {"body { margin:0; padding:24px 16px; background:#1a0b0e; color:#fee2e2; font-family:-apple-system,sans-serif; }",
          "h1 { margin:0 0 10px; font-size:20px; color:#fca5a5; }",
          ".card { max-width:600px; margin:0 auto; padding:20px; border-radius:14px; background:#2b1015; border:1px solid #ef4444; }",
          ".test-badge { display:inline-block; margin-bottom:12px; padding:6px 10px; border-radius:999px; "
          "background:rgba(34,197,94,0.16); border:1px solid rgba(34,197,94,0.45); color:#86efac; font-size:12px; font-weight:700; }",
          "p { font-size:13.5px; line-height:1.45; word-break:break-word; }",
          "code { background:#111827; padding:2px 6px; border-radius:4px; color:#fecaca; }",
          "a.btn { padding:10px 14px; border-radius:10px; text-decoration:none; font-weight:600; font-size:13px; color:#f8fafc; }",
          "a.home { background:#334155; }", "a.verify { background:#1d4ed8; }"}},
        {renderVPNKillSwitchBlockPage("https://a.example/", QuantumVPNMode::off).html,
         {"body { margin:0; padding:24px 16px; background:#130b14; color:#fae8ff; font-family:-apple-system,sans-serif; }",
          "h1 { margin:0 0 10px; font-size:20px; color:#f5d0fe; }",
          ".card { max-width:600px; margin:0 auto; padding:20px; border-radius:14px; background:#221026; border:1px solid #d946ef; }",
          "p { font-size:13.5px; line-height:1.45; }",
          "code { background:#0f172a; padding:2px 6px; border-radius:4px; color:#e879f9; }",
          "a.btn { padding:10px 14px; border-radius:10px; text-decoration:none; font-weight:600; font-size:13px; color:#fff; }",
          "a.vpn { background:#9333ea; }", "a.back { background:#374151; }"}},
        {renderHxDowngradeWarning("https://a.example/", classicalResult("a.example", 443, std::nullopt)).html,
         {"body { margin:0; padding:24px 16px; background:#171209; color:#fef3c7; font-family:-apple-system,sans-serif; }",
          "h1 { margin:0 0 10px; font-size:20px; color:#fcd34d; }",
          ".card { max-width:600px; margin:0 auto; padding:20px; border-radius:14px; background:#261c0b; border:1px solid #f59e0b; }",
          "p { font-size:13.5px; line-height:1.45; }", "code { background:#111827; padding:2px 6px; border-radius:4px; }",
          "a.btn { padding:10px 14px; border-radius:10px; text-decoration:none; font-weight:600; font-size:13px; color:#fff; }",
          "a.back { background:#374151; }", "a.proceed { background:#b45309; }"}},
    };
    for (const auto& c : cases) {
        // These two pieces are common to the three pages, whereas the rules listed above belong to
        // one page each.
        EXPECT_TRUE(contains(c.html, ".actions { display:flex; flex-wrap:wrap; gap:10px; margin-top:16px; }"));
        EXPECT_TRUE(contains(c.html, "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"));
        // The line break makes sure that the rule ends its line. A changed colour, or a
        // declaration added inside a rule, fails here.
        for (auto rule : c.rules)
            EXPECT_TRUE(contains(c.html, std::string(rule) + "\n")) << rule;
    }
}

// The badge tells the user that a self-test passed, so a real finding must not get it because its
// campaign has a similar name. The near misses differ by case, by added text and by a leading
// space.
TEST(BlockPages, TestBadgeOnlyForTheExactTestCampaign)
{
    const std::pair<const char*, bool> cases[] = {
        {"Sorvanite Test IoC", true},
        {"sorvanite test ioc", false},
        {"Sorvanite Test IoC (copy)", false},
        {" Sorvanite Test IoC", false},
        {"Pegasus", false},
    };
    for (const auto& [campaign, badge] : cases) {
        SCOPED_TRACE(campaign);
        auto page = renderSpywareBlockPage("https://a.example/", match("a.example", campaign));
        // Comparing with `badge` tests both directions: the element is there for the exact name
        // and absent for the others.
        EXPECT_EQ(contains(page.html, "<div class='test-badge'>\xE2\x9C\x85 SPYWARE SHIELD TEST PASSED (Safe Synthetic "
                                      "Test Domain)</div>"),
                  badge);
    }
}

TEST(BlockPages, KillSwitchPageNamesTheMode)
{
    // Each mode is paired with the name the page prints for it, including the plus signs and
    // parentheses, which escaping leaves alone.
    const std::pair<QuantumVPNMode, const char*> cases[] = {
        {QuantumVPNMode::off, "Off"},
        {QuantumVPNMode::wireGuardRosenpass, "System Hx-VPN (WireGuard + Rosenpass)"},
        {QuantumVPNMode::quantumBrowserTunnel, "In-Browser Quantum Tunnel (ML-KEM-1024 + X25519)"},
        {QuantumVPNMode::dualHybrid, "Dual Hybrid (System Hx-VPN + Browser Tunnel)"},
    };
    for (const auto& [mode, name] : cases) {
        SCOPED_TRACE(name);
        auto page = renderVPNKillSwitchBlockPage("https://a.example/<b>", mode);
        // Comparing an optional with a value is false when the optional is empty, so this also
        // proves that the field is set.
        EXPECT_EQ(page.title, "Blocked: VPN Kill-Switch");
        EXPECT_EQ(page.securityState, SecurityState::blocked);
        EXPECT_EQ(page.tlsStatusText, "KILL-SWITCH ACTIVE: Connect Quantum VPN");
        EXPECT_TRUE(contains(page.html, std::string("while your Quantum VPN tunnel (<code>") + name
                                            + "</code>) is inactive."));
        EXPECT_TRUE(contains(page.html, "<strong>Destination:</strong> <code>https://a.example/&lt;b&gt;</code>"));
    }
    // Here the destination is no address at all. It must still appear as plain text, and the only
    // links are the page's two buttons, so the page offers no way on to the destination.
    auto read = PageInspection::of(renderVPNKillSwitchBlockPage(kHostile, QuantumVPNMode::off).html);
    expectInert(read, {"sorvanite-action://open-vpn", "sorvanite-action://go-home"});
    EXPECT_TRUE(contains(read.text, std::string("Destination: ") + kHostile));
    EXPECT_TRUE(contains(read.text, "Open Quantum VPN\xE2\x80\xA6"));
}

TEST(BlockPages, DowngradeWarningEscapesAndLinksBackTheWholeAddress)
{
    // The address has what a careless link would lose: a capital in the host, a port, an encoded
    // slash, an ampersand and double quotes.
    std::string committed = "https://Classic.example:8443/login?user=a&next=%2Fhome&x=\"y\"";
    // The host in the result differs from the one in the address on purpose. The text and badge
    // come from the result, while the link that proceeds is made from the address.
    auto result = classicalResult(kHostile, 8443, std::nullopt);
    result.keyExchangeGroup = "x25519<b>";
    auto page = renderHxDowngradeWarning(committed, result);

    EXPECT_EQ(page.title, "Hx Downgrade Warning");
    EXPECT_EQ(page.securityState, SecurityState::classical);
    // The badge is plain text, so the host and group appear there unescaped, unlike in the HTML
    // below.
    EXPECT_EQ(page.tlsStatusText, std::string("Hx-ONLY HALTED: ") + kHostile + " used x25519<b>");
    EXPECT_TRUE(contains(page.html, std::string("<code>") + kHostileEscaped + ":8443</code> did not negotiate"));
    EXPECT_TRUE(contains(page.html, "<strong>Group:</strong> <code>x25519&lt;b&gt;</code> (N/A)"));
    EXPECT_TRUE(contains(page.html, "<strong>TLS:</strong> TLS 1.3 \xC2\xB7 TLS_AES_128_GCM_SHA256"));

    auto read = PageInspection::of(page.html);
    // Fatal, because the links are read by index from here on.
    ASSERT_EQ(read.links.size(), 2u);
    EXPECT_EQ(read.links[0], "sorvanite-action://go-home");
    EXPECT_EQ(read.scripts, 0);
    EXPECT_TRUE(read.handlers.empty());
    // The link goes through the classifier of internal addresses, so the test covers the whole way
    // there and back. The target must equal the original character for character, while the host
    // is lowercased: "Classic.example" becomes "classic.example".
    auto navigation = InternalURLSchemes::classify(read.links[1]);
    // Gives null when the link was classified as another kind of navigation. It points into
    // `navigation`, which must therefore stay alive while it is used.
    auto* allow = std::get_if<AllowClassicalNavigation>(&navigation);
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->target.absoluteString(), committed);
    EXPECT_EQ(allow->lowercasedHost, "classic.example");

    // The same page with a known code: 0x001D is printed with four digits, leading zeros included.
    auto coded = renderHxDowngradeWarning("https://a.example/", classicalResult("a.example", 443, 0x001D));
    EXPECT_TRUE(contains(coded.html, "<code>a.example:443</code>"));
    EXPECT_TRUE(contains(coded.html, "<code>x25519</code> (0x001D)"));
}

// This page has its own, lighter escaping: ">" and single quotes stay in both the address and the
// message, and the message keeps its double quotes too.
TEST(BlockPages, ErrorPageEscapesLessAndRetriesOnlyAnAddress)
{
    auto page = renderErrorPage("https://a.example/?x=1&y=\"2\"<z>'", "Could not connect: <b>\"refused\"</b> & more");
    // An optional counts as true when it holds a value, even the value false, so this fails if the
    // page sets one of these fields at all.
    EXPECT_FALSE(page.title || page.tlsStatusText || page.securityState || page.isStartPage || page.isBlankPage
                 || page.lastSearchQuery || page.shownAddress);
    // One escaped form serves both the visible address and the Retry link. In the link the double
    // quote must be an entity, or it would end the attribute.
    const std::string address = "https://a.example/?x=1&amp;y=&quot;2&quot;&lt;z>'";
    EXPECT_TRUE(contains(page.html, "word-break:break-all;\">" + address + "</div>"));
    EXPECT_TRUE(contains(page.html, "<div class=\"err\">Could not connect: &lt;b>\"refused\"&lt;/b> &amp; more</div>"));
    EXPECT_TRUE(contains(page.html, "<a class=\"btn\" href=\"" + address + "\">Retry</a>"));
    auto read = PageInspection::of(page.html);
    // The parsed link gives back the original address, so Retry loads exactly what failed.
    expectInert(read, {"https://a.example/?x=1&y=\"2\"<z>'", "sorvanite-action://open-vpn", "sorvanite-action://go-home"});
    EXPECT_TRUE(contains(read.text, "Could not connect: <b>\"refused\"</b> & more"));

    // Without an address there is nothing to retry: the address box stays, but empty, and the
    // Retry link is left out. The two other links remain.
    auto empty = renderErrorPage("", "Offline > \"down\"");
    EXPECT_TRUE(contains(empty.html, "word-break:break-all;\"></div>"));
    EXPECT_TRUE(contains(empty.html, "<div class=\"err\">Offline > \"down\"</div>"));
    EXPECT_FALSE(contains(empty.html, "Retry"));
    expectInert(PageInspection::of(empty.html), {"sorvanite-action://open-vpn", "sorvanite-action://go-home"});
}

} // namespace
} // namespace sorvanite
