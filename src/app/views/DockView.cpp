/*
 * Lays out the browser's dock as two rows of widgets and keeps them in step with the state of a
 * DockPresenter. Control runs in a circle: a click or a keystroke calls the presenter, the
 * presenter publishes a new DockState, and render() copies that state into the widgets. The tools
 * menu goes through a second presenter on the same model and is rebuilt whenever its popover
 * shows. The burn confirmation and the filter on address insertions are connected through the C
 * API with the view as plain user data, so the destructor has to take those handlers off itself.
 */
#include "views/DockView.h"

#include "base/AddressLength.h"
#include "views/WidgetDecoration.h"
#include "views/SymbolIcons.h"

#include <adwaita.h>
#include <algorithm>
#include <cstring>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/window.h>
#include <sigc++/adaptors/track_obj.h>
#include <utility>

namespace sorvanite {
namespace {

// A flat menu row: an optional icon and a title.
Gtk::Button* menuRow(std::string_view title, std::string_view systemImage)
{
    // Managed widgets belong to the container they are put in, so the caller has to append the
    // returned row to something.
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    // With an empty image name the row has no icon at all, so its title starts at the left edge.
    if (!systemImage.empty())
        content->append(themeIcon(symbolIconName(systemImage)));
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(title));
    label->set_xalign(0);
    content->append(*label);
    auto* row = Gtk::make_managed<Gtk::Button>();
    row->set_child(*content);
    row->add_css_class("flat");
    return row;
}

// Before a text goes into the address field (typed or pasted): one that would make the field
// longer than it shows (a long address pasted) goes whole to the view model instead, as typed
// (its navigation refuses it beyond the longest address), and the field shows it cut short, as a
// long address, once this insertion is over.
void insertIntoAddressField(GtkEditable* text, const char* inserted, int length, int* position, gpointer dock)
{
    // Runs before the text widget's own insertion. `length` counts bytes, and a negative one means
    // that `inserted` ends at its NUL.
    auto* view = static_cast<DockView*>(dock);
    std::size_t bytes = length < 0 ? std::strlen(inserted) : static_cast<std::size_t>(length);
    const char* current = gtk_editable_get_text(text);
    // The limit is compared in characters, as the entry's own maximum length is, not in bytes: "é"
    // counts as one though it takes two bytes.
    glong currentCharacters = g_utf8_strlen(current, -1);
    glong insertedCharacters = g_utf8_strlen(inserted, static_cast<gssize>(bytes));
    if (static_cast<std::size_t>(currentCharacters + insertedCharacters) <= AddressLength::shownMaximum)
        return;
    // Stops the default insertion, which would otherwise cut the text at the entry's maximum
    // length and lose the rest.
    g_signal_stop_emission_by_name(text, "insert-text");
    // `*position` is a character offset, so it is turned into a byte pointer: in "aéb", position 2
    // lies three bytes in. The clamp keeps the pointer within the current text.
    const char* split = g_utf8_offset_to_pointer(current, std::clamp<glong>(*position, 0, currentCharacters));
    // Builds the text the field would have held: "XY" inserted at position 2 of "abcd" gives
    // "abXYcd".
    std::string whole(current, split);
    whole.append(inserted, bytes);
    whole.append(split);
    // Not from inside the field's own insertion; and never once the dock is gone.
    Glib::signal_idle().connect(sigc::track_obj(
        [view, whole = std::move(whole)] {
            // Returning false below makes this idle handler run once. The text was moved into the
            // closure because `inserted` and `current` need not outlive the signal.
            view->presenter().editAddress(whole);
            return false;
        },
        *view));
}

// An empty box that takes up spare width. The button row has no spacing of its own and shares the
// spare width equally among its five spacers: 100 spare pixels put 20 between neighbours.
Gtk::Box* flexibleSpacer()
{
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    return spacer;
}

} // namespace

// Builds both rows, connects each widget to its presenter, then renders the current state and
// starts observing. The two presenters share one model.
DockView::DockView(BrowserShellModel& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 8)
    , m_presenter(model)
    , m_tools(model)
{
    add_css_class("sorvanite-dock");

    // Address row.
    m_addressRow.add_css_class("sorvanite-address-row");
    m_providerBadge.add_css_class("sorvanite-pill");
    m_providerBadge.add_css_class("sorvanite-provider-badge");
    m_provider.set_child(m_providerBadge);
    m_provider.add_css_class("flat");
    m_providerPopover.set_child(m_providerRows);
    m_provider.set_popover(m_providerPopover);
    m_addressRow.append(m_provider);

    m_address.set_placeholder_text(std::string(DockPresenter::addressPlaceholder));
    m_address.set_hexpand(true);
    // A single line of text as long as a long address takes the toolkit long enough to lay out to
    // hold the window: the field shows a long address cut short, and takes no longer a text.
    m_address.set_max_length(static_cast<int>(AddressLength::shownMaximum));
    // Typing and pasting insert into the entry's own text widget.
    g_signal_connect(gtk_editable_get_delegate(GTK_EDITABLE(m_address.gobj())), "insert-text",
                     G_CALLBACK(insertIntoAddressField), this);
    // Purpose and hints only advise input methods such as an on-screen keyboard; they neither
    // check nor change what is typed.
    m_address.set_input_purpose(Gtk::InputPurpose::URL);
    m_address.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    m_address.signal_changed().connect([this] {
        if (!m_showingAddress)
            m_presenter.editAddress(m_address.get_text());
    });
    m_address.signal_activate().connect([this] { m_presenter.submitAddress(); });
    // The keyboard focus really lies on the text widget inside the entry. A focus controller on
    // the entry also reports focus entering its descendants, so it sees this.
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] { m_presenter.setAddressFocused(true); });
    focus->signal_leave().connect([this] { m_presenter.setAddressFocused(false); });
    m_address.add_controller(focus);
    m_addressRow.append(m_address);

    // One button serves two actions: render() sets its icon and colour from the state, and the
    // presenter decides what a tap does.
    m_trailing.add_css_class("flat");
    m_trailing.signal_clicked().connect([this] { m_presenter.tapTrailingButton(); });
    m_addressRow.append(m_trailing);
    append(m_addressRow);

    // Button row: six items with a flexible spacer between each pair.
    addNavigationButton(m_back, "chevron.backward").signal_clicked().connect([this] { m_presenter.goBack(); });
    m_buttonRow.append(*flexibleSpacer());
    addNavigationButton(m_forward, "chevron.forward").signal_clicked().connect([this] { m_presenter.goForward(); });
    m_buttonRow.append(*flexibleSpacer());
    addNavigationButton(m_home, "house").signal_clicked().connect([this] { m_presenter.goHome(); });
    m_buttonRow.append(*flexibleSpacer());

    m_toolsMenu.set_icon_name(symbolIconName(ToolsMenuPresenter::systemImage));
    m_toolsMenu.add_css_class("flat");
    m_toolsMenu.add_css_class("sorvanite-dock-button");
    setForegroundColor(m_toolsMenu, ShellColor::accent);
    setAccessibleLabel(m_toolsMenu, ToolsMenuPresenter::accessibilityLabel);
    m_toolsMenu.set_popover(m_toolsPopover);
    // Built once here too, so that sessionSwitch() finds its switches before the menu has first
    // been opened.
    buildToolsMenu();
    m_toolsPopover.signal_show().connect([this] {
        // The list holds plain pointers to switches that the rebuild replaces. It is emptied first
        // because sessionSwitch() returns the first match, which would otherwise be a switch of
        // the old menu.
        m_switches.clear();
        buildToolsMenu();
    });
    m_buttonRow.append(m_toolsMenu);
    m_buttonRow.append(*flexibleSpacer());

    m_tabCount.add_css_class("sorvanite-tab-count");
    m_tabs.set_child(m_tabCount);
    m_tabs.add_css_class("flat");
    m_tabs.add_css_class("sorvanite-dock-button");
    setAccessibleLabel(m_tabs, DockPresenter::tabsAccessibilityLabel);
    m_tabs.signal_clicked().connect([this] { m_presenter.openTabs(); });
    m_buttonRow.append(m_tabs);
    m_buttonRow.append(*flexibleSpacer());

    // A tap does not burn yet: the presenter answers through showBurnConfirm, and render() then
    // puts up the confirmation.
    addNavigationButton(m_burn, DockPresenter::burnSystemImage).signal_clicked().connect([this] {
        m_presenter.tapBurn();
    });
    m_burn.add_css_class("destructive-action");
    setForegroundColor(m_burn, ShellColor::red);
    setAccessibleLabel(m_burn, DockPresenter::burnAccessibilityLabel);
    append(m_buttonRow);

    // Shows the present state directly, so the dock is filled in without waiting for a change.
    render(m_presenter.state.get());
    // The token is the last member declared, so it is destroyed before the widgets that render()
    // writes to and before the presenter.
    m_observation = m_presenter.state.observe([this](const DockState& state) { render(state); });
}

DockView::~DockView()
{
    // A handler connected with g_signal_connect knows nothing of this object's lifetime; left in
    // place, it could be called with a dangling pointer.
    g_signal_handlers_disconnect_by_data(gtk_editable_get_delegate(GTK_EDITABLE(m_address.gobj())), this);
    if (!m_burnDialog)
        return;
    // Nothing of the dialog reaches this view once it is going.
    g_signal_handlers_disconnect_by_data(m_burnDialog, this);
    gtk_window_destroy(GTK_WINDOW(std::exchange(m_burnDialog, nullptr)));
}

// Appends the button as well as styling it, so the order of the calls is the order on screen. It
// returns the same button so that the caller can connect the click at once.
Gtk::Button& DockView::addNavigationButton(Gtk::Button& button, std::string_view systemImage)
{
    button.set_icon_name(symbolIconName(systemImage));
    button.add_css_class("flat");
    button.add_css_class("sorvanite-dock-button");
    m_buttonRow.append(button);
    return button;
}

void DockView::buildToolsMenu()
{
    // Built afresh each time the menu opens, so the downloads count and the switches are current.
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto addHeading = [rows](std::string_view title) {
        auto* heading = Gtk::make_managed<Gtk::Label>(std::string(title));
        heading->set_xalign(0);
        heading->add_css_class("heading");
        heading->set_margin_top(6);
        rows->append(*heading);
    };
    // The action is moved into the click handler and lives as long as the button. The menu is
    // closed before it runs, so a sheet it opens does not come up beneath an open popover.
    auto addButtonRow = [this, rows](std::string_view title, std::string_view systemImage, std::function<void()> tap) {
        auto* button = menuRow(title, systemImage);
        button->signal_clicked().connect([this, tap = std::move(tap)] {
            m_toolsPopover.popdown();
            tap();
        });
        rows->append(*button);
    };

    addHeading(ToolsMenuPresenter::toolsSectionTitle);
    // The handlers outlive this loop, so they capture the sheet by value and not the row.
    for (const auto& row : m_tools.toolRows())
        addButtonRow(row.title, row.systemImage, [this, sheet = row.sheet] { m_tools.open(sheet); });

    addHeading(ToolsMenuPresenter::protectionsSectionTitle);
    for (const auto& row : ToolsMenuPresenter::switchRows()) {
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* label = Gtk::make_managed<Gtk::Label>(std::string(row.title));
        label->set_xalign(0);
        label->set_hexpand(true);
        line->append(*label);
        auto* toggle = Gtk::make_managed<Gtk::Switch>();
        toggle->set_valign(Gtk::Align::CENTER);
        // Set before the handler below is connected, so the initial value is not reported as a
        // change by the user.
        toggle->set_active(m_tools.isOn(row.sessionSwitch));
        // Passes on only a real difference: switching on while the model says off calls
        // setSwitch(which, true), and a switch that already agrees with the model calls nothing.
        toggle->property_active().signal_changed().connect([this, toggle, which = row.sessionSwitch] {
            if (toggle->get_active() != m_tools.isOn(which))
                m_tools.setSwitch(which, toggle->get_active());
        });
        setAccessibleLabel(*toggle, row.title);
        line->append(*toggle);
        line->set_margin_start(6);
        line->set_margin_end(6);
        rows->append(*line);
        m_switches.push_back({row.sessionSwitch, toggle});
    }

    addHeading(ToolsMenuPresenter::pageSectionTitle);
    for (const auto& row : ToolsMenuPresenter::pageRows())
        addButtonRow(row.title, row.systemImage, [this, command = row.command] { m_tools.run(command); });

    auto settings = ToolsMenuPresenter::settingsRow();
    addButtonRow(settings.title, settings.systemImage, [this, sheet = settings.sheet] { m_tools.open(sheet); });
    // Replaces the previous box, and the old rows and switches go with it.
    m_toolsPopover.set_child(*rows);
}

// render() calls this for every state it gets, so equal rows return early and the buttons stay as
// they are.
void DockView::renderProviderRows(const DockState& state)
{
    if (state.providerRows == m_shownProviderRows)
        return;
    m_shownProviderRows = state.providerRows;
    // Removing a child makes the next one first, so the loop ends when the box is empty.
    while (auto* child = m_providerRows.get_first_child())
        m_providerRows.remove(*child);
    for (const auto& row : state.providerRows) {
        auto* button = menuRow(row.title, row.checked ? DockPresenter::providerCheckSystemImage : "");
        button->signal_clicked().connect([this, provider = row.provider] {
            m_providerPopover.popdown();
            m_presenter.chooseProvider(provider);
        });
        m_providerRows.append(*button);
    }
}

void DockView::render(const DockState& state)
{
    m_providerBadge.set_text(state.providerBadge);
    renderProviderRows(state);
    // Only a change from elsewhere is written back, so typing keeps its cursor.
    if (m_address.get_text().raw() != state.addressText) {
        // set_text() emits "changed" before it returns. The flag covers just that span, so the
        // text shown is not sent back through editAddress().
        m_showingAddress = true;
        m_address.set_text(state.addressText);
        m_showingAddress = false;
    }
    if (state.addressFocused)
        m_addressRow.add_css_class("focused");
    else
        m_addressRow.remove_css_class("focused");
    m_trailing.set_icon_name(symbolIconName(state.trailingSystemImage));
    setForegroundColor(m_trailing, state.trailingButton == DockState::TrailingButton::clear ? ShellColor::secondary
                                                                                             : ShellColor::primary);
    m_back.set_sensitive(state.backEnabled);
    m_forward.set_sensitive(state.forwardEnabled);
    m_tabCount.set_text(state.tabCountText);
    // The state may be rendered again while the confirmation is still wanted; the pointer check
    // keeps a second dialog from opening over the first.
    if (state.showBurnConfirm && !m_burnDialog)
        presentBurnConfirmation();
}

// Creates the confirmation from the current state and reports its answer to the presenter. A dock
// that is not inside a window gets a dialog without a parent.
void DockView::presentBurnConfirmation()
{
    auto* root = dynamic_cast<Gtk::Window*>(get_root());
    const auto& state = m_presenter.state.get();
    m_burnDialog = adw_message_dialog_new(root ? root->gobj() : nullptr, std::string(DockPresenter::burnConfirmTitle).c_str(),
                                          state.burnConfirmMessage.c_str());
    auto* dialog = ADW_MESSAGE_DIALOG(m_burnDialog);
    // The arguments are pairs of response id and label, ended by nullptr. The ids are what the
    // response handler compares.
    adw_message_dialog_add_responses(dialog, "cancel", std::string(DockPresenter::burnCancelAction).c_str(), "burn",
                                     state.burnConfirmAction.c_str(), nullptr);
    adw_message_dialog_set_response_appearance(dialog, "burn", ADW_RESPONSE_DESTRUCTIVE);
    // Enter picks "cancel", and so does closing the dialog or pressing Escape, so burning takes a
    // deliberate choice of its button.
    adw_message_dialog_set_default_response(dialog, "cancel");
    adw_message_dialog_set_close_response(dialog, "cancel");
    g_signal_connect(dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer self) {
                         auto* view = static_cast<DockView*>(self);
                         // The dialog closes itself after a response. It is forgotten before the
                         // presenter is told, because that call may lead back into render().
                         view->m_burnDialog = nullptr;
                         if (std::string_view(response) == "burn")
                             view->m_presenter.confirmBurn();
                         else
                             view->m_presenter.cancelBurn();
                     }),
                     this);
    // GTK may destroy the dialog along with the window it stands over (as the app ends).
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* destroyed, gpointer self) {
                         auto* view = static_cast<DockView*>(self);
                         // The comparison matters after an answer: the old dialog is destroyed
                         // when the pointer is already null or holds a newer dialog, which must
                         // not be cleared.
                         if (view->m_burnDialog == destroyed)
                             view->m_burnDialog = nullptr;
                     }),
                     this);
    gtk_window_present(GTK_WINDOW(m_burnDialog));
}

} // namespace sorvanite
