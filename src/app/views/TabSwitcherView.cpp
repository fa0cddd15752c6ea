/*
 * Draws the presenter's state as a grid of cards and a burn question, and turns clicks into
 * presenter calls. The view holds no tab data of its own: a state change reaches render() through
 * the observer, which discards the old cards and builds new ones. Because a rebuild destroys the
 * very widgets that were clicked, card actions go through later() and run from the main loop. The
 * burn question is a separate window tracked by m_burnDialog, which is null while none is up;
 * render(), the response handler and the destructor all rely on that.
 */
#include "views/TabSwitcherView.h"

#include "views/SheetStyleRules.h"
#include "views/SymbolIcons.h"
#include "views/WidgetDecoration.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>
#include <sigc++/adaptors/track_obj.h>

namespace sorvanite {
namespace {

// The card fill (red 0.065, green 0.095, blue 0.16), the thin white border of an inactive card and
// the accent border of the active one; the 8-point dot takes its colour from the text colour.
constexpr const char* tabSwitcherRules = R"css(
.sorvanite-tab-switcher { background-color: rgb(2.7%, 4.3%, 7.8%); }
.sorvanite-tab-card { background-color: rgb(6.5%, 9.5%, 16%); border-radius: 14px; padding: 12px;
  border: 1px solid rgba(255, 255, 255, 0.12); }
.sorvanite-tab-card.active { border: 2px solid @accent_color; padding: 11px; }
.sorvanite-tab-card-title { font-weight: 600; }
.sorvanite-tab-card-address { font-size: 0.75em; color: alpha(white, 0.6); }
.sorvanite-tab-card-status { font-size: 0.75em; font-family: monospace; }
.sorvanite-tab-dot { min-width: 8px; min-height: 8px; border-radius: 4px; background-color: currentColor; }
.sorvanite-burn-all { color: #FF453A; }
)css";

// Appends a left-aligned label that cuts its text with an ellipsis after `lines` lines; with one
// line it does not wrap at all. The box owns the returned label, so the reference lasts only as
// long as the card.
Gtk::Label& addLabel(Gtk::Box& box, const std::string& text, const char* cssClass, int lines)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->add_css_class(cssClass);
    label->set_xalign(0);
    label->set_wrap(lines > 1);
    label->set_lines(lines);
    label->set_ellipsize(Pango::EllipsizeMode::END);
    // A natural width of one character, together with hexpand, lets the card's column decide the
    // width; otherwise a long title or address would ask for more room.
    label->set_max_width_chars(1);
    label->set_hexpand(true);
    box.append(*label);
    return *label;
}

} // namespace

// The title bar is built before the presenter exists, which works because its callback reads
// m_presenter only when clicked. The presenter gets its own copy of `close`, so a close already
// queued still runs if the view goes first, unlike work queued by later().
TabSwitcherView::TabSwitcherView(std::shared_ptr<BrowserViewModel> browser,
                                 TabSwitcherPresenter::BurnAction burnAllSessions, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_close(std::move(close))
    , m_bar(TabSwitcherPresenter::titlePrefix, [this] { m_presenter->done(); })
{
    installSheetStyleRules(tabSwitcherRules);
    // The sheet closes from the main loop, after the handler that asked for it has returned.
    m_presenter = std::make_unique<TabSwitcherPresenter>(std::move(browser), std::move(burnAllSessions),
                                                         [close = m_close] { Glib::signal_idle().connect_once(close); });
    add_css_class("sorvanite-tab-switcher");

    m_burn.set_child(*Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6));
    auto* burnContent = dynamic_cast<Gtk::Box*>(m_burn.get_child());
    burnContent->append(themeIcon(symbolIconName(TabSwitcherPresenter::burnSystemImage)));
    burnContent->append(*Gtk::make_managed<Gtk::Label>(std::string(TabSwitcherPresenter::burnTitle)));
    m_burn.add_css_class("flat");
    m_burn.add_css_class("sorvanite-burn-all");
    m_burn.signal_clicked().connect([this] { m_presenter->tapBurn(); });

    m_newTab.set_icon_name("list-add-symbolic");
    m_newTab.add_css_class("flat");
    setAccessibleLabel(m_newTab, "New Tab");
    m_newTab.signal_clicked().connect([this] { m_presenter->openNewTab(); });
    m_bar.setLeading(m_burn);
    m_bar.addTrailing(m_newTab);
    append(m_bar);

    // Equal minimum and maximum pin the grid to two columns at any width.
    m_grid.set_min_children_per_line(2);
    m_grid.set_max_children_per_line(2);
    m_grid.set_homogeneous(true);
    m_grid.set_column_spacing(12);
    m_grid.set_row_spacing(12);
    // The cards carry their own tap handling and active border, so the grid's selection would only
    // add a second highlight.
    m_grid.set_selection_mode(Gtk::SelectionMode::NONE);
    m_grid.set_valign(Gtk::Align::START);
    m_grid.set_margin(14);
    m_scroller.set_child(m_grid);
    m_scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_scroller.set_vexpand(true);
    append(m_scroller);

    // The first render fills the grid from the current state; the observer takes care of the
    // changes after it.
    render(m_presenter->state.get());
    m_observation = m_presenter->state.observe([this](const TabSwitcherState& state) { render(state); });
}

// The dialog is a window of its own and its handler holds a raw pointer to this view, so it must
// not outlive the view.
TabSwitcherView::~TabSwitcherView()
{
    dropBurnDialog();
}

void TabSwitcherView::render(const TabSwitcherState& state)
{
    m_bar.setTitle(state.title);
    // Both lists hold plain pointers to widgets the grid keeps alive, so they are emptied before
    // the widgets go.
    m_cards.clear();
    m_closeButtons.clear();
    // Removing the first child moves the next one to index 0, so the loop ends when the grid is
    // empty.
    while (auto* child = m_grid.get_child_at_index(0))
        m_grid.remove(*child);
    for (const auto& card : state.cards)
        m_grid.append(*makeCard(card));

    // A render that comes while the question is already up, say after a tab title changed, leaves
    // the open dialog alone instead of stacking a second one.
    if (state.showBurnConfirm && !m_burnDialog)
        presentBurnConfirmation(state.burnConfirmAction);
    else if (!state.showBurnConfirm)
        dropBurnDialog();
}

// The handlers copy the card's id rather than keep `card`, since that reference belongs to a state
// that may be replaced before a click comes.
Gtk::Widget* TabSwitcherView::makeCard(const TabSwitcherState::Card& card)
{
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    box->add_css_class("sorvanite-tab-card");
    if (card.active)
        box->add_css_class("active");
    box->set_size_request(-1, 132);
    box->set_valign(Gtk::Align::CENTER);

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* dot = Gtk::make_managed<Gtk::Box>();
    dot->add_css_class("sorvanite-tab-dot");
    dot->set_valign(Gtk::Align::CENTER);
    setForegroundColor(*dot, card.securityColor);
    row->append(*dot);
    addLabel(*row, card.title, "sorvanite-tab-card-title", 1);
    auto* closeButton = Gtk::make_managed<Gtk::Button>();
    closeButton->set_icon_name(symbolIconName(TabSwitcherPresenter::closeSystemImage));
    closeButton->add_css_class("flat");
    closeButton->add_css_class("circular");
    setForegroundColor(*closeButton, ShellColor::secondary);
    setAccessibleLabel(*closeButton, "Close Tab");
    closeButton->signal_clicked().connect([this, id = card.id] { later([this, id] { m_presenter->closeCard(id); }); });
    row->append(*closeButton);
    box->append(*row);

    addLabel(*box, card.addressLine, "sorvanite-tab-card-address", 2);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_size_request(-1, 4);
    // The spacer takes the spare height, which keeps the status line at the bottom edge however
    // short the address is.
    spacer->set_vexpand(true);
    box->append(*spacer);
    auto& status = addLabel(*box, card.statusText, "sorvanite-tab-card-status", 2);
    setForegroundColor(status, card.securityColor);

    // The whole card takes taps; the close button claims its own.
    auto tap = Gtk::GestureClick::create();
    tap->signal_released().connect(
        [this, id = card.id](int, double, double) { later([this, id] { m_presenter->selectCard(id); }); });
    box->add_controller(tap);

    // The two lists grow together, so one index names a card and its own close button.
    m_cards.push_back(box);
    m_closeButtons.push_back(closeButton);
    return box;
}

void TabSwitcherView::later(std::function<void()> work)
{
    // A card's own handlers must not rebuild the grid (and so destroy the card) while they run:
    // the work waits for the main loop, and is dropped with the view.
    Glib::signal_idle().connect_once(sigc::track_obj(std::move(work), *this));
}

void TabSwitcherView::presentBurnConfirmation(const std::string& action)
{
    // Outside a window the cast gives null and the dialog opens without a parent.
    auto* root = dynamic_cast<Gtk::Window*>(get_root());
    m_burnDialog = adw_message_dialog_new(root ? root->gobj() : nullptr,
                                          std::string(TabSwitcherPresenter::burnConfirmTitle).c_str(), nullptr);
    auto* dialog = ADW_MESSAGE_DIALOG(m_burnDialog);
    adw_message_dialog_add_responses(dialog, "burn", action.c_str(), "cancel",
                                     std::string(TabSwitcherPresenter::burnCancelAction).c_str(), nullptr);
    adw_message_dialog_set_response_appearance(dialog, "burn", ADW_RESPONSE_DESTRUCTIVE);
    adw_message_dialog_set_default_response(dialog, "cancel");
    // Escape or closing the window answers "cancel" too, so dismissing the question never burns.
    adw_message_dialog_set_close_response(dialog, "cancel");
    g_signal_connect(dialog, "response", G_CALLBACK(+[](AdwMessageDialog* answered, const char* response, gpointer self) {
                         auto* view = static_cast<TabSwitcherView*>(self);
                         // The dialog closes itself after its answer.
                         g_signal_handlers_disconnect_by_data(answered, view);
                         // Cleared before the presenter is told: its state change may call
                         // render() at once, and dropBurnDialog() would then destroy the dialog in
                         // the middle of its own response.
                         view->m_burnDialog = nullptr;
                         if (std::string_view(response) == "burn")
                             view->m_presenter->confirmBurn();
                         else
                             view->m_presenter->cancelBurn();
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(m_burnDialog));
}

// Takes the question down without an answer: the handler is disconnected before the window is
// destroyed, so neither confirmBurn() nor cancelBurn() runs. With no dialog up it does nothing.
void TabSwitcherView::dropBurnDialog()
{
    if (!m_burnDialog)
        return;
    GtkWidget* dialog = m_burnDialog;
    m_burnDialog = nullptr;
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_window_destroy(GTK_WINDOW(dialog));
}

} // namespace sorvanite
