/*
 * Puts a title bar over a wrapped, dimmed text that fills the remaining height, and queues the
 * close callback on the main loop's idle.
 */
#include "views/SheetPlaceholderView.h"

#include <glibmm/main.h>

namespace sorvanite {

SheetPlaceholderView::SheetPlaceholderView(std::string_view title, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_bar(title, [close = std::move(close)] { Glib::signal_idle().connect_once(close); })
    , m_text(std::string(unavailableText))
{
    append(m_bar);
    m_text.set_vexpand(true);
    m_text.set_wrap(true);
    m_text.add_css_class("dim-label");
    append(m_text);
}

} // namespace sorvanite
