#pragma once

#include "views/SheetTitleBar.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <string_view>

namespace sorvanite {

// The page shown for a tool whose screen the app does not have yet: its title and "Done".
class SheetPlaceholderView final : public Gtk::Box {
public:
    static constexpr std::string_view unavailableText = "This tool is not available in this build yet.";

    // `close` ends the sheet; it runs from the main loop after "Done" has returned.
    SheetPlaceholderView(std::string_view title, std::function<void()> close);

    SheetTitleBar& titleBar() { return m_bar; }

private:
    SheetTitleBar m_bar;
    Gtk::Label m_text;
};

} // namespace sorvanite
