#include "base/CssEscaping.h"
#include "base/HtmlBuilder.h"
#include "base/TextReplacement.h"
#include "base/WebScheme.h"
#include "search/AnonymousSearchEngine.h"

#include <array>

namespace sorvanite::AnonymousSearchEngine {
namespace {

// SURFACE, GLOW, ACCENT1 and ACCENT2 are the theme's colours; BACKGROUND ends the body rule.
constexpr std::string_view kStyleSheet = R"CSS(* { box-sizing: border-box; }
body { margin: 0; padding: 24px 20px 56px; min-height: 100vh; color: #e6edf7; font-family: -apple-system, BlinkMacSystemFont, sans-serif; BACKGROUND }
.wrap { max-width: 900px; margin: 0 auto; }
.topbar { display: flex; align-items: center; gap: 14px; padding: 14px 18px; border-radius: 16px; background: SURFACE; backdrop-filter: blur(18px); -webkit-backdrop-filter: blur(18px); border: 1px solid rgba(148, 163, 184, 0.18); box-shadow: 0 12px 32px rgba(0, 0, 0, 0.45); }
.brand-logo { width: 44px; height: 44px; border-radius: 11px; flex-shrink: 0; }
.brand-fallback { width: 44px; height: 44px; border-radius: 11px; flex-shrink: 0; display: grid; place-items: center; font-weight: 700; background: linear-gradient(135deg, ACCENT1, ACCENT2); color: #050811; }
form.search-form { flex: 1; display: flex; gap: 10px; }
input.search-input { flex: 1; padding: 11px 16px; border-radius: 11px; border: 1px solid rgba(99, 179, 237, 0.28); background: rgba(6, 10, 20, 0.75); color: #f8fafc; font-size: 14px; outline: none; }
input.search-input:focus { border-color: ACCENT1; box-shadow: 0 0 0 2px GLOW; }
button.search-btn { padding: 10px 18px; border-radius: 11px; border: none; font-weight: 600; font-size: 13.5px; cursor: pointer; color: #06101d; background: linear-gradient(135deg, ACCENT1, ACCENT2); }
.subbar { display: flex; flex-wrap: wrap; justify-content: space-between; align-items: center; gap: 10px; margin: 14px 4px 18px; }
.engines { display: flex; flex-wrap: wrap; gap: 6px; }
.engine-pill { padding: 5px 11px; border-radius: 999px; font-size: 12px; text-decoration: none; color: #cbd5e1; background: SURFACE; border: 1px solid rgba(148, 163, 184, 0.18); }
.engine-pill.active, .engine-pill:hover { color: #f8fafc; border-color: ACCENT1; background: GLOW; }
.badges { display: flex; flex-wrap: wrap; gap: 6px; }
.badge { padding: 4px 9px; border-radius: 999px; font-size: 11px; font-weight: 600; }
.badge.ok { background: rgba(34, 197, 94, 0.14); color: #86efac; border: 1px solid rgba(34, 197, 94, 0.25); }
.badge.info { background: rgba(56, 189, 248, 0.14); color: #7dd3fc; border: 1px solid rgba(56, 189, 248, 0.25); }
.badge.tor { background: rgba(168, 85, 247, 0.18); color: #d8b4fe; border: 1px solid rgba(168, 85, 247, 0.35); }
.badge.danger { background: rgba(239, 68, 68, 0.18); color: #fca5a5; border: 1px solid rgba(239, 68, 68, 0.35); }
.glass-card { padding: 16px 18px; border-radius: 14px; margin-bottom: 12px; background: SURFACE; backdrop-filter: blur(14px); -webkit-backdrop-filter: blur(14px); border: 1px solid rgba(148, 163, 184, 0.15); }
.glass-card.knowledge { border-color: ACCENT2; }
.k-label { font-size: 11px; text-transform: uppercase; letter-spacing: 0.06em; color: ACCENT2; font-weight: 700; }
.knowledge h2 { margin: 4px 0 8px; font-size: 18px; }
.knowledge p { margin: 0 0 10px; color: #cbd5e1; line-height: 1.5; font-size: 13.5px; }
.wiki-link { color: ACCENT1; font-size: 12.5px; text-decoration: none; }
.result-meta { display: flex; flex-wrap: wrap; align-items: center; gap: 8px; margin-bottom: 4px; }
.domain { font-size: 12px; color: #94a3b8; font-family: ui-monospace, Menlo, monospace; }
.mini-badge { font-size: 10.5px; padding: 2px 7px; border-radius: 999px; background: rgba(56, 189, 248, 0.12); color: #93c5fd; }
.mini-badge.clean { background: rgba(34, 197, 94, 0.12); color: #86efac; }
.mini-badge.danger { background: rgba(239, 68, 68, 0.22); color: #fca5a5; font-weight: 600; }
a.result-title { display: inline-block; font-size: 16px; font-weight: 600; color: ACCENT1; text-decoration: none; margin: 2px 0; }
a.result-title:hover { text-decoration: underline; color: #bae6fd; }
.blocked-result { border-color: rgba(239, 68, 68, 0.55); background: rgba(45, 13, 18, 0.78); }
.blocked-title { font-size: 16px; font-weight: 600; color: #fca5a5; margin: 2px 0; }
.result-url { font-size: 11.5px; color: #64748b; word-break: break-all; margin-bottom: 6px; }
.snippet { margin: 0; font-size: 13.5px; color: #cbd5e1; line-height: 1.48; }
.muted { color: #94a3b8; font-size: 13px; }
.retry-row { display: flex; flex-wrap: wrap; gap: 8px; margin-top: 12px; }
a.btn { padding: 8px 14px; border-radius: 8px; background: #1e293b; color: #e2e8f0; text-decoration: none; font-size: 12.5px; border: 1px solid #334155; }
.footer-meta { margin-top: 16px; text-align: right; font-size: 11.5px; color: #64748b; }
@media (max-width: 640px) {
  body { padding: 14px 12px 48px; }
  .topbar { padding: 10px 12px; gap: 10px; flex-wrap: wrap; }
  .brand-logo, .brand-fallback { width: 34px; height: 34px; }
  form.search-form { width: 100%; gap: 6px; }
  input.search-input { min-width: 0; font-size: 15px; padding: 10px 12px; }
  button.search-btn { padding: 10px 14px; font-size: 13px; }
  .subbar { gap: 8px; margin: 12px 2px 14px; }
  .glass-card { padding: 13px 14px; }
  a.result-title, .blocked-title { font-size: 15px; }
})CSS";

constexpr std::string_view kMiddleDot = "\xC2\xB7";

struct RetryLink {
    AnonymousSearchProvider provider;
    std::string_view label;
};

constexpr std::array<RetryLink, 6> kRetryLinks{{
    {AnonymousSearchProvider::hxAnon, "Retry Hx Proxy"},
    {AnonymousSearchProvider::duckduckgo, "Open in DuckDuckGo"},
    {AnonymousSearchProvider::startpage, "Open in Startpage"},
    {AnonymousSearchProvider::brave, "Open in Brave Search"},
    {AnonymousSearchProvider::qwant, "Open in Qwant"},
    {AnonymousSearchProvider::searxng, "Open in SearXNG"},
}};

using Attribute = HtmlBuilder::Attribute;

bool isPresent(std::optional<std::string_view> text)
{
    return text && !text->empty();
}

std::string searchLink(const std::string& encodedQuery, AnonymousSearchProvider provider)
{
    return "hxsearch://search?q=" + encodedQuery + "&engine=" + percentEncodeQueryValue(rawValue(provider));
}

Attribute linkTo(const std::string& link)
{
    return {"href", link, Attribute::Kind::composedLink};
}

std::string styleSheet(AppTheme theme, std::optional<std::string_view> backgroundDataURI)
{
    std::string background = isPresent(backgroundDataURI)
        ? "background-image: radial-gradient(circle at 50% 15%, rgba(6, 10, 20, 0.58), rgba(6, 10, 20, 0.90) 72%), url('"
            + cssStringEscaped(*backgroundDataURI)
            + "');\nbackground-size: cover;\nbackground-attachment: fixed;\nbackground-position: center;"
        : "background: radial-gradient(circle at 25% 10%, #0f1c32, #070b14 68%);";
    std::string css = replacingAll(kStyleSheet, "SURFACE", surfaceRGBA(theme));
    css = replacingAll(css, "GLOW", glowPrimaryRGBA(theme));
    css = replacingAll(css, "ACCENT1", primaryAccentHex(theme));
    css = replacingAll(css, "ACCENT2", secondaryAccentHex(theme));
    return replacingAll(css, "BACKGROUND", background);
}

void logoElement(HtmlBuilder& html, std::optional<std::string_view> logoDataURI)
{
    if (isPresent(logoDataURI))
        html.open("img", {{"class", "brand-logo"}, {"src", *logoDataURI}, {"alt", "Sorvanite"}});
    else
        html.element("div", {{"class", "brand-fallback"}}, "Hx");
}

void enginePills(HtmlBuilder& html, const std::string& encodedQuery, AnonymousSearchProvider activeProvider)
{
    bool first = true;
    for (auto provider : allCases<AnonymousSearchProvider>()) {
        if (!first)
            html.newline();
        first = false;
        std::string link = searchLink(encodedQuery, provider);
        html.element("a", {{"class", provider == activeProvider ? "engine-pill active" : "engine-pill"}, linkTo(link)},
                     displayName(provider));
    }
}

void badges(HtmlBuilder& html, const AnonymousSearchPage& page)
{
    html.element("span", {{"class", "badge ok"}}, "Zero Cookies / Zero Referer").newline();
    if (page.stixScreened)
        html.element("span", {{"class", "badge ok"}}, "STIX 2.1 Pre-Screened");
    else
        html.element("span", {{"class", "badge info"}}, "STIX 2.1 Screening Off");
    html.newline().element("span", {{"class", "badge info"}},
                           std::to_string(page.totalStrippedParams) + " Tracking Params Stripped");
    if (page.viaTor)
        html.element("span", {{"class", "badge tor"}}, "Tor SOCKS5 Routed");
    if (page.blockedResultCount > 0)
        html.element("span", {{"class", "badge danger"}},
                     std::to_string(page.blockedResultCount) + " Spyware IoC(s) Flagged");
}

void knowledgeBlock(HtmlBuilder& html, const std::optional<AnonymousKnowledgeCard>& card)
{
    if (!card)
        return;
    html.open("div", {{"class", "glass-card knowledge"}})
        .element("div", {{"class", "k-label"}}, "Anonymous Instant Answer")
        .element("h2", {}, card->title)
        .element("p", {}, card->extract);
    // The address comes from the encyclopedia's answer: only a web address becomes a link, so a
    // "javascript:" or "data:" address can never be clicked in our own page.
    if (card->sourceURL && hasWebScheme(*card->sourceURL))
        html.element("a", {{"class", "wiki-link"}, {"href", card->sourceURL->absoluteString()}},
                     "Read on Wikipedia \xE2\x86\x92");
    html.close("div");
}

void noticeBlock(HtmlBuilder& html, const AnonymousSearchPage& page, const std::string& encodedQuery)
{
    if (!page.errorMessage)
        return;
    html.open("div", {{"class", "glass-card error-card"}})
        .element("h3", {}, "Anonymous Search Proxy Notice")
        .element("p", {}, *page.errorMessage)
        .element("p", {{"class", "muted"}}, "You can retry or open the query directly on another privacy engine:")
        .open("div", {{"class", "retry-row"}});
    for (const auto& link : kRetryLinks) {
        std::string address = searchLink(encodedQuery, link.provider);
        html.element("a", {{"class", "btn"}, linkTo(address)}, link.label);
    }
    html.close("div").close("div");
}

void resultCard(HtmlBuilder& html, const AnonymousSearchResult& result, bool stixScreened)
{
    std::string address = result.url.absoluteString();
    if (result.spywareMatch) {
        const auto& match = *result.spywareMatch;
        html.open("div", {{"class", "glass-card result blocked-result"}})
            .open("div", {{"class", "result-meta"}})
            .element("span", {{"class", "domain"}}, result.displayDomain)
            .element("span", {{"class", "mini-badge danger"}}, "BLOCKED SPYWARE IoC: " + match.campaign())
            .close("div")
            .element("div", {{"class", "blocked-title"}}, result.title)
            .element("div", {{"class", "result-url"}}, address)
            .element("p", {{"class", "snippet"}},
                     "Blocked by Sorvanite MVT STIX 2.1 shield (" + match.source() + "): " + match.details())
            .close("div");
        return;
    }
    html.open("div", {{"class", "glass-card result"}})
        .open("div", {{"class", "result-meta"}})
        .element("span", {{"class", "domain"}}, result.displayDomain);
    if (stixScreened)
        html.element("span", {{"class", "mini-badge clean"}}, "STIX 2.1 Clean");
    else
        html.element("span", {{"class", "mini-badge"}}, "Unscreened");
    if (result.strippedTrackerParams >= 1)
        html.element("span", {{"class", "mini-badge"}},
                     "-" + std::to_string(result.strippedTrackerParams) + " tracker param(s)");
    html.element("a",
                 {{"class", "mini-badge"},
                  {"style", "text-decoration:none;color:#7dd3fc;"},
                  {"href", address},
                  {"target", "_blank"},
                  {"rel", "noopener"}},
                 "New Tab \xE2\x86\x97")
        .close("div")
        .element("a", {{"class", "result-title"}, {"href", address}}, result.title)
        .element("div", {{"class", "result-url"}}, address)
        .element("p", {{"class", "snippet"}}, result.snippet)
        .close("div");
}

void resultsBlock(HtmlBuilder& html, const AnonymousSearchPage& page)
{
    if (page.results.empty()) {
        if (page.errorMessage)
            return;
        html.open("div", {{"class", "glass-card"}})
            .element("h3", {}, "No results found for \xE2\x80\x9C" + page.query + "\xE2\x80\x9D")
            .element("p", {{"class", "muted"}}, "Try different keywords or switch engines above.")
            .close("div");
        return;
    }
    bool first = true;
    for (const auto& result : page.results) {
        if (!first)
            html.newline();
        first = false;
        resultCard(html, result, page.stixScreened);
    }
}

} // namespace

std::string renderResultsHTML(const AnonymousSearchPage& page, std::optional<std::string_view> logoDataURI,
                              std::optional<std::string_view> backgroundDataURI,
                              AnonymousSearchProvider activeProvider, AppTheme theme)
{
    std::string encodedQuery = percentEncodeQueryValue(page.query);
    HtmlBuilder html;
    html.doctype().newline().open("html", {{"lang", "en"}}).newline().open("head").newline();
    html.open("meta", {{"charset", "UTF-8"}}).newline();
    html.open("meta", {{"name", "viewport"},
                       {"content", "width=device-width, initial-scale=1, maximum-scale=5, viewport-fit=cover"}})
        .newline();
    html.element("title", {}, page.query + " \xE2\x80\x94 Sorvanite Anonymous Search").newline();
    html.styleElement("\n" + styleSheet(theme, backgroundDataURI) + "\n").newline();
    html.close("head").newline().open("body").newline().open("div", {{"class", "wrap"}}).newline();

    html.open("div", {{"class", "topbar"}}).newline();
    logoElement(html, logoDataURI);
    html.newline().open("form", {{"class", "search-form"}, {"action", "hxsearch://search"}, {"method", "GET"}}).newline();
    html.open("input", {{"type", "hidden"}, {"name", "engine"}, {"value", rawValue(activeProvider)}}).newline();
    html.open("input", {{"class", "search-input"},
                        {"type", "text"},
                        {"name", "q"},
                        {"value", page.query},
                        {"placeholder", "Search anonymously (zero cookies/tracking) or !gh !w !arxiv !cve\xE2\x80\xA6"}})
        .newline();
    html.element("button", {{"class", "search-btn"}, {"type", "submit"}}, "Search").newline();
    html.close("form").newline().close("div").newline();

    html.open("div", {{"class", "subbar"}}).newline().open("div", {{"class", "engines"}});
    enginePills(html, encodedQuery, activeProvider);
    html.close("div").newline().open("div", {{"class", "badges"}});
    badges(html, page);
    html.close("div").newline().close("div").newline();

    knowledgeBlock(html, page.knowledgeCard);
    html.newline();
    noticeBlock(html, page, encodedQuery);
    html.newline();
    resultsBlock(html, page);
    html.newline();
    html.element("div", {{"class", "footer-meta"}},
                 "Sorvanite Anonymous Search Proxy " + std::string(kMiddleDot) + " " + std::to_string(page.results.size())
                     + " results in " + std::to_string(page.elapsedMs) + " ms")
        .newline();
    html.close("div").newline().close("body").newline().close("html").newline();
    return html.take();
}

} // namespace sorvanite::AnonymousSearchEngine
