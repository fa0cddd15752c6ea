#include "base/HtmlEscaping.h"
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

bool isPresent(std::optional<std::string_view> text)
{
    return text && !text->empty();
}

std::string searchLink(const std::string& encodedQuery, AnonymousSearchProvider provider)
{
    return "hxsearch://search?q=" + encodedQuery + "&engine=" + percentEncodeQueryValue(rawValue(provider));
}

std::string styleSheet(AppTheme theme, std::optional<std::string_view> backgroundDataURI)
{
    std::string background = isPresent(backgroundDataURI)
        ? "background-image: radial-gradient(circle at 50% 15%, rgba(6, 10, 20, 0.58), rgba(6, 10, 20, 0.90) 72%), url('"
            + htmlEscaped(*backgroundDataURI)
            + "');\nbackground-size: cover;\nbackground-attachment: fixed;\nbackground-position: center;"
        : "background: radial-gradient(circle at 25% 10%, #0f1c32, #070b14 68%);";
    std::string css = replacingAll(kStyleSheet, "SURFACE", surfaceRGBA(theme));
    css = replacingAll(css, "GLOW", glowPrimaryRGBA(theme));
    css = replacingAll(css, "ACCENT1", primaryAccentHex(theme));
    css = replacingAll(css, "ACCENT2", secondaryAccentHex(theme));
    return replacingAll(css, "BACKGROUND", background);
}

std::string logoElement(std::optional<std::string_view> logoDataURI)
{
    if (isPresent(logoDataURI))
        return R"(<img class="brand-logo" src=")" + htmlEscaped(*logoDataURI) + R"(" alt="Sorvanite">)";
    return R"(<div class="brand-fallback">Hx</div>)";
}

std::string enginePills(const std::string& encodedQuery, AnonymousSearchProvider activeProvider)
{
    std::string pills;
    for (auto provider : allCases<AnonymousSearchProvider>()) {
        if (!pills.empty())
            pills += '\n';
        pills += std::string(R"(<a class="engine-pill)") + (provider == activeProvider ? " active" : "") + R"(" href=")"
            + searchLink(encodedQuery, provider) + R"(">)" + htmlEscaped(displayName(provider)) + "</a>";
    }
    return pills;
}

std::string badges(const AnonymousSearchPage& page)
{
    std::string html = R"(<span class="badge ok">Zero Cookies / Zero Referer</span>)"
                       "\n";
    html += page.stixScreened ? R"(<span class="badge ok">STIX 2.1 Pre-Screened</span>)"
                              : R"(<span class="badge info">STIX 2.1 Screening Off</span>)";
    html += "\n" R"(<span class="badge info">)" + std::to_string(page.totalStrippedParams)
        + " Tracking Params Stripped</span>";
    if (page.viaTor)
        html += R"(<span class="badge tor">Tor SOCKS5 Routed</span>)";
    if (page.blockedResultCount > 0)
        html += R"(<span class="badge danger">)" + std::to_string(page.blockedResultCount)
            + " Spyware IoC(s) Flagged</span>";
    return html;
}

std::string knowledgeBlock(const std::optional<AnonymousKnowledgeCard>& card)
{
    if (!card)
        return {};
    std::string html = R"(<div class="glass-card knowledge"><div class="k-label">Anonymous Instant Answer</div><h2>)"
        + htmlEscaped(card->title) + "</h2><p>" + htmlEscaped(card->extract) + "</p>";
    // The address comes from the encyclopedia's answer: only a web address becomes a link, so a
    // "javascript:" or "data:" address can never be clicked in our own page.
    if (card->sourceURL && hasWebScheme(*card->sourceURL))
        html += R"(<a class="wiki-link" href=")" + htmlEscaped(card->sourceURL->absoluteString())
            + "\">Read on Wikipedia \xE2\x86\x92</a>";
    return html + "</div>";
}

std::string noticeBlock(const AnonymousSearchPage& page, const std::string& encodedQuery)
{
    if (!page.errorMessage)
        return {};
    std::string html = R"(<div class="glass-card error-card"><h3>Anonymous Search Proxy Notice</h3><p>)"
        + htmlEscaped(*page.errorMessage)
        + R"(</p><p class="muted">You can retry or open the query directly on another privacy engine:</p>)"
          R"(<div class="retry-row">)";
    for (const auto& link : kRetryLinks)
        html += R"(<a class="btn" href=")" + searchLink(encodedQuery, link.provider) + "\">" + std::string(link.label)
            + "</a>";
    return html + "</div></div>";
}

std::string resultCard(const AnonymousSearchResult& result, bool stixScreened)
{
    std::string address = htmlEscaped(result.url.absoluteString());
    std::string domain = R"(<span class="domain">)" + htmlEscaped(result.displayDomain) + "</span>";
    if (result.spywareMatch) {
        const auto& match = *result.spywareMatch;
        return R"(<div class="glass-card result blocked-result"><div class="result-meta">)" + domain
            + R"(<span class="mini-badge danger">BLOCKED SPYWARE IoC: )" + htmlEscaped(match.campaign())
            + R"(</span></div><div class="blocked-title">)" + htmlEscaped(result.title)
            + R"(</div><div class="result-url">)" + address
            + R"(</div><p class="snippet">Blocked by Sorvanite MVT STIX 2.1 shield ()" + htmlEscaped(match.source())
            + "): " + htmlEscaped(match.details()) + "</p></div>";
    }
    std::string meta = domain
        + (stixScreened ? R"(<span class="mini-badge clean">STIX 2.1 Clean</span>)"
                        : R"(<span class="mini-badge">Unscreened</span>)");
    if (result.strippedTrackerParams >= 1)
        meta += R"(<span class="mini-badge">-)" + std::to_string(result.strippedTrackerParams)
            + " tracker param(s)</span>";
    meta += R"(<a class="mini-badge" style="text-decoration:none;color:#7dd3fc;" href=")" + address
        + "\" target=\"_blank\" rel=\"noopener\">New Tab \xE2\x86\x97</a>";
    return R"(<div class="glass-card result"><div class="result-meta">)" + meta + R"(</div><a class="result-title" href=")"
        + address + "\">" + htmlEscaped(result.title) + R"(</a><div class="result-url">)" + address
        + R"(</div><p class="snippet">)" + htmlEscaped(result.snippet) + "</p></div>";
}

std::string resultsBlock(const AnonymousSearchPage& page, const std::string& escapedQuery)
{
    if (page.results.empty()) {
        if (page.errorMessage)
            return {};
        return "<div class=\"glass-card\"><h3>No results found for \xE2\x80\x9C" + escapedQuery
            + "\xE2\x80\x9D</h3><p class=\"muted\">Try different keywords or switch engines above.</p></div>";
    }
    std::string html;
    for (const auto& result : page.results) {
        if (!html.empty())
            html += '\n';
        html += resultCard(result, page.stixScreened);
    }
    return html;
}

} // namespace

std::string renderResultsHTML(const AnonymousSearchPage& page, std::optional<std::string_view> logoDataURI,
                              std::optional<std::string_view> backgroundDataURI,
                              AnonymousSearchProvider activeProvider, AppTheme theme)
{
    std::string escapedQuery = htmlEscaped(page.query);
    std::string encodedQuery = percentEncodeQueryValue(page.query);

    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, maximum-scale=5, "
                       "viewport-fit=cover\">\n<title>"
        + escapedQuery + " \xE2\x80\x94 Sorvanite Anonymous Search</title>\n<style>\n"
        + styleSheet(theme, backgroundDataURI) + "\n</style>\n</head>\n<body>\n<div class=\"wrap\">\n";
    html += "<div class=\"topbar\">\n" + logoElement(logoDataURI)
        + "\n<form class=\"search-form\" action=\"hxsearch://search\" method=\"GET\">\n"
          "<input type=\"hidden\" name=\"engine\" value=\""
        + htmlEscaped(rawValue(activeProvider))
        + "\">\n<input class=\"search-input\" type=\"text\" name=\"q\" value=\"" + escapedQuery
        + "\" placeholder=\"Search anonymously (zero cookies/tracking) or !gh !w !arxiv !cve\xE2\x80\xA6\">\n"
          "<button class=\"search-btn\" type=\"submit\">Search</button>\n</form>\n</div>\n";
    html += "<div class=\"subbar\">\n<div class=\"engines\">" + enginePills(encodedQuery, activeProvider)
        + "</div>\n<div class=\"badges\">" + badges(page) + "</div>\n</div>\n";
    html += knowledgeBlock(page.knowledgeCard) + "\n" + noticeBlock(page, encodedQuery) + "\n"
        + resultsBlock(page, escapedQuery) + "\n";
    html += "<div class=\"footer-meta\">Sorvanite Anonymous Search Proxy " + std::string(kMiddleDot) + " "
        + std::to_string(page.results.size()) + " results in " + std::to_string(page.elapsedMs) + " ms</div>\n";
    return html + "</div>\n</body>\n</html>\n";
}

} // namespace sorvanite::AnonymousSearchEngine
