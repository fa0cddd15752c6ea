/*
 * Builds a scrolling settings form and keeps its controls in step with the presenter's state. The
 * build functions create the widgets, store raw pointers to the ones needed later and register a
 * binding for most controls, which pairs change handlers with a refresh function. A user's change
 * goes from the handler to the presenter, and a state change comes back through render, which
 * writes the draft into the controls with reporting held off. The sections must therefore be built
 * before the first render, since it follows those pointers unchecked. The widgets belong to their
 * GTK parents, except the native photo dialog, which the view owns and releases itself.
 */
#include "views/SettingsScreenView.h"

#include "shields/TrackerBlocker.h"
#include "views/FileChooserFolder.h"
#include "views/SheetStyleRules.h"
#include "views/VaultMessageDialog.h"
#include "views/WidgetDecoration.h"

#include <gdkmm/rectangle.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/image.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringlist.h>
#include <type_traits>
#include <webkit/GObjectPointer.h>

namespace sorvanite {
namespace {

using Presenter = SettingsScreenPresenter;

// The caption sizes, the monospaced list entries and the red validation note.
constexpr const char* settingsScreenRules = R"css(
.sorvanite-settings-page { padding: 12px; }
.sorvanite-settings-caption { font-size: 0.85em; }
.sorvanite-settings-caption2 { font-size: 0.75em; }
.sorvanite-settings-mono { font-family: monospace; }
.sorvanite-settings-group { padding: 8px 12px; }
)css";

// The label is managed, so the container it is put into takes ownership. The caller has to add it
// to one, and the reference is good only while the label lives there.
Gtk::Label& makeLabel(std::string_view text, std::initializer_list<const char*> classes)
{
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(text));
    label->set_xalign(0);
    label->set_wrap(true);
    // WORD_CHAR breaks inside a word when the word alone is wider than the line, so a long
    // unbroken text cannot force the form wider than the window.
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    for (const char* each : classes)
        label->add_css_class(each);
    return *label;
}

// The flag changes only the input purpose, which is a hint for input methods and on-screen
// keyboards. Nothing typed is rejected or rewritten here.
Gtk::Entry& makeEntry(std::string_view placeholder, bool url)
{
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    entry->set_placeholder_text(std::string(placeholder));
    entry->set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    if (url)
        entry->set_input_purpose(Gtk::InputPurpose::URL);
    return *entry;
}

// Typing in an entry reaches the presenter and can come back through render while the user is
// still typing. Setting an equal text again would disturb the cursor, so the entry is left alone
// unless the bytes differ.
void setTextIfDifferent(Gtk::Entry& entry, const std::string& text)
{
    if (entry.get_text().raw() != text)
        entry.set_text(text);
}

// The markup of the theme's colour dot: its accent colour, or the system cyan for a text that is
// no colour.
std::string swatchMarkup(AppTheme theme)
{
    std::string hex(primaryAccentHex(theme));
    // Accepts exactly a "#" and six hex digits. "#32ADE6" has 7 characters and the search from
    // index 1 finds no other character, so it passes; "#32ADEG" stops at the G and gets the
    // fallback. The check also keeps quotes and angle brackets out of the markup built below.
    bool valid = hex.size() == 7 && hex[0] == '#'
        && hex.find_first_not_of("0123456789ABCDEFabcdef", 1) == std::string::npos;
    return "<span foreground=\"" + (valid ? hex : std::string("#32ADE6")) + "\">●</span>";
}

// The rows of the theme picker's list: each theme's colour dot before its name, and a check mark
// on the chosen one.
Glib::RefPtr<Gtk::ListItemFactory> themeRowFactory(Gtk::DropDown& picker)
{
    // Setup builds an empty row and bind fills it for a position. GTK reuses rows for other
    // positions, so bind has to set everything that depends on the theme. The picker is captured
    // by reference and must live as long as the factory is in use.
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* dot = Gtk::make_managed<Gtk::Label>();
        dot->set_use_markup(true);
        // Bind finds the children by their order: dot, then name, then check mark. Adding or
        // moving a child here means changing the sibling steps there.
        row->append(*dot);
        auto* name = Gtk::make_managed<Gtk::Label>();
        name->set_xalign(0);
        name->set_hexpand(true);
        row->append(*name);
        row->append(themeIcon("object-select-symbolic"));
        item->set_child(*row);
    });
    factory->signal_bind().connect([&picker](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* dot = dynamic_cast<Gtk::Label*>(item->get_child()->get_first_child());
        auto* name = dynamic_cast<Gtk::Label*>(dot->get_next_sibling());
        auto position = item->get_position();
        // The row number is taken directly as the enum value, which relies on bindPicker filling
        // the list in the order of the cases and on their values counting up from 0.
        auto theme = static_cast<AppTheme>(position);
        dot->set_markup(swatchMarkup(theme));
        name->set_text(std::string(displayName(theme)));
        // Opacity hides the check mark but keeps its width, so the rows are laid out alike whether
        // chosen or not.
        name->get_next_sibling()->set_opacity(position == picker.get_selected() ? 1 : 0);
    });
    return factory;
}

// Appends `widget` to a section's list as a row of its own (an action row is one already).
void addToSection(GtkWidget* section, GtkWidget* widget)
{
    // The list box wraps a widget that is no row in a new GtkListBoxRow, which then is the
    // widget's parent. Such a wrapper is made non-activatable so that a click beside the control
    // does nothing. An action row gets no wrapper; its parent is the list box, so the test fails
    // and the row stays as it is.
    gtk_list_box_append(GTK_LIST_BOX(section), widget);
    if (GtkWidget* row = gtk_widget_get_parent(widget); row && GTK_IS_LIST_BOX_ROW(row) && row != widget)
        gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
}

// Shows or hides `widget` together with the list row that holds it.
void setShown(Gtk::Widget& widget, bool shown)
{
    // Hiding just the widget would leave an empty row in the boxed list. The row is found only
    // when it is the direct parent, so this suits widgets passed to addToSection, not the suffix
    // of an action row, whose row would stay visible.
    widget.set_visible(shown);
    if (GtkWidget* row = gtk_widget_get_parent(widget.gobj()); row && GTK_IS_LIST_BOX_ROW(row))
        gtk_widget_set_visible(row, shown);
}

// Linear search over name and pointer pairs. The first match wins, so a second control registered
// under the same name could not be reached; names within one list have to differ.
template<typename Entries>
auto findNamed(const Entries& entries, std::string_view name) -> std::remove_cvref_t<decltype(entries.front().second)>
{
    for (const auto& [key, widget] : entries)
        if (key == name)
            return widget;
    return nullptr;
}

} // namespace

// The title bar's callback copies m_close, which works because m_close is declared before m_bar
// and so is initialised first. Going through an idle callback lets the button's click handler
// finish before the sheet is ended.
SettingsScreenView::SettingsScreenView(std::shared_ptr<SettingsScreenPresenter> presenter, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_close(std::move(close))
    , m_presenter(std::move(presenter))
    , m_bar(Presenter::title, [close = m_close] { Glib::signal_idle().connect_once(close); })
{
    installSheetStyleRules(settingsScreenRules);
    append(m_bar);
    // Above the form, so that it stays in sight while the form scrolls.
    m_unsavedNote = &makeLabel("", {"sorvanite-settings-caption", "sorvanite-settings-group"});
    setForegroundColor(*m_unsavedNote, ShellColor::red);
    append(*m_unsavedNote);
    m_page.add_css_class("sorvanite-settings-page");
    m_scroller.set_child(m_page);
    // With no horizontal scrolling the content has to fit the width, which is why labels wrap and
    // list entries are shortened with an ellipsis.
    m_scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_scroller.set_vexpand(true);
    append(m_scroller);

    // The order of these calls is the order on the page and also fixes the indexes that
    // scrollToSection takes: appearance is 0, search 1, privacy 2, spyware 3, vault and burn 4,
    // assistant 5.
    buildAppearance();
    buildSearch();
    buildPrivacy();
    buildSpyware();
    buildVaultBurn();
    buildAssistant();

    // Observing starts after the builders because render uses the widgets they create. The direct
    // call below gives the controls their first values.
    m_observation = m_presenter->state.observe([this](const SettingsScreenState& state) { render(state); });
    render(m_presenter->state.get());
    // The presenter reads the store once per presentation, however often the view is mapped.
    signal_map().connect([this] { m_presenter->onAppear(); });
}

// The photo dialog is not a child of this widget, so it may still be open here. Its response
// handler holds a raw pointer to the view and is disconnected first; destroying the dialog then
// closes it, and the unref gives up the reference taken when it was created.
SettingsScreenView::~SettingsScreenView()
{
    if (m_photoPicker) {
        g_signal_handlers_disconnect_by_data(m_photoPicker, this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_photoPicker));
        g_object_unref(m_photoPicker);
    }
}

// --- Building blocks -------------------------------------------------------------------------

GtkWidget* SettingsScreenView::addSection(std::string_view header)
{
    // The header is a plain label of its own: a group's title would be read as markup, and the
    // headers hold "&".
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    auto& heading = makeLabel(header, {"heading"});
    box->append(heading);
    // A boxed list keeps every control in the order it was added (a preferences group would
    // put its rows before everything else).
    GtkWidget* group = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(group), GTK_SELECTION_NONE);
    gtk_widget_add_css_class(group, "boxed-list");
    gtk_box_append(box->gobj(), group);
    m_page.append(*box);
    // The outer box is remembered, not the list, so scrolling to a section brings its heading into
    // view as well. The caller gets the list, because that is where rows are appended.
    m_sections.push_back(GTK_WIDGET(box->gobj()));
    return group;
}

// Puts the control at the end of a titled action row and returns the row, so that the caller can
// also make a click on the row operate the control.
GtkWidget* SettingsScreenView::addRow(GtkWidget* section, std::string_view title, Gtk::Widget& suffix)
{
    GtkWidget* row = adw_action_row_new();
    // Markup is switched off before the title is set, so a label that holds "&" or "<" is shown as
    // written and is not parsed.
    adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
    adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), std::string(title).c_str());
    suffix.set_valign(Gtk::Align::CENTER);
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), GTK_WIDGET(suffix.gobj()));
    addToSection(section, row);
    return row;
}

Gtk::Label& SettingsScreenView::addCaption(GtkWidget* section, std::string_view text, const char* cssClass)
{
    auto& label = makeLabel(text, {cssClass, "sorvanite-settings-group"});
    setForegroundColor(label, ShellColor::secondary);
    addToSection(section, GTK_WIDGET(label.gobj()));
    return label;
}

// The lambdas copy the pointer to the settings member and the control's pointer, so they do not
// depend on the toggle description after this call. The connection is kept in the binding so that
// render can block it while it writes the switch.
void SettingsScreenView::bindToggle(GtkWidget* section, const Presenter::Toggle& toggle)
{
    auto* control = Gtk::make_managed<Gtk::Switch>();
    GtkWidget* row = addRow(section, toggle.label, *control);
    // A click anywhere on the row flips the switch, which then reports through the same handler as
    // a direct click.
    adw_action_row_set_activatable_widget(ADW_ACTION_ROW(row), GTK_WIDGET(control->gobj()));
    auto field = toggle.field;
    Binding binding;
    binding.handlers.push_back(control->property_active().signal_changed().connect(
        [this, control, field] { m_presenter->set(field, control->get_active()); }));
    binding.refresh = [control, field](const AppSettings& draft) { control->set_active(draft.*field); };
    m_bindings.push_back(std::move(binding));
    m_toggles.emplace_back(std::string(toggle.label), control);
}

// Row number and enum value are the same number in both directions: the handler casts the row to
// the enum and refresh casts the field to a row. This holds only while allCases lists the cases in
// the order of their values, starting at 0.
template<typename E>
void SettingsScreenView::bindPicker(GtkWidget* section, const Presenter::Picker<E>& picker)
{
    std::vector<Glib::ustring> labels;
    for (E each : allCases<E>())
        labels.emplace_back(std::string(displayName(each)));
    auto* control = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(labels));
    setNarrowableRows(*control);
    addRow(section, picker.label, *control);
    auto field = picker.field;
    Binding binding;
    binding.handlers.push_back(control->property_selected().signal_changed().connect([this, control, field] {
        auto row = control->get_selected();
        // With nothing selected GTK reports GTK_INVALID_LIST_POSITION, the largest unsigned value.
        // It fails this test, so an empty selection never becomes an enum value.
        if (row < caseCount<E>())
            m_presenter->set(field, static_cast<E>(row));
    }));
    binding.refresh = [control, field](const AppSettings& draft) {
        control->set_selected(static_cast<guint>(draft.*field));
    };
    m_bindings.push_back(std::move(binding));
    m_pickers.emplace_back(std::string(picker.label), control);
}

// For settings whose values are not row numbers: the table translates both ways, so choosing row 1
// stores options[1].value. The lambdas keep a reference to the array, which must outlive the view;
// the callers pass static members of the presenter.
template<typename T, std::size_t N>
void SettingsScreenView::bindOptions(GtkWidget* section, std::string_view label,
                                     const std::array<Presenter::Option<T>, N>& options, T AppSettings::*field)
{
    std::vector<Glib::ustring> labels;
    for (const auto& option : options)
        labels.emplace_back(std::string(option.label));
    auto* control = Gtk::make_managed<Gtk::DropDown>(Gtk::StringList::create(labels));
    setNarrowableRows(*control);
    addRow(section, label, *control);
    Binding binding;
    binding.handlers.push_back(control->property_selected().signal_changed().connect([this, control, field, &options] {
        auto row = control->get_selected();
        // With three options the rows 0 to 2 are reported. An empty selection is far above N and
        // is dropped, so the stored value stays.
        if (row < N)
            m_presenter->set(field, options[row].value);
    }));
    // A value that is none of the options leaves the picker without a selected row.
    binding.refresh = [control, field, &options](const AppSettings& draft) {
        auto row = Presenter::selectedRow(options, draft.*field);
        control->set_selected(row ? static_cast<guint>(*row) : GTK_INVALID_LIST_POSITION);
    };
    m_bindings.push_back(std::move(binding));
    m_pickers.emplace_back(std::string(label), control);
}

void SettingsScreenView::bindText(GtkWidget* section, const Presenter::TextField& textField)
{
    // User agent and model ID are free text; the other text fields get the URL input purpose.
    auto& entry = makeEntry(textField.placeholder, textField.field != &AppSettings::customUserAgentString
                                                       && textField.field != &AppSettings::geminiCustomModelID);
    entry.add_css_class("sorvanite-settings-group");
    addToSection(section, GTK_WIDGET(entry.gobj()));
    auto field = textField.field;
    // A predicate over the draft that decides whether the field is visible. It runs on each
    // refresh, so a change of another setting can make the field appear or vanish together with
    // its row.
    auto shown = textField.shown;
    auto* control = &entry;
    Binding binding;
    binding.handlers.push_back(
        entry.signal_changed().connect([this, control, field] { m_presenter->set(field, std::string(control->get_text())); }));
    binding.refresh = [control, field, shown](const AppSettings& draft) {
        setShown(*control, shown(draft));
        setTextIfDifferent(*control, draft.*field);
    };
    m_bindings.push_back(std::move(binding));
    m_fields.emplace_back(std::string(textField.placeholder), control);
}

// Creates an input line with an Add button above an empty box. The two reference parameters hand
// the entry and the box back to the caller's members, which render later fills. Enter and the
// button run the same add function.
void SettingsScreenView::addListGroup(GtkWidget* section, std::string_view placeholder,
                                      std::function<void(std::string)> edit, std::function<void()> add,
                                      Gtk::Entry*& input, Gtk::Box*& rows)
{
    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    group->add_css_class("sorvanite-settings-group");
    auto* inputRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    input = &makeEntry(placeholder, true);
    input->set_hexpand(true);
    input->set_valign(Gtk::Align::CENTER);
    auto* field = input;
    // This connection is not stored, so render cannot block it. The m_rendering flag does that
    // job: text written by render is not reported back as an edit.
    field->signal_changed().connect([this, field, edit] {
        if (!m_rendering)
            edit(field->get_text());
    });
    field->signal_activate().connect(add);
    inputRow->append(*field);
    auto* addButton = Gtk::make_managed<Gtk::Button>(std::string(Presenter::addTitle));
    addButton->set_valign(Gtk::Align::CENTER);
    addButton->signal_clicked().connect(add);
    inputRow->append(*addButton);
    group->append(*inputRow);
    m_fields.emplace_back(std::string(placeholder), field);
    // Both list groups use the same title on their button, so the placeholder is put in front to
    // give each button a name of its own for lookup.
    m_buttons.emplace_back(std::string(placeholder) + " " + std::string(Presenter::addTitle), addButton);
    rows = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    group->append(*rows);
    addToSection(section, GTK_WIDGET(group->gobj()));
}

// --- Sections --------------------------------------------------------------------------------

void SettingsScreenView::buildAppearance()
{
    GtkWidget* section = addSection(Presenter::appearanceHeader);
    bindPicker(section, Presenter::themePicker);
    // The list factory affects only the open list; the closed picker still shows plain text, hence
    // the separate dot in the row. The last entry of m_pickers is the theme picker only until the
    // next bind call, so this has to follow directly.
    m_pickers.back().second->set_list_factory(themeRowFactory(*m_pickers.back().second));
    // The colour dot of the chosen theme, before its picker.
    m_themeSwatch = &makeLabel("", {});
    m_themeSwatch->set_use_markup(true);
    // The picker sits in a box inside the action row, not directly under it, so the row is found
    // by type among the ancestors.
    if (auto* themeRow = gtk_widget_get_ancestor(GTK_WIDGET(m_pickers.back().second->gobj()), ADW_TYPE_ACTION_ROW))
        adw_action_row_add_prefix(ADW_ACTION_ROW(themeRow), GTK_WIDGET(m_themeSwatch->gobj()));
    bindPicker(section, Presenter::backgroundStylePicker);

    auto* choose = Gtk::make_managed<Gtk::Button>();
    auto* chooseContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* photoIcon = Gtk::make_managed<Gtk::Image>();
    photoIcon->set_from_icon_name("image-x-generic-symbolic");
    chooseContent->append(*photoIcon);
    chooseContent->append(*Gtk::make_managed<Gtk::Label>(std::string(Presenter::choosePhotoTitle)));
    choose->set_child(*chooseContent);
    choose->signal_clicked().connect([this] { openPhotoPicker(); });
    addToSection(section, GTK_WIDGET(choose->gobj()));
    m_buttons.emplace_back(std::string(Presenter::choosePhotoTitle), choose);

    m_clearWallpaper = Gtk::make_managed<Gtk::Button>(std::string(Presenter::clearWallpaperTitle));
    m_clearWallpaper->add_css_class("destructive-action");
    m_clearWallpaper->signal_clicked().connect([this] { m_presenter->clearWallpaper(); });
    addToSection(section, GTK_WIDGET(m_clearWallpaper->gobj()));
    m_buttons.emplace_back(std::string(Presenter::clearWallpaperTitle), m_clearWallpaper);
    m_wallpaperNote = &makeLabel("", {"sorvanite-settings-caption2", "sorvanite-settings-group"});
    setForegroundColor(*m_wallpaperNote, ShellColor::red);
    addToSection(section, GTK_WIDGET(m_wallpaperNote->gobj()));

    // The two sliders, each under its caption.
    auto addSlider = [&](Gtk::Label*& caption, Gtk::Scale*& slider, double lower, double upper, double step,
                         std::function<void(double)> moved) {
        auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        group->add_css_class("sorvanite-settings-group");
        caption = &makeLabel("", {"sorvanite-settings-caption"});
        group->append(*caption);
        // The arguments are value, lower, upper, step, page step and page size. GTK limits the
        // value to upper minus page size, so the 0 at the end is what lets the blur slider reach
        // its full 30.
        slider = Gtk::make_managed<Gtk::Scale>(Gtk::Adjustment::create(lower, lower, upper, step, step, 0));
        slider->set_draw_value(false);
        // Dragged values keep the precision of the step (GTK rounds them to the scale's digits).
        slider->set_digits(step < 1 ? 2 : 0);
        slider->set_hexpand(true);
        group->append(*slider);
        addToSection(section, GTK_WIDGET(group->gobj()));
        auto* control = slider;
        Binding binding;
        binding.handlers.push_back(control->signal_value_changed().connect([control, moved] { moved(control->get_value()); }));
        m_bindings.push_back(std::move(binding));
    };
    addSlider(m_blurCaption, m_blurSlider, 0, 30, 1, [this](double value) { m_presenter->setBackgroundBlur(value); });
    // The caption is written only here, from the draft. While the slider is dragged it follows by
    // way of the presenter and the next render.
    m_bindings.back().refresh = [this](const AppSettings& draft) {
        m_blurCaption->set_text(Presenter::blurCaption(draft.backgroundBlurPx));
        m_blurSlider->set_value(static_cast<double>(draft.backgroundBlurPx));
    };
    addSlider(m_dimCaption, m_dimSlider, Presenter::dimMinimum, Presenter::dimMaximum, Presenter::dimStep,
              [this](double value) { m_presenter->setBackgroundDimming(value); });
    m_bindings.back().refresh = [this](const AppSettings& draft) {
        m_dimCaption->set_text(Presenter::dimmingCaption(draft.backgroundDimOpacity));
        m_dimSlider->set_value(draft.backgroundDimOpacity);
    };

    for (const auto& toggle : Presenter::appearanceToggles)
        bindToggle(section, toggle);
    bindOptions(section, Presenter::zoomPickerLabel, Presenter::zoomOptions, &AppSettings::defaultPageZoom);
    bindPicker(section, Presenter::homepagePicker);
    bindText(section, Presenter::homepageField);
}

void SettingsScreenView::buildSearch()
{
    GtkWidget* section = addSection(Presenter::searchHeader);
    bindPicker(section, Presenter::searchProviderPicker);
    // The order of the calls is the order of the rows. This field keeps its place when its
    // predicate hides it, so it reappears between the same neighbours.
    bindText(section, Presenter::searxngField);
    for (const auto& toggle : Presenter::searchToggles)
        bindToggle(section, toggle);
    addCaption(section, Presenter::searchBangsText, "sorvanite-settings-caption2");
}

void SettingsScreenView::buildPrivacy()
{
    GtkWidget* section = addSection(Presenter::privacyHeader);
    for (const auto& toggle : Presenter::privacyToggles)
        bindToggle(section, toggle);
    addCaption(section, TrackerBlocker::torLimitationsNotice, "sorvanite-settings-caption2");

    // The endpoint reaches the store when its editing ends: Enter or the focus leaving.
    auto endEditing = [this] {
        if (!m_rendering)
            m_presenter->endTorEditing();
    };
    auto addEndpointField = [&](Gtk::Entry*& entry, std::string_view label, std::string_view placeholder, int width,
                                std::function<void(std::string)> edit) {
        entry = &makeEntry(placeholder, false);
        entry->set_alignment(1.0);
        entry->set_size_request(width, -1);
        auto* field = entry;
        // The endpoint texts come from torHostText and torPortText in the state, not from the
        // draft. They therefore have a handler list of their own instead of bindings, and render
        // blocks that list separately.
        m_torHandlers.push_back(field->signal_changed().connect([field, edit] { edit(field->get_text()); }));
        field->signal_activate().connect(endEditing);
        // The keyboard focus is held by a child inside the entry. The controller also covers
        // children, so leave is raised when the focus moves out of the entry as a whole.
        auto focus = Gtk::EventControllerFocus::create();
        focus->signal_leave().connect(endEditing);
        field->add_controller(focus);
        addRow(section, label, *field);
        m_fields.emplace_back(std::string(label), field);
    };
    addEndpointField(m_torHost, Presenter::torHostLabel, Presenter::torHostPlaceholder, 150,
                     [this](std::string text) { m_presenter->editTorHost(std::move(text)); });
    addEndpointField(m_torPort, Presenter::torPortLabel, Presenter::torPortPlaceholder, 90,
                     [this](std::string text) { m_presenter->editTorPort(std::move(text)); });
    // Only a hint to the input method: letters can still be typed or pasted, and editTorPort
    // receives the text unchecked.
    m_torPort->set_input_purpose(Gtk::InputPurpose::DIGITS);

    auto* test = Gtk::make_managed<Gtk::Button>();
    auto* testContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* testLabel = Gtk::make_managed<Gtk::Label>(std::string(Presenter::testTorTitle));
    testLabel->set_hexpand(true);
    testLabel->set_xalign(0);
    testContent->append(*testLabel);
    // Spinner and status text share the end of the button; render shows one of them at a time.
    m_torSpinner = Gtk::make_managed<Gtk::Spinner>();
    testContent->append(*m_torSpinner);
    m_torStatus = &makeLabel("", {"sorvanite-settings-caption"});
    testContent->append(*m_torStatus);
    test->set_child(*testContent);
    test->signal_clicked().connect([this] { m_presenter->testTor(); });
    addToSection(section, GTK_WIDGET(test->gobj()));
    m_buttons.emplace_back(std::string(Presenter::testTorTitle), test);

    bindPicker(section, Presenter::userAgentPicker);
    bindText(section, Presenter::userAgentField);

    addListGroup(
        section, Presenter::trackerDomainPlaceholder,
        [this](std::string text) { m_presenter->editNewTrackerDomain(std::move(text)); },
        [this] { m_presenter->addTrackerDomain(); }, m_trackerInput, m_trackerRows);
    // Has to come after addListGroup, which sets m_trackerRows. The note is placed through that
    // box and its parent.
    m_validationNote = &makeLabel("", {"sorvanite-settings-caption2"});
    setForegroundColor(*m_validationNote, ShellColor::red);
    // The note sits between the input row and the list.
    m_validationNote->insert_before(*m_trackerRows->get_parent(), *m_trackerRows);
}

void SettingsScreenView::buildSpyware()
{
    GtkWidget* section = addSection(Presenter::spywareHeader);
    for (const auto& toggle : Presenter::spywareToggles)
        bindToggle(section, toggle);
    addListGroup(
        section, Presenter::stixFeedPlaceholder,
        [this](std::string text) { m_presenter->editNewSTIXFeedURL(std::move(text)); },
        [this] { m_presenter->addSTIXFeedURL(); }, m_feedInput, m_feedRows);
    auto* open = Gtk::make_managed<Gtk::Button>(std::string(Presenter::openVerifierTitle));
    open->signal_clicked().connect([this] { m_presenter->openSpywareVerifier(); });
    addToSection(section, GTK_WIDGET(open->gobj()));
    m_buttons.emplace_back(std::string(Presenter::openVerifierTitle), open);
}

void SettingsScreenView::buildVaultBurn()
{
    GtkWidget* section = addSection(Presenter::vaultBurnHeader);
    // The vault gate goes off only through the owner check, so it has a handler of its own.
    m_vaultGate = Gtk::make_managed<Gtk::Switch>();
    // The switch only asks for a change. What it shows in the end is decided by render from the
    // draft, so a refused change is undone by the next render.
    GtkWidget* gateRow = addRow(section, Presenter::vaultGateLabel, *m_vaultGate);
    adw_action_row_set_activatable_widget(ADW_ACTION_ROW(gateRow), GTK_WIDGET(m_vaultGate->gobj()));
    m_vaultGateHandler = m_vaultGate->property_active().signal_changed().connect(
        [this] { m_presenter->setRequireOwnerCheckForVault(m_vaultGate->get_active()); });
    m_toggles.emplace_back(std::string(Presenter::vaultGateLabel), m_vaultGate);
    m_vaultGateNote = &makeLabel("", {"sorvanite-settings-caption2", "sorvanite-settings-group"});
    setForegroundColor(*m_vaultGateNote, ShellColor::red);
    addToSection(section, GTK_WIDGET(m_vaultGateNote->gobj()));

    bindOptions(section, Presenter::autoBurnPickerLabel, Presenter::autoBurnOptions, &AppSettings::autoBurnIdleMinutes);
    for (const auto& toggle : Presenter::burnToggles)
        bindToggle(section, toggle);
    auto* reset = Gtk::make_managed<Gtk::Button>(std::string(Presenter::resetTitle));
    reset->add_css_class("destructive-action");
    // No control is changed here; the defaults reach the form through the state and render.
    reset->signal_clicked().connect([this] { m_presenter->resetToDefaults(); });
    addToSection(section, GTK_WIDGET(reset->gobj()));
    m_buttons.emplace_back(std::string(Presenter::resetTitle), reset);
}

void SettingsScreenView::buildAssistant()
{
    GtkWidget* section = addSection(Presenter::assistantHeader);
    bindPicker(section, Presenter::providerPicker);
    bindPicker(section, Presenter::keySlotPicker);
    bindPicker(section, Presenter::geminiModelPicker);
    // Both text rows of this section come and go with the draft, through the predicates that
    // bindText stored.
    bindText(section, Presenter::geminiModelField);
    bindText(section, Presenter::endpointField);
    bindPicker(section, Presenter::keyStoragePicker);
    addCaption(section, Presenter::telemetryText, "sorvanite-settings-caption2");
}

// --- Rendering -------------------------------------------------------------------------------

void SettingsScreenView::render(const SettingsScreenState& state)
{
    // Two guards work together in this method. Stored connections are blocked around the writes,
    // and this flag covers the handlers that have no stored connection, namely the two list inputs
    // and the end of Tor editing.
    m_rendering = true;
    const AppSettings& draft = state.draft;
    m_unsavedNote->set_text(state.unsavedNote.value_or(""));
    m_unsavedNote->set_visible(state.unsavedNote.has_value());
    // Every bound control takes the copy's value without reporting it back.
    for (auto& binding : m_bindings) {
        // Without the block, setting a control would raise its change signal and send the value
        // just read from the draft back to the presenter as if the user had chosen it.
        for (auto& handler : binding.handlers)
            handler.block();
        if (binding.refresh)
            binding.refresh(draft);
        for (auto& handler : binding.handlers)
            handler.unblock();
    }
    m_vaultGateHandler.block();
    m_vaultGate->set_active(draft.requireTouchIDForVault);
    // The switch is locked while an owner check runs, so it cannot be flipped again before the
    // answer is there.
    m_vaultGate->set_sensitive(!state.isCheckingOwner);
    m_vaultGateHandler.unblock();
    m_vaultGateNote->set_text(state.vaultGateNote.value_or(""));
    setShown(*m_vaultGateNote, state.vaultGateNote.has_value());

    m_themeSwatch->set_markup(swatchMarkup(draft.theme));
    setShown(*m_clearWallpaper, draft.customWallpaperPath.has_value());
    m_wallpaperNote->set_text(state.wallpaperNote.value_or(""));
    setShown(*m_wallpaperNote, state.wallpaperNote.has_value());

    // The handlers of both endpoint fields are blocked together, since either write would
    // otherwise count as typing.
    for (auto& handler : m_torHandlers)
        handler.block();
    setTextIfDifferent(*m_torHost, state.torHostText);
    setTextIfDifferent(*m_torPort, state.torPortText);
    for (auto& handler : m_torHandlers)
        handler.unblock();
    m_torSpinner->set_visible(state.isTestingTor);
    m_torSpinner->set_spinning(state.isTestingTor);
    m_torStatus->set_visible(!state.isTestingTor);
    m_torStatus->set_text(state.torTestStatus);
    // The colour is derived from the status text itself, so a change to the wording of that text
    // has to keep isReachableStatus in agreement.
    setForegroundColor(*m_torStatus,
                       Presenter::isReachableStatus(state.torTestStatus) ? ShellColor::green : ShellColor::secondary);

    setTextIfDifferent(*m_trackerInput, state.newTrackerDomain);
    m_validationNote->set_text(state.validationNote.value_or(""));
    m_validationNote->set_visible(state.validationNote.has_value());
    renderList(*m_trackerRows, draft.customBlockedTrackerDomains, m_shownTrackerDomains, "sorvanite-settings-caption",
               [this](const std::string& domain) { m_presenter->removeTrackerDomain(domain); });
    setTextIfDifferent(*m_feedInput, state.newSTIXFeedURL);
    renderList(*m_feedRows, draft.customSTIXFeedURLs, m_shownFeeds, "sorvanite-settings-caption2",
               [this](const std::string& address) { m_presenter->removeSTIXFeedURL(address); });
    m_rendering = false;
}

// Rebuilds the rows from scratch, but only when the entries differ from the copy of what was last
// shown. Render also runs for unrelated changes, such as a key typed in some field, and a rebuild
// each time would throw away the focus within the list. At the start both lists may be empty, and
// the empty box is already right.
void SettingsScreenView::renderList(Gtk::Box& rows, const std::vector<std::string>& entries,
                                    std::vector<std::string>& shown, const char* cssClass,
                                    std::function<void(const std::string&)> remove)
{
    if (entries == shown)
        return;
    shown = entries;
    // The rows are managed, so taking one out of the box also frees it. The first child is fetched
    // anew each time because the previous one is gone.
    while (auto* child = rows.get_first_child())
        rows.remove(*child);
    for (const auto& entry : entries) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        auto* text = Gtk::make_managed<Gtk::Label>(entry);
        text->add_css_class(cssClass);
        text->add_css_class("sorvanite-settings-mono");
        text->set_xalign(0);
        text->set_hexpand(true);
        text->set_ellipsize(Pango::EllipsizeMode::END);
        row->append(*text);
        auto* trash = Gtk::make_managed<Gtk::Button>();
        trash->set_icon_name("user-trash-symbolic");
        trash->add_css_class("destructive-action");
        // The button shows only an icon, so it needs a spoken name; including the entry tells the
        // buttons of several rows apart.
        setAccessibleLabel(*trash, "Remove " + entry);
        // The entry is captured by value because the button outlives this loop and the list passed
        // in may be replaced before the click.
        trash->signal_clicked().connect([remove, entry] { remove(entry); });
        row->append(*trash);
        rows.append(*row);
    }
}

// --- Queries for tests and the router --------------------------------------------------------

Gtk::Switch* SettingsScreenView::toggle(std::string_view label) const
{
    return findNamed(m_toggles, label);
}

Gtk::DropDown* SettingsScreenView::picker(std::string_view label) const
{
    return findNamed(m_pickers, label);
}

Gtk::Entry* SettingsScreenView::textField(std::string_view placeholder) const
{
    // The Tor host and port are registered under their row labels; the other entries are found by
    // their placeholder.
    return findNamed(m_fields, placeholder);
}

Gtk::Button* SettingsScreenView::button(std::string_view title) const
{
    return findNamed(m_buttons, title);
}

// Walks from the widget up through its parents. One hidden link gives false, and so does running
// out of parents, which means the widget is not inside this view. Nothing above the view is looked
// at, so a hidden window does not change the answer.
bool SettingsScreenView::isShown(const Gtk::Widget& widget) const
{
    for (const GtkWidget* each = widget.gobj(); each; each = gtk_widget_get_parent(const_cast<GtkWidget*>(each))) {
        if (!gtk_widget_get_visible(const_cast<GtkWidget*>(each)))
            return false;
        if (each == GTK_WIDGET(gobj()))
            return true;
    }
    return false;
}

void SettingsScreenView::scrollToSection(std::size_t index)
{
    // With six sections the index 6 and above is ignored.
    if (index >= m_sections.size())
        return;
    graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
    graphene_point_t point;
    // Converts the section's top left corner into the page's coordinates, which match the scroll
    // offset. The adjustment limits the value: on a page 2000 high with 600 visible, a section at
    // 1700 scrolls only to 1400 and does not reach the top.
    if (gtk_widget_compute_point(m_sections[index], GTK_WIDGET(m_page.gobj()), &origin, &point))
        m_scroller.get_vadjustment()->set_value(point.y);
}

// --- Photo picker ----------------------------------------------------------------------------

void SettingsScreenView::openPhotoPicker()
{
    // A non-null pointer means a dialog is open, so a second click does not open another. The
    // response handler and the destructor are the places that end this state.
    if (m_photoPicker)
        return;
    m_photoPicker = gtk_file_chooser_native_new(std::string(Presenter::choosePhotoTitle).c_str(),
                                                VaultMessageDialog::windowOf(*this), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(m_photoPicker), TRUE);
    GtkFileFilter* images = gtk_file_filter_new();
    gtk_file_filter_set_name(images, "Images");
    gtk_file_filter_add_mime_type(images, "image/*");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(m_photoPicker), images);
    // The chooser holds its own reference to the filter, so the one from its creation is given up
    // here.
    g_object_unref(images);
    g_signal_connect(m_photoPicker, "response", G_CALLBACK(onPhotoPicked), this);
    openInUserFolder(GTK_FILE_CHOOSER(m_photoPicker));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(m_photoPicker));
}

// Runs for any way the dialog ends. The pointer in data is the view and is valid here because the
// destructor disconnects this handler.
void SettingsScreenView::onPhotoPicked(GtkNativeDialog* dialog, int answer, gpointer data)
{
    auto* self = static_cast<SettingsScreenView*>(data);
    std::optional<std::filesystem::path> picked;
    if (answer == GTK_RESPONSE_ACCEPT) {
        GObjectPointer<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
        // A file without a local path, such as one on some remote locations, gives null here and
        // is passed on like a cancelled choice. GLib allocates the path, so it is freed with
        // g_free.
        std::unique_ptr<char, decltype(&g_free)> path(file ? g_file_get_path(file.get()) : nullptr, g_free);
        if (path)
            picked = std::filesystem::path(path.get());
    }
    // The dialog is released and the pointer cleared before the presenter is called, so whatever
    // the call sets off finds no open dialog and a new one can be opened. The dialog must not be
    // used after this.
    g_signal_handlers_disconnect_by_data(self->m_photoPicker, self);
    g_object_unref(self->m_photoPicker);
    self->m_photoPicker = nullptr;
    // Called after a cancel too, with an empty optional, so the presenter has to handle the case
    // without a file.
    self->m_presenter->pickedWallpaper(std::move(picked));
}

} // namespace sorvanite
