/*
 * Draws the find bar as one row: icon, text field, and buttons for previous, next and done. Edits
 * and clicks go to the presenter, and its observable state comes back through render(), which sets
 * the bar's visibility and the field's text.
 */
#include "views/FindBarView.h"

#include "views/WidgetDecoration.h"
#include "views/SymbolIcons.h"

namespace sorvanite {

FindBarView::FindBarView(BrowserShellModel& model)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 8)
    , m_presenter(model)
{
    add_css_class("sorvanite-find-bar");
    m_icon.set_from_icon_name(symbolIconName(FindBarPresenter::searchSystemImage));
    setForegroundColor(m_icon, ShellColor::secondary);
    append(m_icon);

    m_field.set_placeholder_text(std::string(FindBarPresenter::placeholder));
    m_field.set_hexpand(true);
    m_field.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    // This signal also fires for the set_text in render(), which hands the presenter the query it
    // has just published.
    m_field.signal_changed().connect([this] { m_presenter.editQuery(m_field.get_text()); });
    m_field.signal_activate().connect([this] { m_presenter.submit(); });
    append(m_field);

    m_previous.set_icon_name(symbolIconName(FindBarPresenter::previousSystemImage));
    m_previous.add_css_class("flat");
    m_previous.signal_clicked().connect([this] { m_presenter.previous(); });
    append(m_previous);
    m_next.set_icon_name(symbolIconName(FindBarPresenter::nextSystemImage));
    m_next.add_css_class("flat");
    m_next.signal_clicked().connect([this] { m_presenter.next(); });
    append(m_next);
    m_done.set_label(std::string(FindBarPresenter::doneTitle));
    m_done.add_css_class("flat");
    m_done.signal_clicked().connect([this] { m_presenter.done(); });
    append(m_done);

    // The first render is made by hand so that the bar starts with the present state; the
    // observation covers the changes after it.
    render(m_presenter.state.get());
    m_observation = m_presenter.state.observe([this](const FindBarState& state) { render(state); });
}

void FindBarView::render(const FindBarState& state)
{
    set_visible(state.shown);
    // Only a change from elsewhere is written back, so typing keeps its cursor.
    if (m_field.get_text().raw() != state.query)
        m_field.set_text(state.query);
}

} // namespace sorvanite
