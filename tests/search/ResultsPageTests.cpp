/*
 * Checks the HTML page of search results: its escaping, badges, cards, engine links, theme colours
 * and images. Each test fills an AnonymousSearchPage, with match() and result() supplying its
 * entries, and passes it through render() to the real renderer. Most exact markup is checked by
 * searching the text, and count() is used where a fragment must appear a certain number of times.
 * Where it matters how a browser would understand the page, inspected() gives it to a separate
 * Python parser and returns that parser's findings as JSON.
 */
#include "search/AnonymousSearchEngine.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "support/TestPaths.h"
#include "support/TestUrl.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sorvanite {
namespace {

using namespace AnonymousSearchEngine;

// Only the three texts that a blocked card shows vary: the campaign in its badge, then the source
// and the details in its explanation. The rest is filler.
SpywareMatch match(std::string campaign, std::string source, std::string details)
{
    return SpywareMatch(Uuid::random(), FindingSeverity::critical, IoCType::domain, "matched", "indicator",
                        std::move(campaign), std::move(source), std::move(details));
}

// The displayed domain is taken from the address, and a result counts as clean unless a match is
// passed.
AnonymousSearchResult result(std::string title, std::string address, int stripped = 0,
                             std::optional<SpywareMatch> flagged = std::nullopt)
{
    auto parsed = test::parsedUrl(address);
    return {Uuid::random(), std::move(title), parsed, parsed.host().value_or(""), "A snippet.", stripped,
            std::move(flagged)};
}

// Moves on by one character after each hit, so overlapping matches count separately: "aa" is found
// twice in "aaa". The fragments used here do not overlap themselves.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// Python's own HTML parser reads the page back.
nlohmann::json inspected(const std::string& html)
{
    // The folder has to stay alive until the parser has finished reading the page from it.
    test::TemporaryDirectory folder;
    auto file = folder.path() / "page.html";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Python opens it. Binary mode keeps the bytes as rendered.
    std::ofstream(file, std::ios::binary) << html;
    auto checked = test::runProcess(
        {"/usr/bin/python3", (test::testSourceDirectory() / "search" / "results_page_check.py").string(), file.string()});
    // An expectation, because the fatal form cannot be used in a function that returns a value. If
    // the script printed no valid JSON, the parse below throws and the test fails there.
    EXPECT_EQ(checked.exitCode, 0);
    return nlohmann::json::parse(checked.output);
}

// Puts the arguments that tests vary most often first and fills in the rest; the renderer itself
// takes the two images before the provider and the theme.
std::string render(const AnonymousSearchPage& page, AnonymousSearchProvider provider = AnonymousSearchProvider::hxAnon,
                   AppTheme theme = AppTheme::quantumCyanViolet, std::optional<std::string_view> logo = std::nullopt,
                   std::optional<std::string_view> background = std::nullopt)
{
    return renderResultsHTML(page, logo, background, provider, theme);
}

TEST(ResultsPage, EscapesTheQueryEverywhereAndEncodesItInLinks)
{
    AnonymousSearchPage page;
    page.query = R"(a "b" & <c>)";
    auto html = render(page);
    // The same query takes two forms. In text and attributes the quotes, ampersand and angle
    // brackets become entities; in a link each of them, and each space, becomes a percent escape.
    const std::string escaped = "a &quot;b&quot; &amp; &lt;c&gt;";
    const std::string encoded = "a%20%22b%22%20%26%20%3Cc%3E";
    EXPECT_NE(html.find("<title>" + escaped + " \xE2\x80\x94 Sorvanite Anonymous Search</title>"), std::string::npos);
    EXPECT_NE(html.find("name=\"q\" value=\"" + escaped + "\""), std::string::npos);
    EXPECT_NE(html.find("<h3>No results found for \xE2\x80\x9C" + escaped + "\xE2\x80\x9D</h3>"), std::string::npos);
    // An empty page without an error has one such link for each of the six engines.
    EXPECT_EQ(count(html, "hxsearch://search?q=" + encoded + "&engine="), 6u);
    // A doubled entity would mean that the query had been escaped twice and would show "&amp;" to
    // the reader.
    EXPECT_EQ(html.find("&amp;amp;"), std::string::npos);
    EXPECT_EQ(html.find("<c>"), std::string::npos);

    page.errorMessage = "Upstream <down>";
    html = render(page);
    // The error notice brings six links of its own, which doubles the count to twelve.
    EXPECT_EQ(count(html, "hxsearch://search?q=" + encoded + "&engine="), 12u);
    // Each piece runs from the engine's raw value to its label, so a link that paired a label with
    // another engine would not match.
    for (auto raw : {"hxAnon\">Retry Hx Proxy", "duckduckgo\">Open in DuckDuckGo", "startpage\">Open in Startpage",
                     "brave\">Open in Brave Search", "qwant\">Open in Qwant", "searxng\">Open in SearXNG"}) {
        EXPECT_NE(html.find(std::string("&engine=") + raw + "</a>"), std::string::npos) << raw;
    }
}

TEST(ResultsPage, NoResultsCardOrNoticeAlone)
{
    AnonymousSearchPage page;
    page.query = "nothing";
    auto plain = render(page);
    EXPECT_NE(plain.find("No results found for"), std::string::npos);
    EXPECT_NE(plain.find("Try different keywords or switch engines above."), std::string::npos);
    EXPECT_EQ(plain.find("Anonymous Search Proxy Notice"), std::string::npos);

    // An empty message still brings up the notice and hides the no-results card: what counts is
    // that a message is set, not what it says.
    for (std::string message : {"DuckDuckGo HTML returned HTTP 503.", ""}) {
        page.errorMessage = message;
        auto withNotice = render(page);
        EXPECT_EQ(withNotice.find("No results found for"), std::string::npos);
        EXPECT_NE(withNotice.find("<h3>Anonymous Search Proxy Notice</h3><p>" + message + "</p>"), std::string::npos);
        EXPECT_NE(withNotice.find("You can retry or open the query directly on another privacy engine:"),
                  std::string::npos);
    }
}

TEST(ResultsPage, BadgesAndFooter)
{
    AnonymousSearchPage page;
    page.query = "q";
    // A page with default fields shows the unscreened state and zero counts, and leaves out the
    // Tor and danger badges altogether.
    auto html = render(page);
    EXPECT_NE(html.find("<span class=\"badge ok\">Zero Cookies / Zero Referer</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"badge info\">STIX 2.1 Screening Off</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"badge info\">0 Tracking Params Stripped</span>"), std::string::npos);
    EXPECT_EQ(html.find("badge tor"), std::string::npos);
    EXPECT_EQ(html.find("badge danger"), std::string::npos);
    EXPECT_NE(html.find("Sorvanite Anonymous Search Proxy \xC2\xB7 0 results in 0 ms"), std::string::npos);

    page.stixScreened = true;
    page.viaTor = true;
    page.totalStrippedParams = 3;
    page.blockedResultCount = 1;
    page.elapsedMs = 1234;
    // The totals set above agree with these two results: 3 + 0 stripped parameters and one flagged
    // entry.
    page.results = {result("One", "https://one.example/", 3),
                    result("Two", "https://urlpush.net/", 0, match("Pegasus", "Curated", "C2"))};
    html = render(page);
    EXPECT_NE(html.find("<span class=\"badge ok\">STIX 2.1 Pre-Screened</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"badge info\">3 Tracking Params Stripped</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"badge tor\">Tor SOCKS5 Routed</span>"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"badge danger\">1 Spyware IoC(s) Flagged</span>"), std::string::npos);
    EXPECT_NE(html.find("Sorvanite Anonymous Search Proxy \xC2\xB7 2 results in 1234 ms"), std::string::npos);
}

TEST(ResultsPage, ResultCards)
{
    AnonymousSearchPage page;
    page.query = "q";
    page.stixScreened = true;
    // One clean result with two stripped parameters, one with none, and one flagged with four. The
    // addresses and texts contain characters that need escaping in both attributes and text.
    page.results = {result("Clean & <tidy>", "https://clean.example/a?b=1&c=2", 2), result("Untouched", "https://plain.example/"),
                    result("Flagged <title>", "https://urlpush.net/offer?x=1&y=2", 4,
                           match("Pegasus (NSO Group)", "Sorvanite Curated", "Known <delivery> domain"))};
    auto html = render(page);
    EXPECT_NE(html.find("<span class=\"mini-badge clean\">STIX 2.1 Clean</span>"), std::string::npos);
    // One badge for three results: a count of zero shows none, and the blocked card does not show
    // its four.
    EXPECT_EQ(count(html, "tracker param(s)"), 1u);
    EXPECT_NE(html.find("<span class=\"mini-badge\">-2 tracker param(s)</span>"), std::string::npos);
    EXPECT_NE(html.find("<a class=\"result-title\" href=\"https://clean.example/a?b=1&amp;c=2\">Clean &amp; &lt;tidy&gt;</a>"),
              std::string::npos);
    EXPECT_NE(html.find("href=\"https://clean.example/a?b=1&amp;c=2\" target=\"_blank\" rel=\"noopener\">New Tab \xE2\x86\x97</a>"),
              std::string::npos);

    EXPECT_NE(html.find("<div class=\"glass-card result blocked-result\">"), std::string::npos);
    EXPECT_NE(html.find("<span class=\"mini-badge danger\">BLOCKED SPYWARE IoC: Pegasus (NSO Group)</span>"),
              std::string::npos);
    EXPECT_NE(html.find("<div class=\"blocked-title\">Flagged &lt;title&gt;</div>"), std::string::npos);
    EXPECT_NE(html.find("<div class=\"result-url\">https://urlpush.net/offer?x=1&amp;y=2</div>"), std::string::npos);
    EXPECT_NE(html.find("Blocked by Sorvanite MVT STIX 2.1 shield (Sorvanite Curated): Known &lt;delivery&gt; domain"),
              std::string::npos);
    // The blocked address appears as text, checked above, but must not be the target of any link.
    EXPECT_EQ(html.find("href=\"https://urlpush.net"), std::string::npos);
    // The two unflagged cards carry this badge; the blocked one has its own instead.
    EXPECT_EQ(count(html, "STIX 2.1 Clean"), 2u);

    // With screening off, the two unflagged cards say so rather than claiming to be clean. The
    // flagged result is not among those counted.
    page.stixScreened = false;
    EXPECT_EQ(count(render(page), "<span class=\"mini-badge\">Unscreened</span>"), 2u);
}

TEST(ResultsPage, OneActivePillAndTheSameEngineInTheForm)
{
    AnonymousSearchPage page;
    page.query = "q";
    // Runs over every provider the enum lists, so a new one is covered here without a change to
    // the test.
    for (auto provider : allCases<AnonymousSearchProvider>()) {
        auto html = render(page, provider);
        auto raw = std::string(rawValue(provider));
        // Counted over the whole page, since finding the right pill would not show that another is
        // active as well.
        EXPECT_EQ(count(html, "engine-pill active"), 1u);
        EXPECT_NE(html.find("<a class=\"engine-pill active\" href=\"hxsearch://search?q=q&engine=" + raw + "\">"
                            + std::string(displayName(provider)) + "</a>"),
                  std::string::npos);
        // The form repeats the engine in a hidden field, so a new query typed into the page stays
        // with the engine that is selected.
        EXPECT_NE(html.find("<input type=\"hidden\" name=\"engine\" value=\"" + raw + "\">"), std::string::npos);
    }
}

TEST(ResultsPage, ThemeLogoAndBackground)
{
    AnonymousSearchPage page;
    page.query = "q";
    // The expected CSS is put together from the theme's own colour functions, so this checks that
    // each colour reaches its place, not what the colour is.
    for (auto theme : allCases<AppTheme>()) {
        auto html = render(page, AnonymousSearchProvider::hxAnon, theme);
        EXPECT_NE(html.find(".topbar { display: flex; align-items: center; gap: 14px; padding: 14px 18px; "
                            "border-radius: 16px; background: " + std::string(surfaceRGBA(theme)) + ";"),
                  std::string::npos);
        EXPECT_NE(html.find("box-shadow: 0 0 0 2px " + std::string(glowPrimaryRGBA(theme)) + ";"), std::string::npos);
        EXPECT_NE(html.find("background: linear-gradient(135deg, " + std::string(primaryAccentHex(theme)) + ", "
                            + std::string(secondaryAccentHex(theme)) + ");"),
                  std::string::npos);
        EXPECT_NE(html.find(".k-label { font-size: 11px; text-transform: uppercase; letter-spacing: 0.06em; color: "
                            + std::string(secondaryAccentHex(theme))),
                  std::string::npos);
    }

    const std::string fallbackLogo = "<div class=\"brand-fallback\">Hx</div>";
    const std::string defaultBackground = "background: radial-gradient(circle at 25% 10%, #0f1c32, #070b14 68%);";
    // No value and an empty string must behave alike: both give the text logo and the default
    // gradient.
    for (auto blank : {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
        auto html = render(page, AnonymousSearchProvider::hxAnon, AppTheme::midnightAmber, blank, blank);
        EXPECT_NE(html.find(fallbackLogo), std::string::npos);
        EXPECT_NE(html.find(defaultBackground), std::string::npos);
    }
    auto html = render(page, AnonymousSearchProvider::hxAnon, AppTheme::midnightAmber, "data:image/png;base64,AAAA",
                       "data:image/jpeg;base64,BBBB");
    EXPECT_NE(html.find("<img class=\"brand-logo\" src=\"data:image/png;base64,AAAA\" alt=\"Sorvanite\">"),
              std::string::npos);
    // The three rules after the address are matched together with it, because an image without
    // them would not cover the page as a fixed, centred background.
    EXPECT_NE(html.find("url('data:image/jpeg;base64,BBBB');\nbackground-size: cover;\nbackground-attachment: fixed;\n"
                        "background-position: center;"),
              std::string::npos);
    EXPECT_EQ(html.find(fallbackLogo), std::string::npos);
}

// The wallpaper's address stands inside a CSS string: escaped for CSS, it stays one string and
// the rules after it stay the page's own.
TEST(ResultsPage, TheBackgroundAddressCannotLeaveItsCssString)
{
    AnonymousSearchPage page;
    page.query = "q";
    // This address tries to close the string and the declaration, to add rules of its own, and to
    // end the style element.
    auto html = render(page, AnonymousSearchProvider::hxAnon, AppTheme::midnightAmber, std::nullopt,
                       "x'); } body { display: none; } .a { b: url('&amp;\\</style>");
    // The quote becomes "\27 ", the ampersand "\26 ", the backslash "\5c " and the angle brackets
    // "\3c " and "\3e ". The space ends each escape and is part of it: without it, the "a" of
    // "amp" would be read as another hex digit of "\26".
    EXPECT_NE(html.find("url('x\\27 ); } body { display: none; } .a { b: url(\\27 \\26 amp;\\5c \\3c /style\\3e ');\n"
                        "background-size: cover;"),
              std::string::npos);
    // An HTML parser ends the style element at the first closing tag, even inside a CSS string, so
    // exactly one may appear in the page.
    auto styleEnd = html.find("</style>");
    ASSERT_NE(styleEnd, std::string::npos);
    EXPECT_EQ(html.find("</style>", styleEnd + 1), std::string::npos);
}

TEST(ResultsPage, KnowledgeCardLinksOnlyToWebAddresses)
{
    AnonymousSearchPage page;
    page.query = "q";
    struct Case {
        std::optional<std::string> source;
        bool linked;
    };
    // Only http and https addresses are linked, in any letter case. Script, data and in-app
    // schemes, an address with no scheme and a missing source leave the card without a link.
    const std::vector<Case> cases{
        {"https://en.wikipedia.org/wiki/Quantum_computing", true},
        {"HTTP://en.wikipedia.org/wiki/Q", true},
        {"javascript:alert(document.cookie)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html;base64,PHNjcmlwdD4=", false},
        {"hxsearch://search?q=x", false},
        {"//evil.example/", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Adds the source to any failure message from this round of the loop.
        SCOPED_TRACE(c.source.value_or("<none>"));
        page.knowledgeCard = AnonymousKnowledgeCard{"Quantum \"computing\"", "An <extract>.",
                                                    c.source ? Url::parse(*c.source) : std::nullopt};
        auto html = render(page);
        // Title and extract are shown, escaped, whether or not the card is linked.
        EXPECT_NE(html.find("<div class=\"glass-card knowledge\"><div class=\"k-label\">Anonymous Instant Answer</div>"
                            "<h2>Quantum &quot;computing&quot;</h2><p>An &lt;extract&gt;.</p>"),
                  std::string::npos);
        EXPECT_EQ(count(html, "class=\"wiki-link\""), c.linked ? 1u : 0u);
        if (c.linked) {
            // The link keeps the spelling of the source, so the address that starts with "HTTP:"
            // is expected in capitals.
            EXPECT_NE(html.find("<a class=\"wiki-link\" href=\"" + *c.source + "\">Read on Wikipedia \xE2\x86\x92</a>"),
                      std::string::npos);
        }
        // A second opinion from the parser, which would also notice an unsafe link elsewhere on
        // the page.
        auto parsed = inspected(html);
        EXPECT_TRUE(parsed["unsafeLinks"].empty()) << parsed["unsafeLinks"];
    }
}

TEST(ResultsPage, HostileValuesStayTextForAnIndependentParser)
{
    // Tries to leave an attribute, open a script and add an event handler. It ends in a literal
    // "&amp;", which must reach the reader as those five characters; a renderer that left existing
    // entities alone would turn it into a bare "&".
    const std::string attack = "\"><script>alert(1)</script><img src=x onerror=alert(2)>'&amp;";
    AnonymousSearchPage page;
    page.query = attack;
    page.errorMessage = attack;
    page.stixScreened = true;
    page.knowledgeCard = AnonymousKnowledgeCard{attack, attack, Url::parse("https://en.wikipedia.org/wiki/X?a=\"><b")};
    // The address is a valid one, since result() parses it; the domain and snippet are then
    // overwritten, because result() would derive the first and fix the second.
    auto hostile = result(attack, "https://a.example/?q=%22%3E%3Cscript%3E&x=1");
    hostile.displayDomain = attack;
    hostile.snippet = attack;
    page.results = {hostile, result(attack, "https://urlpush.net/", 0, match(attack, attack, attack))};
    // The logo and background values are hostile as well: one aims at an HTML attribute, the other
    // at the CSS string and the style element around it.
    auto html = render(page, AnonymousSearchProvider::searxng, AppTheme::stealthMono, "data:x\"><script>", "x');}</style><script>");

    auto parsed = inspected(html);
    EXPECT_EQ(parsed["scripts"], 0);
    EXPECT_TRUE(parsed["handlers"].empty()) << parsed["handlers"];
    EXPECT_TRUE(parsed["unsafeLinks"].empty()) << parsed["unsafeLinks"];
    // The parser returns decoded text, so the attack is looked for in its original form; finding
    // it there shows that it was kept whole and not merely stripped.
    std::string text = parsed["text"];
    // The query in the no-results heading is absent (there are results), but it stands as text in
    // the title, the notice, the card, the result and the blocked card.
    EXPECT_GE(count(text, attack), 6u);
    // Every link left on the page must use the app's own search scheme or https, which rules out
    // one made up from the hostile texts with another scheme.
    for (const auto& link : parsed["links"])
        EXPECT_TRUE(link.get<std::string>().starts_with("hxsearch://") || link.get<std::string>().starts_with("https://"))
            << link;
}

} // namespace
} // namespace sorvanite
