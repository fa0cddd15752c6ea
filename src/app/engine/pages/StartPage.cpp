/*
 * Builds the browser's own start and blank pages as complete HTML strings and turns the homepage
 * setting into an action. For the start page the wallpaper is resolved first; then the helpers
 * append to one shared HtmlBuilder, so the order of the calls is the order of the finished
 * document. Theme colours enter through slots in a constant style sheet, and images arrive as
 * optional data addresses. An image that can't be had is replaced by a gradient or a text badge,
 * so rendering has no failure result to handle.
 */
#include "engine/pages/StartPage.h"

#include "base/HtmlBuilder.h"
#include "base/TextReplacement.h"
#include "base/UnicodeText.h"
#include "base/WebScheme.h"
#include "engine/pages/PageLabel.h"

#include <array>
#include <charconv>

namespace sorvanite::StartPage {
namespace {

// @P@, @S@: the theme's accents; @U@: its surface; @G1@, @G2@: its glows.
constexpr std::string_view kStyleSheet = R"CSS(* { box-sizing: border-box; -webkit-tap-highlight-color: transparent; }
body { margin: 0; padding: 20px 16px 40px; min-height: 100vh; color: #e6edf7; font-family: -apple-system, BlinkMacSystemFont, sans-serif; background: #070b14; overflow-x: hidden; }
.bg-image, .bg-dim, .bg-solid, .bg-gradient { position: fixed; inset: 0; z-index: -1; pointer-events: none; }
.bg-image { background-size: cover; background-position: center; }
.bg-solid { background: #070b14; }
.bg-gradient { background: radial-gradient(circle at 20% 10%, @G1@, transparent 55%), radial-gradient(circle at 80% 90%, @G2@, #070b14 65%); }
.wrap { max-width: 680px; margin: 0 auto; text-align: center; }
.logo { width: 76px; height: 76px; border-radius: 20px; box-shadow: 0 12px 32px rgba(0,0,0,0.55); margin-top: 6px; }
.logo-fallback { width: 76px; height: 76px; border-radius: 20px; margin: 6px auto 0; display: grid; place-items: center; font-size: 26px; font-weight: 800; background: linear-gradient(135deg, @P@, @S@); color: #050a14; }
h1 { margin: 12px 0 4px; font-size: 26px; letter-spacing: -0.02em; }
.sub { font-size: 12.5px; color: #94a3b8; margin-bottom: 18px; line-height: 1.4; }
.search-box { padding: 12px; border-radius: 16px; background: @U@; backdrop-filter: blur(18px); -webkit-backdrop-filter: blur(18px); border: 1px solid rgba(148,163,184,0.2); }
.row { display: flex; gap: 8px; }
input.q { flex: 1; min-width: 0; padding: 11px 13px; border-radius: 11px; border: 1px solid rgba(148,163,184,0.24); background: rgba(6,10,20,0.78); color: #f8fafc; font-size: 16px; outline: none; }
input.q:focus { border-color: @P@; }
button.go { padding: 0 16px; border-radius: 11px; border: none; font-weight: 700; font-size: 14px; color: #06101d; background: linear-gradient(135deg, @P@, @S@); }
.pills { display: flex; flex-wrap: wrap; justify-content: center; gap: 6px; margin-top: 10px; }
.pill { padding: 5px 10px; border-radius: 999px; font-size: 11.5px; color: #cbd5e1; background: rgba(15,23,42,0.72); border: 1px solid rgba(148,163,184,0.22); }
.pill.active { color: #f8fafc; border-color: @P@; background: @G1@; }
.stats { display: flex; flex-wrap: wrap; justify-content: center; gap: 7px; margin: 14px 0; }
.stat { padding: 5px 10px; border-radius: 999px; font-size: 11px; color: #cbd5e1; background: @U@; border: 1px solid rgba(148,163,184,0.18); }
.grid { display: grid; grid-template-columns: repeat(2, 1fr); gap: 9px; text-align: left; }
a.card { display: block; padding: 12px; border-radius: 13px; text-decoration: none; color: #e6edf7; background: @U@; border: 1px solid rgba(148,163,184,0.18); }
a.card strong { display: block; font-size: 13px; margin-bottom: 3px; color: @P@; }
a.card span { font-size: 11px; color: #94a3b8; line-height: 1.3; display: block; }
code { font-family: ui-monospace, Menlo, monospace; color: @P@; }
.foot { margin-top: 16px; font-size: 11px; color: #94a3b8; }
.foot a { color: @P@; text-decoration: none; }
)CSS";

// Pills choose the engine; with a query typed, choosing one searches at once.
constexpr std::string_view kScript = R"JS(<script>
(function () {
  var form = document.getElementById('f');
  var engine = document.getElementById('eng');
  var input = document.getElementById('q');
  var pills = document.querySelectorAll('.pill');
  pills.forEach(function (pill) {
    pill.addEventListener('click', function () {
      pills.forEach(function (other) { other.classList.remove('active'); });
      pill.classList.add('active');
      engine.value = pill.getAttribute('data-engine');
      if (input.value.trim() !== '') form.submit();
    });
  });
})();
</script>
)JS";

// The six cards; the first two are public pages that report the key exchange they negotiated.
constexpr std::string_view kCards =
    "<a class=\"card\" href=\"https://pq.cloudflareresearch.com/\"><strong>Test Hx-TLS</strong>"
    "<span>Live X25519MLKEM768 (0x11EC)</span></a>\n"
    "<a class=\"card\" href=\"https://www.cloudflare.com/cdn-cgi/trace\"><strong>Cloudflare Trace</strong>"
    "<span>Verify kex=X25519MLKEM768</span></a>\n"
    "<a class=\"card\" href=\"sorvanite-action://open-spyware\"><strong>Spyware &amp; MVT</strong>"
    "<span>Pegasus forensics &amp; STIX 2.1</span></a>\n"
    "<a class=\"card\" href=\"sorvanite-action://open-gemini\"><strong>Gemini Security AI</strong>"
    "<span>Analyze Hx-TLS &amp; MVT logs</span></a>\n"
    "<a class=\"card\" href=\"sorvanite-action://open-vault\"><strong>ML-KEM-1024 Vault</strong>"
    "<span>Face ID &amp; .hxvault export</span></a>\n"
    "<a class=\"card\" href=\"sorvanite-action://open-github\"><strong>GitHub Toolkit</strong>"
    "<span>API, releases &amp; noreply</span></a>\n";

// Fills the slots of the constant sheet for one theme. The sheet is copied first because the
// constant is only a view of read-only text.
std::string styleSheet(AppTheme theme)
{
    std::string css(kStyleSheet);
    // Every slot used in the sheet needs a row here: one without a row would stay in the CSS as
    // literal text, and the web view would drop that declaration. The rows hold views, so the
    // colour texts must outlive the loop below.
    const std::array<std::pair<std::string_view, std::string_view>, 5> slots{{
        {"@P@", primaryAccentHex(theme)},
        {"@S@", secondaryAccentHex(theme)},
        {"@U@", surfaceRGBA(theme)},
        {"@G1@", glowPrimaryRGBA(theme)},
        {"@G2@", glowSecondaryRGBA(theme)},
    }};
    // Each pass searches the output of the one before, so a colour must never contain a slot's
    // text itself. The closing "@" keeps the slots apart: "@G1@" can't match part of "@G2@".
    for (const auto& [slot, colour] : slots)
        css = replacingAll(css, slot, colour);
    return css;
}

// Fixed notation with two decimals, whatever the process's locale ("0.50", never "0,50").
std::string twoDecimals(double value)
{
    // Fixed notation writes out every digit, so a huge value such as 1e100 (101 digits before the
    // point) doesn't fit in 64 characters; to_chars then reports an error and "0.00" is returned.
    char buffer[64];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (written.ec != std::errc())
        return "0.00";
    // to_chars writes no terminating zero, so the end of the text must come from its returned
    // pointer.
    return std::string(buffer, written.ptr);
}

// Writes exactly one kind of background. Styles that are done return from the switch; those that
// break, the gradient itself and an image style without a wallpaper, share the gradient line at
// the end.
void writeBackgroundLayer(HtmlBuilder& html, const AppSettings& settings, const std::optional<std::string>& wallpaper)
{
    switch (settings.backgroundStyle) {
    case BackgroundStyle::solidObsidian:
        html.markup("<div class='bg-solid'></div>\n");
        return;
    case BackgroundStyle::minimalGradient:
        break;
    case BackgroundStyle::quantumWallpaper:
    case BackgroundStyle::customImage:
        if (!wallpaper)
            break;
        // Blurring fades an element's edges, so the image is enlarged to 1.06 around its centre: a
        // 400 px wide layer grows by 12 px on each side, which moves the faded rim out of view.
        // The dim layer has the same z-index and comes later in the document, so it is painted
        // over the image. An opacity of 0.5 ends up as "rgba(5,9,18,0.50)"; a decimal comma there
        // would break the colour.
        html.markup("<div class=\"bg-image\" style=\"background-image:url('")
            .text(*wallpaper)
            .markup("'); filter:blur(")
            .markup(std::to_string(settings.backgroundBlurPx))
            .markup("px); transform:scale(1.06);\"></div>\n<div class=\"bg-dim\" style=\"background:rgba(5,9,18,")
            .markup(twoDecimals(settings.backgroundDimOpacity))
            .markup(");\"></div>\n");
        return;
    }
    html.markup("<div class='bg-gradient'></div>\n");
}

void writeLogo(HtmlBuilder& html, const AppSettings& settings, const PageResources& resources)
{
    // With the logo switched off the source isn't even asked, and the fallback badge is left out
    // as well; the badge stands in only for a logo that is wanted but gave no image.
    if (!settings.showStartPageLogo)
        return;
    if (auto logo = resources.logoDataURI())
        html.markup("<img class='logo' src='").text(*logo).markup("' alt='Sorvanite'>\n");
    else
        html.markup("<div class='logo-fallback'>Hx</div>\n");
}

// Writes one pill for each provider and marks the selected one. The type 'button' matters because
// the pills sit inside the search form, where a plain button would submit it on every click;
// submitting is left to the script, which does so only when a query is typed. The script copies
// 'data-engine' into the hidden engine field, so it must hold the same raw value that field starts
// with.
void writePills(HtmlBuilder& html, AnonymousSearchProvider selected)
{
    bool first = true;
    for (auto provider : allCases<AnonymousSearchProvider>()) {
        if (!first)
            html.markup("\n");
        first = false;
        html.markup("<button type='button' class='")
            .markup(provider == selected ? "pill active" : "pill")
            .markup("' data-engine='")
            .text(rawValue(provider))
            .markup("'>")
            .text(shortBadge(provider))
            .markup("</button>");
    }
    html.markup("\n");
}

std::string networkText(const AppSettings& settings, bool torEnabled)
{
    if (!torEnabled)
        return "Direct RAM";
    return "Tor SOCKS5 (" + settings.torHost + ":" + std::to_string(settings.torPort) + ")";
}

} // namespace

InternalPage renderStartPage(const AppSettings& settings, const StartPageFigures& figures,
                             const PageResources& resources)
{
    auto wallpaper = resolvedBackgroundDataURI(settings, resources);

    HtmlBuilder html;
    html.markup("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1, maximum-scale=5, "
                "viewport-fit=cover\">\n<title>Sorvanite iOS</title>\n<style>\n")
        .markup(styleSheet(settings.theme))
        .markup("</style>\n</head>\n<body>\n");
    writeBackgroundLayer(html, settings, wallpaper);
    html.markup("<div class=\"wrap\">\n");
    writeLogo(html, settings, resources);
    html.markup("<h1>Sorvanite</h1>\n<div class=\"sub\">Post-Quantum Ephemeral iPhone Browser \xC2\xB7 ML-KEM-1024 "
                "Vault \xC2\xB7 Amnesty MVT STIX 2.1 Shield</div>\n"
                "<div class=\"search-box\">\n<form id=\"f\" action=\"hxsearch://search\" method=\"GET\">\n"
                "<input type=\"hidden\" id=\"eng\" name=\"engine\" value=\"")
        .text(rawValue(figures.selectedSearchProvider))
        .markup("\">\n<div class=\"row\">\n<input id=\"q\" class=\"q\" type=\"search\" name=\"q\" autocapitalize=\"off\" "
                "autocorrect=\"off\" placeholder=\"Search anonymously or !gh !w !arxiv !cve\xE2\x80\xA6\">\n"
                "<button type=\"submit\" class=\"go\">Go</button>\n</div>\n<div class=\"pills\">\n");
    writePills(html, figures.selectedSearchProvider);
    // The ellipsis after the fingerprint is fixed text and appears even when the fingerprint is
    // empty or shorter than 16 characters. The script has to stay behind the form and the pills:
    // it looks them up as soon as it is parsed, without waiting for the page to load.
    html.markup("</div>\n</form>\n</div>\n<div class=\"stats\">\n<span class=\"stat\">Tabs: <strong>")
        .markup(std::to_string(figures.tabCount))
        .markup("</strong></span>\n<span class=\"stat\">IoCs: <strong>")
        .markup(std::to_string(figures.indicatorCount))
        .markup("</strong></span>\n<span class=\"stat\">Vault: <code>")
        .text(UnicodeText::graphemePrefix(figures.vaultFingerprint, 16))
        .markup("\xE2\x80\xA6</code></span>\n<span class=\"stat\">Net: <strong>")
        .text(networkText(settings, figures.torEnabled))
        .markup("</strong></span>\n</div>\n<div class=\"grid\">\n")
        .markup(kCards)
        .markup("</div>\n<div class=\"foot\"><a href=\"sorvanite-action://open-tls\">Hx-TLS Audit</a> \xC2\xB7\n"
                "<a href=\"sorvanite-action://open-settings\">Appearance &amp; Settings</a></div>\n</div>\n")
        .markup(kScript)
        .markup("</body>\n</html>\n");

    InternalPage page;
    page.html = html.take();
    page.isStartPage = true;
    page.isBlankPage = false;
    page.lastSearchQuery = std::optional<std::string>();
    page.shownAddress = std::string();
    // Set for the start page only; the blank page leaves this field at its default.
    page.clearsLatestTLSResult = true;
    page.title = "Start Page";
    page.securityState = SecurityState::neutral;
    page.tlsStatusText = "Offline Start Page (0 network requests)";
    return page;
}

// Needs no settings or image sources, since the page is one constant string. Its colour is the
// start page's base colour, and its two page flags are the reverse of the start page's.
InternalPage renderBlankPage()
{
    InternalPage page;
    page.html = "<!DOCTYPE html><html><body style='background:#070b14;'></body></html>";
    page.isStartPage = false;
    page.isBlankPage = true;
    page.lastSearchQuery = std::optional<std::string>();
    page.shownAddress = std::string();
    page.title = std::string(PageLabel::blankPageTitle);
    page.securityState = SecurityState::neutral;
    page.tlsStatusText = std::string(PageLabel::blankPageStatus);
    return page;
}

std::optional<std::string> resolvedBackgroundDataURI(const AppSettings& settings, const PageResources& resources)
{
    switch (settings.backgroundStyle) {
    case BackgroundStyle::solidObsidian:
    case BackgroundStyle::minimalGradient:
        return std::nullopt;
    case BackgroundStyle::customImage:
        // An unset path and an unreadable file both end at the break below and so reach the
        // built-in wallpaper, which may itself be missing; the caller must still expect no image.
        if (settings.customWallpaperPath) {
            std::filesystem::path path(*settings.customWallpaperPath);
            // Only the name decides the media type; the content isn't looked at. "photo.PNG"
            // becomes "image/png", while "photo.webp" or a name without an extension becomes
            // "image/jpeg".
            bool png = UnicodeText::lowercased(path.extension().string()) == ".png";
            if (auto custom = PageResources::imageDataURI(path, png ? "image/png" : "image/jpeg"))
                return custom;
        }
        break;
    case BackgroundStyle::quantumWallpaper:
        break;
    }
    return resources.wallpaperDataURI();
}

HomepageAction homepageAction(const AppSettings& settings)
{
    switch (settings.homepageMode) {
    case HomepageMode::startPage:
        break;
    case HomepageMode::blank:
        return {HomepageAction::Kind::blankPage, std::nullopt};
    case HomepageMode::customURL:
        if (auto address = Url::parse(settings.customHomepageURL); address && hasWebScheme(*address))
            return {HomepageAction::Kind::loadAddress, std::move(address)};
        break;
    }
    return {HomepageAction::Kind::startPage, std::nullopt};
}

} // namespace sorvanite::StartPage
