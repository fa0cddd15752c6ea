/*
 * Builds a scrolled text view with a label laid over it as placeholder. Every buffer change passes
 * through one handler, which updates the placeholder and then reports the text, unless setText()
 * has raised `m_settingText`.
 */
#include "views/VaultTextArea.h"

namespace sorvanite {
namespace {

// The height of one line of text in the screen's fonts, in pixels.
constexpr int lineHeight = 20;

} // namespace

VaultTextArea::VaultTextArea(const std::string& placeholder, int minimumLines, int maximumLines, bool monospace)
{
    m_view.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    m_view.set_accepts_tab(false);
    m_view.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    m_view.set_top_margin(4);
    m_view.set_bottom_margin(4);
    m_view.set_left_margin(4);
    m_view.set_right_margin(4);
    if (monospace)
        m_view.set_monospace(true);
    m_scroll.set_child(m_view);
    m_scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    // Heights are lines times `lineHeight`: 3 lines ask for 60 pixels. A maximum of 0 or less sets
    // no cap.
    m_scroll.set_min_content_height(minimumLines * lineHeight);
    m_scroll.set_propagate_natural_height(true);
    if (maximumLines > 0)
        m_scroll.set_max_content_height(maximumLines * lineHeight);
    m_scroll.set_hexpand(true);
    set_child(m_scroll);

    m_placeholder.set_text(placeholder);
    m_placeholder.add_css_class("dim-label");
    m_placeholder.set_halign(Gtk::Align::START);
    m_placeholder.set_valign(Gtk::Align::START);
    m_placeholder.set_margin_start(6);
    m_placeholder.set_margin_top(4);
    // Lets clicks on the placeholder reach the text view beneath.
    m_placeholder.set_can_target(false);
    add_overlay(m_placeholder);

    m_view.get_buffer()->signal_changed().connect([this] {
        std::string current = text();
        m_placeholder.set_visible(current.empty());
        if (!m_settingText && m_edited)
            m_edited(current);
    });
}

std::string VaultTextArea::text() const
{
    return m_view.get_buffer()->get_text(true);
}

void VaultTextArea::setText(const std::string& text)
{
    if (this->text() == text)
        return;
    // The buffer emits its change signal inside set_text, so the flag needs to cover just that
    // call; the placeholder still follows.
    m_settingText = true;
    m_view.get_buffer()->set_text(text);
    m_settingText = false;
}

} // namespace sorvanite
