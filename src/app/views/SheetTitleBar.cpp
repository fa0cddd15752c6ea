/*
 * Fills the bar's fixed places: the bold title in the centre, and "Done" inside the trailing box,
 * which addTrailing() later extends from the front.
 */
#include "views/SheetTitleBar.h"

#include "views/SheetStyleRules.h"

namespace sorvanite {
namespace {

constexpr const char* titleBarRules = R"css(
.sorvanite-sheet-bar { padding: 6px 10px; }
.sorvanite-sheet-title { font-weight: bold; }
)css";

} // namespace

SheetTitleBar::SheetTitleBar(std::string_view title, std::function<void()> done)
{
    installSheetStyleRules(titleBarRules);
    add_css_class("sorvanite-sheet-bar");
    m_title.set_text(std::string(title));
    m_title.add_css_class("sorvanite-sheet-title");
    m_title.set_ellipsize(Pango::EllipsizeMode::END);
    m_done.set_label("Done");
    m_done.add_css_class("flat");
    // `done` must hold a function: calling an empty std::function throws.
    m_done.signal_clicked().connect([done = std::move(done)] { done(); });
    m_trailing.append(m_done);
    set_center_widget(m_title);
    set_end_widget(m_trailing);
}

} // namespace sorvanite
