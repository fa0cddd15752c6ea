/*
 * Styles the app with two CSS providers on the default display: one holds fixed rules loaded once
 * in the constructor, the other holds rules that setAccentColor() writes out as text for the
 * current accent. The accent provider is added empty, so its classes have no effect until the
 * first colour is set. foregroundClass() links the two sets of rules to widgets, because the names
 * it returns must match the .fg- selectors spelled out in them.
 */
#include "views/ShellStyleSheet.h"

#include <gdkmm/display.h>
#include <gtkmm/stylecontext.h>

namespace sorvanite {
namespace {

// Fixed colours: the navy behind the page (red 0.027, green 0.043, blue 0.078), the security bar
// (0.04, 0.06, 0.11), the card fill of the find bar (0.06, 0.09, 0.16), the address row
// (0.07, 0.11, 0.19), and the system colours of the security states in their dark variants.
constexpr const char* fixedRules = R"css(
.sorvanite-navy { background-color: rgb(2.7%, 4.3%, 7.8%); }
.sorvanite-security-bar { background-color: rgb(4%, 6%, 11%); padding: 6px 12px; }
.sorvanite-find-bar { background-color: rgb(6%, 9%, 16%); padding: 8px 12px; }
.sorvanite-dock { background-color: rgba(20, 24, 34, 0.85); padding: 8px 12px; border-top: 1px solid rgba(255, 255, 255, 0.25); }
.sorvanite-address-row { background-color: rgb(7%, 11%, 19%); border-radius: 14px; padding: 0 12px;
  border: 1px solid rgba(255, 255, 255, 0.12); }
.sorvanite-address-row entry, .sorvanite-address-row text { background: none; border: none; box-shadow: none; outline: none; min-height: 36px; }
.sorvanite-badge { border-radius: 999px; padding: 6px 10px; background-color: rgba(255, 255, 255, 0.06);
  border: 1px solid alpha(currentColor, 0.35); font-size: 0.8em; font-weight: 500; }
.sorvanite-badge label { color: white; }
.sorvanite-pill { border-radius: 999px; padding: 5px 8px; font-size: 0.72em; font-weight: bold; min-height: 0; }
.sorvanite-pill.cyan { background-color: alpha(#64D2FF, 0.22); }
.sorvanite-pill.red { background-color: alpha(#FF453A, 0.22); }
.sorvanite-pill.purple { background-color: alpha(#BF5AF2, 0.25); }
.sorvanite-round { border-radius: 999px; padding: 6px; background-color: rgba(255, 255, 255, 0.06); min-width: 0; min-height: 0; }
.sorvanite-progress { min-height: 2px; }
.sorvanite-progress trough, .sorvanite-progress progress { min-height: 2px; border-radius: 0; }
.sorvanite-divider { min-height: 1px; background-color: rgba(255, 255, 255, 0.18); }
.sorvanite-toast { background-color: rgba(0, 0, 0, 0.84); color: white; border-radius: 999px; padding: 9px 14px;
  font-size: 0.8em; font-weight: 600; box-shadow: 0 0 10px rgba(0, 0, 0, 0.33); margin-bottom: 12px; }
.sorvanite-tab-count { border: 1.6px solid white; border-radius: 6px; min-width: 22px; min-height: 22px;
  font-size: 0.72em; font-weight: bold; }
.sorvanite-dock-button { min-width: 36px; min-height: 34px; padding: 0; }
.sorvanite-cover-title { font-size: 1.6em; font-weight: bold; }
.sorvanite-cover-subtitle { font-size: 0.85em; }
.fg-green { color: #30D158; }
.fg-orange { color: #FF9F0A; }
.fg-red { color: #FF453A; }
.fg-cyan { color: #64D2FF; }
.fg-purple { color: #BF5AF2; }
.fg-primary { color: white; }
.fg-secondary { color: alpha(white, 0.6); }
)css";

void addProvider(const Glib::RefPtr<Gtk::CssProvider>& provider, guint priority)
{
    // Without a default display nothing is added and nothing fails; removeProvider() skips in the
    // same way.
    if (auto display = Gdk::Display::get_default())
        Gtk::StyleContext::add_provider_for_display(display, provider, priority);
}

void removeProvider(const Glib::RefPtr<Gtk::CssProvider>& provider)
{
    if (auto display = Gdk::Display::get_default())
        Gtk::StyleContext::remove_provider_for_display(display, provider);
}

} // namespace

ShellStyleSheet::ShellStyleSheet()
    : m_fixed(Gtk::CssProvider::create())
    , m_accentRules(Gtk::CssProvider::create())
{
    m_fixed->load_from_data(fixedRules);
    addProvider(m_fixed, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // One step above the fixed rules, so where both set a property the accent wins. A focused
    // address row, for example, keeps its fixed 1px border width and takes only the border colour
    // from the accent rules.
    addProvider(m_accentRules, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

ShellStyleSheet::~ShellStyleSheet()
{
    // The display keeps its own reference to an added provider, so releasing the members alone
    // would leave the rules in force.
    removeProvider(m_accentRules);
    removeProvider(m_fixed);
}

void ShellStyleSheet::setAccentColor(std::string_view hex)
{
    // Loading a provider restyles the display's widgets, so an unchanged colour stops here.
    if (hex == m_accent)
        return;
    m_accent = hex;
    // The tint of the whole app: libadwaita's accent colours, then the shell's own accent uses.
    std::string rules = "@define-color accent_color " + m_accent + ";\n@define-color accent_bg_color " + m_accent +
                        ";\n@define-color accent_fg_color #000000;\n";
    rules += ".fg-accent { color: " + m_accent + "; }\n";
    rules += ".sorvanite-progress progress { background-color: " + m_accent + "; }\n";
    // The badge uses the accent twice: solid for its text and at 18% for the fill behind it.
    rules += ".sorvanite-provider-badge { color: " + m_accent + "; background-color: alpha(" + m_accent +
             ", 0.18); }\n";
    rules += ".sorvanite-address-row.focused { border-color: alpha(" + m_accent + ", 0.7); }\n";
    rules += ".sorvanite-toast { border: 1px solid alpha(" + m_accent + ", 0.5); }\n";
    // Loading replaces the provider's whole content, so the text must hold all the accent rules
    // each time; a rule left out would vanish at the next theme change.
    m_accentRules->load_from_data(rules);
}

const char* ShellStyleSheet::foregroundClass(ShellColor color)
{
    // There is no default case, so the compiler can warn when a new ShellColor has no class here.
    // A new class also needs its selector in the fixed or the accent rules.
    switch (color) {
    case ShellColor::accent:
        return "fg-accent";
    case ShellColor::green:
        return "fg-green";
    case ShellColor::orange:
        return "fg-orange";
    case ShellColor::red:
        return "fg-red";
    case ShellColor::cyan:
        return "fg-cyan";
    case ShellColor::purple:
        return "fg-purple";
    case ShellColor::primary:
        return "fg-primary";
    case ShellColor::secondary:
        return "fg-secondary";
    }
    // Reached only by a value outside the listed enumerators; it paints like the primary colour.
    return "fg-primary";
}

} // namespace sorvanite
