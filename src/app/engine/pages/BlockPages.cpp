/*
 * Builds the HTML pages shown in place of one that was blocked, halted or could not be loaded,
 * each returned as an InternalPage. The block and warning pages share a frame: openDocument writes
 * the head and opens the card, the render function fills it, closeDocument ends it, and
 * blockingPage adds the address, title and security state. The error page writes a head of its own
 * and shares only closeDocument. Fixed text is written with markup(), which leaves it as it
 * stands, while addresses and other values shown to the user go through text(), which escapes
 * them.
 */
#include "engine/pages/BlockPages.h"

#include "base/HtmlBuilder.h"
#include "engine/pages/InternalURLSchemes.h"

#include <string>

namespace sorvanite::BlockPages {
namespace {

// Compared as a whole with the campaign of a match, so it must equal the test indicator's campaign
// to the letter; otherwise the page appears without its test badge.
constexpr std::string_view kTestCampaign = "Sorvanite Test IoC";

// The colours of a block page, which its shared rules take.
struct Palette {
    // The render functions fill these fields by position. All have the same type, so a changed
    // order would still compile and only mix up the colours. The values are written into the style
    // rules unescaped and have to be fixed CSS text.
    std::string_view bodyBackground;
    std::string_view bodyText;
    std::string_view cardBackground;
    // A whole border value with width and style, such as "1px solid #ef4444", not a colour alone.
    std::string_view cardBorder;
    std::string_view headingColour;
    std::string_view buttonText;
};

// The document up to the card's content: the shared rules, then the page's own `rules`.
void openDocument(HtmlBuilder& html, const Palette& palette, std::string_view rules)
{
    // The body and the card's div are left open for the caller's content, and closeDocument must
    // follow to end them. The page's own rules come after the shared ones, so at equal specificity
    // they win. Nothing written here is escaped, so `rules` has to be fixed text too.
    html.markup("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>\n"
                "body { margin:0; padding:24px 16px; background:")
        .markup(palette.bodyBackground)
        .markup("; color:")
        .markup(palette.bodyText)
        .markup("; font-family:-apple-system,sans-serif; }\nh1 { margin:0 0 10px; font-size:20px; color:")
        .markup(palette.headingColour)
        .markup("; }\n.card { max-width:600px; margin:0 auto; padding:20px; border-radius:14px; background:")
        .markup(palette.cardBackground)
        .markup("; border:")
        .markup(palette.cardBorder)
        .markup("; }\n.actions { display:flex; flex-wrap:wrap; gap:10px; margin-top:16px; }\n"
                "a.btn { padding:10px 14px; border-radius:10px; text-decoration:none; font-weight:600; "
                "font-size:13px; color:")
        .markup(palette.buttonText)
        .markup("; }\n")
        .markup(rules)
        .markup("</style>\n</head>\n<body>\n<div class=\"card\">\n");
}

// Ends what openDocument, or the error page's own head, left open: the card, the body and the
// document, in that order. The builder is handed over with std::move and is not used again
// afterwards; only the returned text is.
std::string closeDocument(HtmlBuilder&& html)
{
    html.markup("</div>\n</body>\n</html>\n");
    return html.take();
}

InternalPage blockingPage(std::string html, std::string_view address, std::string title, SecurityState state,
                          std::string statusText)
{
    // These fields are all set here, also those with a plain value, while the error page sets only
    // its HTML and address and leaves the others at InternalPage's defaults.
    InternalPage page;
    page.html = std::move(html);
    page.standsFor = std::string(address);
    page.isStartPage = false;
    page.isBlankPage = false;
    page.lastSearchQuery = std::optional<std::string>();
    page.title = std::move(title);
    page.securityState = state;
    page.tlsStatusText = std::move(statusText);
    return page;
}

// The error page escapes less than the other pages: its address only "&", the double quote and
// "<", its error text only "&" and "<".
std::string escapedReplacing(std::string_view text, std::string_view characters)
{
    std::string out;
    // Only a first guess: a replacement is longer than its character, so the text can outgrow it.
    out.reserve(text.size());
    // One pass over the input, so the "&" that begins a replacement is never itself escaped again.
    // With the set "&<", the text a<b"c has its "<" replaced and keeps its quote.
    for (char c : text) {
        if (characters.find(c) == std::string_view::npos) {
            out.push_back(c);
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        // Reached only for a character that is in `characters` but has no replacement above: it
        // passes unchanged, so a new character in a set needs a case here as well.
        default: out.push_back(c);
        }
    }
    return out;
}

// The quote belongs to this set because the address is written twice: as text in the card, and
// inside the double-quoted href of the Retry link, where a bare quote would end the attribute
// early.
std::string errorAddressEscaped(std::string_view text)
{
    return escapedReplacing(text, "&\"<");
}

// The error text stands only between tags, where a quote has no special meaning, so it is left as
// it is.
std::string errorTextEscaped(std::string_view text)
{
    return escapedReplacing(text, "&<");
}

} // namespace

InternalPage renderSpywareBlockPage(std::string_view targetAddress, const SpywareMatch& match)
{
    HtmlBuilder html;
    openDocument(html, {"#1a0b0e", "#fee2e2", "#2b1015", "1px solid #ef4444", "#fca5a5", "#f8fafc"},
                 ".test-badge { display:inline-block; margin-bottom:12px; padding:6px 10px; border-radius:999px; "
                 "background:rgba(34,197,94,0.16); border:1px solid rgba(34,197,94,0.45); color:#86efac; "
                 "font-size:12px; font-weight:700; }\n"
                 "p { font-size:13.5px; line-height:1.45; word-break:break-word; }\n"
                 "code { background:#111827; padding:2px 6px; border-radius:4px; color:#fecaca; }\n"
                 "a.home { background:#334155; }\n"
                 "a.verify { background:#1d4ed8; }\n");
    // Only the badge depends on the test campaign; the rest of the page is built the same way as
    // for any other match.
    if (match.campaign() == kTestCampaign)
        html.markup("<div class='test-badge'>\xE2\x9C\x85 SPYWARE SHIELD TEST PASSED (Safe Synthetic Test Domain)</div>\n");
    // The address and the match's values go through text(), so a "<" in one of them shows as a
    // character and opens no tag.
    html.markup("<h1>Spyware / Malware IoC Blocked</h1>\n"
                "<p>Sorvanite's Amnesty MVT-style STIX 2.1 shield blocked navigation before connecting.</p>\n"
                "<p><strong>URL:</strong> <code>")
        .text(targetAddress)
        .markup("</code></p>\n<p><strong>Indicator:</strong> <code>")
        .text(match.indicatorValue())
        .markup("</code> (")
        .text(rawValue(match.iocType()))
        .markup(")</p>\n<p><strong>Campaign:</strong> ")
        .text(match.campaign())
        .markup("</p>\n<p><strong>Source:</strong> ")
        .text(match.source())
        .markup("</p>\n<p><strong>Details:</strong> ")
        .text(match.details())
        .markup("</p>\n<div class=\"actions\">\n"
                "<a class=\"btn home\" href=\"sorvanite-action://go-home\">\xE2\x86\x90 Start Page</a>\n"
                "<a class=\"btn verify\" href=\"sorvanite-action://open-spyware\">Open Spyware Verifier</a>\n"
                "</div>\n");
    // The campaign is joined in unescaped here, as the status text is a field of its own and no
    // part of the page's HTML.
    return blockingPage(closeDocument(std::move(html)), targetAddress, "Blocked Spyware IoC", SecurityState::blocked,
                        "BLOCKED SPYWARE IoC: " + match.campaign());
}

// The tunnel's state is not looked at here: the page states that it is inactive, so the caller has
// to have found that out. `mode` only supplies the name shown.
InternalPage renderVPNKillSwitchBlockPage(std::string_view targetAddress, QuantumVPNMode mode)
{
    HtmlBuilder html;
    openDocument(html, {"#130b14", "#fae8ff", "#221026", "1px solid #d946ef", "#f5d0fe", "#fff"},
                 "p { font-size:13.5px; line-height:1.45; }\n"
                 "code { background:#0f172a; padding:2px 6px; border-radius:4px; color:#e879f9; }\n"
                 "a.vpn { background:#9333ea; }\n"
                 "a.back { background:#374151; }\n");
    // A hex escape takes in every hex digit that follows it. The last byte of the ellipsis is
    // ended by the "<" after it; a letter from a to f in that place would be read as part of the
    // escape.
    html.markup("<h1>Quantum VPN Fail-Closed Kill-Switch</h1>\n"
                "<p>Sorvanite blocked navigation to prevent traffic leaks while your Quantum VPN tunnel (<code>")
        .text(displayName(mode))
        .markup("</code>) is inactive.</p>\n<p><strong>Destination:</strong> <code>")
        .text(targetAddress)
        .markup("</code></p>\n<div class=\"actions\">\n"
                "<a class=\"btn vpn\" href=\"sorvanite-action://open-vpn\">Open Quantum VPN\xE2\x80\xA6</a>\n"
                "<a class=\"btn back\" href=\"sorvanite-action://go-home\">\xE2\x86\x90 Start Page</a>\n"
                "</div>\n");
    return blockingPage(closeDocument(std::move(html)), targetAddress, "Blocked: VPN Kill-Switch", SecurityState::blocked,
                        "KILL-SWITCH ACTIVE: Connect Quantum VPN");
}

// `committedAddress` is used twice: as the address the page stands for, and to build the proceed
// link that lets the user go on. Host, group and cipher suite come from the inspection result and
// are escaped; the port is written with markup(), as a number turned into text has nothing to
// escape.
InternalPage renderHxDowngradeWarning(std::string_view committedAddress, const TLSInspectionResult& result)
{
    HtmlBuilder html;
    openDocument(html, {"#171209", "#fef3c7", "#261c0b", "1px solid #f59e0b", "#fcd34d", "#fff"},
                 "p { font-size:13.5px; line-height:1.45; }\n"
                 "code { background:#111827; padding:2px 6px; border-radius:4px; }\n"
                 "a.back { background:#374151; }\n"
                 "a.proceed { background:#b45309; }\n");
    // The proceed address is percent-encoded: it holds no character that markup would read.
    html.markup("<h1>Post-Quantum TLS Downgrade Warning</h1>\n"
                "<p><strong>Hx-Only Mode</strong> is enabled, and <code>")
        .text(result.host)
        .markup(":")
        .markup(std::to_string(result.port))
        .markup("</code> did not negotiate a post-quantum key exchange.</p>\n<p><strong>Group:</strong> <code>")
        .text(result.keyExchangeGroup)
        .markup("</code> (")
        .text(result.keyExchangeHex())
        .markup(")</p>\n<p><strong>TLS:</strong> ")
        .text(result.tlsVersion)
        .markup(" \xC2\xB7 ")
        .text(result.ciphersuite)
        .markup("</p>\n<div class=\"actions\">\n"
                "<a class=\"btn back\" href=\"sorvanite-action://go-home\">\xE2\x86\x90 Start Page</a>\n"
                "<a class=\"btn proceed\" href=\"")
        .markup(InternalURLSchemes::allowClassicalAddress(committedAddress))
        .markup("\">Proceed Anyway</a>\n</div>\n");
    // The state is classical, not blocked as on the two block pages: this page reports a
    // connection without a post-quantum key exchange and offers a way on.
    return blockingPage(closeDocument(std::move(html)), committedAddress, "Hx Downgrade Warning", SecurityState::classical,
                        "Hx-ONLY HALTED: " + result.host + " used " + result.keyExchangeGroup);
}

InternalPage renderErrorPage(std::string_view failingAddress, std::string_view errorDescription)
{
    HtmlBuilder html;
    // This head does not come from openDocument, but it has to leave the same elements open, a
    // single div inside the body, because closeDocument ends them.
    html.markup("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>\n"
                "body{margin:0;padding:28px 18px;background:#090d18;color:#e6edf7;"
                "font-family:-apple-system,sans-serif;}\n"
                ".card{padding:20px;border-radius:14px;background:#0f172a;border:1px solid rgba(248,113,113,0.45);}\n"
                "h2{margin:0 0 8px;color:#fca5a5;font-size:18px;}\n"
                ".err{font-family:ui-monospace,monospace;font-size:12px;color:#fecaca;"
                "background:rgba(127,29,29,0.3);padding:10px;border-radius:8px;margin:10px 0 16px;}\n"
                "a.btn{display:inline-block;padding:10px 14px;border-radius:10px;text-decoration:none;"
                "font-size:13px;font-weight:600;margin:4px 6px 4px 0;background:rgba(56,189,248,0.18);"
                "color:#7dd3fc;}\n"
                "</style>\n</head>\n<body>\n<div class=\"card\">\n<h2>Page Could Not Be Loaded</h2>\n"
                "<div style=\"font-size:12px;color:#94a3b8;word-break:break-all;\">")
        .text(failingAddress, errorAddressEscaped)
        .markup("</div>\n<div class=\"err\">")
        .text(errorDescription, errorTextEscaped)
        .markup("</div>\n");
    // Without an address there is nothing to load again, and an empty href would point back at the
    // page itself, so the link is left out. Retry leads to the failing address, while the buttons
    // below lead to the browser's own actions.
    if (!failingAddress.empty())
        html.markup("<a class=\"btn\" href=\"").text(failingAddress, errorAddressEscaped).markup("\">Retry</a>\n");
    html.markup("<a class=\"btn\" href=\"sorvanite-action://open-vpn\">Quantum VPN</a>\n"
                "<a class=\"btn\" href=\"sorvanite-action://go-home\">Start Page</a>\n");
    InternalPage page;
    page.html = closeDocument(std::move(html));
    // An empty address is not stored, so `standsFor` then keeps its default instead of receiving
    // an empty string.
    if (!failingAddress.empty())
        page.standsFor = std::string(failingAddress);
    return page;
}

} // namespace sorvanite::BlockPages
