#pragma once

#include <functional>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <string>

namespace sorvanite {

// A multi-line text field that grows with its text between a least and a most number of lines
// (no most: it grows without limit), with a placeholder shown while it is empty.
class VaultTextArea final : public Gtk::Overlay {
public:
    VaultTextArea(const std::string& placeholder, int minimumLines, int maximumLines, bool monospace);

    std::string text() const;
    // Replaces the text only when it differs, so typing keeps its cursor; no change is announced.
    void setText(const std::string& text);
    // Called with the new text after every edit by the user.
    void onEdited(std::function<void(const std::string&)> edited) { m_edited = std::move(edited); }

    Gtk::TextView& textView() { return m_view; }

private:
    Gtk::ScrolledWindow m_scroll;
    Gtk::TextView m_view;
    Gtk::Label m_placeholder;
    std::function<void(const std::string&)> m_edited;
    bool m_settingText = false;
};

} // namespace sorvanite
