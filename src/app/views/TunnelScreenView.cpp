/*
 * Builds the sheet's widgets once and then redraws them from the presenter's state. A widget's
 * signal calls a presenter method, and the resulting state comes back through the observation to
 * render, which writes it into the widgets. While render writes, m_rendering is set, so that the
 * mode picker and the kill switch do not report those writes as choices of the user. build has to
 * run before the first render, because it creates the result and error groups that render shows or
 * hides. The file pickers answer later through static callbacks, which hand an accepted path to
 * the presenter.
 */
#include "views/TunnelScreenView.h"

#include "views/FileChooserFilters.h"
#include "views/FileChooserFolder.h"

#include "views/SheetStyleRules.h"
#include "views/SymbolIcons.h"
#include "views/VaultClipboard.h"
#include "views/WidgetDecoration.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/window.h>

namespace sorvanite {
namespace {

using P = TunnelScreenPresenter;

// Text colours are not set here: each label gets its own through setForegroundColor.
constexpr const char* tunnelScreenRules = R"css(
.sorvanite-tunnel-page { padding: 12px; }
.sorvanite-tunnel-title { font-weight: bold; font-size: 0.9em; }
.sorvanite-tunnel-mono { font-family: monospace; font-size: 0.7em; }
.sorvanite-tunnel-note { font-size: 0.8em; }
.sorvanite-tunnel-small-note { font-size: 0.7em; }
.sorvanite-tunnel-line { font-size: 0.8em; }
.sorvanite-tunnel-qr { background-color: white; border-radius: 10px; padding: 8px; }
.sorvanite-tunnel-caption { font-size: 0.7em; }
)css";

// A fixed label text with its words between grave accents in a monospaced font.
std::string inlineMarkup(std::string_view text)
{
    // The text is cut at each accent, and the pieces alternate between plain and code: "run `wg`
    // now" gives "run <tt>wg</tt> now".
    std::string markup;
    bool code = false;
    std::size_t start = 0;
    // The index goes one past the end on purpose: that last round writes the piece after the final
    // accent. The size is tested before text[i] is read.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '`')
            continue;
        // Each piece is escaped by itself, so that an ampersand or an angle bracket in the text
        // stays text while the tags added here stay markup.
        markup += Glib::Markup::escape_text(std::string(text.substr(start, i - start))).raw();
        if (i < text.size()) {
            markup += code ? "</tt>" : "<tt>";
            code = !code;
        }
        start = i + 1;
    }
    // An odd number of accents leaves a tag open, and Pango rejects markup that is not balanced.
    if (code)
        markup += "</tt>";
    return markup;
}

// The label is managed: the container it is appended to owns it, so the reference is good only as
// long as that container keeps the label.
Gtk::Label& makeLabel(std::string_view text, const char* cssClass, ShellColor color)
{
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(text));
    label->add_css_class(cssClass);
    label->set_xalign(0);
    label->set_wrap(true);
    // A word longer than the line, such as a key or an address, is broken inside rather than
    // widening the page.
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    setForegroundColor(*label, color);
    return *label;
}

// The counterpart of makeLabel for labels that are members, whose text render replaces. These can
// also be selected, so that the user can copy a status or an error.
void styleLine(Gtk::Label& label, const char* cssClass, ShellColor color)
{
    label.add_css_class(cssClass);
    label.set_xalign(0);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    label.set_selectable(true);
    setForegroundColor(label, color);
}

// The page owns the new group. The returned pointer is borrowed and must not be released by the
// caller.
GtkWidget* addGroup(Gtk::Box& page, std::string_view title)
{
    GtkWidget* group = adw_preferences_group_new();
    setGroupTitle(group, title);
    gtk_box_append(page.gobj(), group);
    return group;
}

void addToGroup(GtkWidget* group, Gtk::Widget& widget)
{
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), widget.gobj());
}

// With `spread`, an expanding empty box goes before every child but the first: two buttons end up
// at opposite edges, and three would share the free width as two equal gaps.
Gtk::Box& row(std::initializer_list<Gtk::Widget*> children, bool spread)
{
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    bool first = true;
    for (auto* child : children) {
        if (spread && !first) {
            auto* space = Gtk::make_managed<Gtk::Box>();
            space->set_hexpand(true);
            box->append(*space);
        }
        // A button's long title wraps, so that the row fits a phone's width.
        if (auto* button = dynamic_cast<Gtk::Button*>(child))
            wrappingButton(*button);
        box->append(*child);
        first = false;
    }
    return *box;
}

// The opposite class is removed first because render calls this again and again on the same
// button, and both classes would otherwise pile up when the state flips.
void setProminent(Gtk::Button& button, bool destructive)
{
    button.remove_css_class(destructive ? "suggested-action" : "destructive-action");
    button.add_css_class(destructive ? "destructive-action" : "suggested-action");
}

} // namespace

// The presenter's dismissal is put off to an idle callback, since closing at once could destroy
// this view while its "Done" handler is still running. `close` is copied into that callback, so it
// does not depend on the view's own m_close.
TunnelScreenView::TunnelScreenView(std::shared_ptr<BrowserViewModel> browser, std::function<void()> close)
    : TunnelScreenView(TunnelScreenPresenter::create(std::move(browser), std::make_shared<VaultClipboard>(),
                                                     [close] { Glib::signal_idle().connect_once(close); }),
                       close)
{
}

TunnelScreenView::TunnelScreenView(std::shared_ptr<TunnelScreenPresenter> presenter, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_presenter(std::move(presenter))
    , m_close(std::move(close))
    , m_bar(P::title, [this] { m_presenter->done(); })
{
    installSheetStyleRules(tunnelScreenRules);
    build();
    // Once per presentation: the presenter ignores the view being mapped again.
    signal_map().connect([this] { m_presenter->appear(); });
    // Drawn once by hand, so that the widgets show the current state without waiting for a change.
    render(m_presenter->state.get());
    // m_observation is the last member declared and so the first destroyed, before the widgets
    // that render writes to.
    m_observation = m_presenter->state.observe([this](const TunnelScreenState& state) { render(state); });
}

TunnelScreenView::~TunnelScreenView()
{
    // Pickers still open go without answering into the presenter.
    for (auto* picker : {m_filePicker.get(), m_savePicker.get()})
        if (picker) {
            // The response handlers carry a bare `this`, so they are cut before the dialog is
            // destroyed. The members still hold their references during this loop.
            g_signal_handlers_disconnect_by_data(picker, this);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(picker));
        }
}

void TunnelScreenView::build()
{
    append(m_bar);
    m_page.add_css_class("sorvanite-tunnel-page");
    m_scroller.set_child(m_page);
    // Without horizontal scrolling the form takes the width of the view, which is what makes the
    // long labels wrap.
    m_scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_scroller.set_vexpand(true);
    append(m_scroller);

    // Live status.
    GtkWidget* status = addGroup(m_page, P::statusHeader);
    auto* statusBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    m_statusIcon.set_pixel_size(28);
    m_statusIcon.set_valign(Gtk::Align::CENTER);
    card->append(m_statusIcon);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
    styleLine(m_statusTitle, "sorvanite-tunnel-title", ShellColor::primary);
    styleLine(m_detail, "sorvanite-tunnel-mono", ShellColor::secondary);
    texts->append(m_statusTitle);
    texts->append(m_detail);
    texts->set_hexpand(true);
    card->append(*texts);
    statusBox->append(*card);
    styleLine(m_telemetry, "sorvanite-tunnel-mono", ShellColor::cyan);
    statusBox->append(m_telemetry);
    styleLine(m_pinned, "sorvanite-tunnel-mono", ShellColor::accent);
    statusBox->append(m_pinned);
    // The same action as m_builtInSection further down; render gives each button its own title
    // from the state.
    m_builtInToggle.signal_clicked().connect([this] { m_presenter->toggleLocalTestRelay(); });
    m_verify.signal_clicked().connect([this] { m_presenter->verifyLiveHTTPS(); });
    statusBox->append(row({&m_builtInToggle, &m_verify}, false));
    m_refresh.set_label(std::string(P::refreshTitle));
    m_refresh.signal_clicked().connect([this] { m_presenter->refreshInterfaces(); });
    statusBox->append(m_refresh);
    addToGroup(status, *statusBox);

    // Mode and kill switch.
    GtkWidget* mode = addGroup(m_page, P::modeHeader);
    auto* modeBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    // The order of this list is a contract: the row number is cast to QuantumVPNMode here and the
    // mode back to a row number in render. A new mode needs its place in both the enum and this
    // list, and a higher bound in the handler below.
    std::vector<Glib::ustring> modeNames;
    for (auto each : {QuantumVPNMode::off, QuantumVPNMode::wireGuardRosenpass, QuantumVPNMode::quantumBrowserTunnel,
                      QuantumVPNMode::dualHybrid})
        modeNames.emplace_back(std::string(displayName(each)));
    // The model is set before the handler is connected, because filling it selects a row, which is
    // no choice of the user.
    m_modePicker.set_model(Gtk::StringList::create(modeNames));
    setNarrowableRows(m_modePicker);
    m_modePicker.property_selected().signal_changed().connect([this] {
        // With nothing selected GTK reports the largest unsigned number, which the bound of 3
        // keeps away from the cast.
        auto index = m_modePicker.get_selected();
        if (!m_rendering && index <= 3)
            m_presenter->selectMode(static_cast<QuantumVPNMode>(index));
    });
    // The long choices need the row's width: the picker goes under its label.
    modeBox->append(makeLabel(P::modePickerTitle, "sorvanite-tunnel-line", ShellColor::primary));
    m_modePicker.set_hexpand(true);
    modeBox->append(m_modePicker);
    auto& switchLabel = makeLabel(P::killSwitchTitle, "sorvanite-tunnel-line", ShellColor::primary);
    switchLabel.set_hexpand(true);
    m_killSwitch.set_valign(Gtk::Align::CENTER);
    // This property changes on a click and on set_active alike, hence the test of m_rendering.
    m_killSwitch.property_active().signal_changed().connect([this] {
        if (!m_rendering)
            m_presenter->setKillSwitchEnabled(m_killSwitch.get_active());
    });
    modeBox->append(row({&switchLabel, &m_killSwitch}, false));
    modeBox->append(makeLabel(P::killSwitchNote, "sorvanite-tunnel-note", ShellColor::secondary));
    addToGroup(mode, *modeBox);

    // In-browser tunnel.
    GtkWidget* tunnel = addGroup(m_page, P::tunnelHeader);
    auto* tunnelBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    tunnelBox->append(makeLabel(P::tunnelNote, "sorvanite-tunnel-note", ShellColor::secondary));
    m_profileEditor.onEdited([this](const std::string& text) { m_presenter->setProfileJSON(text); });
    tunnelBox->append(m_profileEditor);
    m_importProfile.set_label(std::string(P::importProfileTitle));
    m_importProfile.signal_clicked().connect([this] { openFilePicker(true); });
    // The action is chosen from the state at the time of the click, the same field that render
    // uses for the button's colour.
    m_connect.signal_clicked().connect([this] {
        if (m_presenter->state.get().browserTunnelRunning)
            m_presenter->disconnect();
        else
            m_presenter->connectBrowserTunnel();
    });
    tunnelBox->append(row({&m_importProfile, &m_connect}, true));
    m_probe.signal_clicked().connect([this] { m_presenter->testRelayHandshake(); });
    m_builtInSection.signal_clicked().connect([this] { m_presenter->toggleLocalTestRelay(); });
    tunnelBox->append(row({&m_probe, &m_builtInSection}, true));
    tunnelBox->append(makeLabel(P::builtInNote, "sorvanite-tunnel-small-note", ShellColor::secondary));
    addToGroup(tunnel, *tunnelBox);

    // WireGuard companion.
    GtkWidget* companion = addGroup(m_page, P::companionHeader);
    auto* companionBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    auto& note = makeLabel("", "sorvanite-tunnel-note", ShellColor::secondary);
    note.set_markup(inlineMarkup(P::companionNote));
    companionBox->append(note);
    m_companionEditor.onEdited([this](const std::string& text) { m_presenter->setWgConfText(text); });
    companionBox->append(m_companionEditor);
    m_importCompanion.set_label(std::string(P::importCompanionTitle));
    m_importCompanion.signal_clicked().connect([this] { openFilePicker(false); });
    m_copy.set_label(std::string(P::copyCompanionTitle));
    m_copy.signal_clicked().connect([this] { m_presenter->copyCompanion(); });
    m_save.set_label(std::string(P::saveCompanionTitle));
    m_save.signal_clicked().connect([this] { openSavePicker(); });
    companionBox->append(row({&m_importCompanion, &m_copy, &m_save}, false));
    // 190 points of code inside 8 points of white margin.
    m_qrArea.set_content_width(190);
    m_qrArea.set_content_height(190);
    // Runs at every repaint, so it only paints the code that render has stored, or nothing when
    // there is none. The shorter side keeps the code square: an area of 210 by 190 is painted at
    // 190.
    m_qrArea.set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& context, int width, int height) {
        if (m_qrCode)
            m_qrCode->paint(context, std::min(width, height));
    });
    auto* frame = Gtk::make_managed<Gtk::Box>();
    frame->add_css_class("sorvanite-tunnel-qr");
    frame->append(m_qrArea);
    frame->set_halign(Gtk::Align::CENTER);
    m_qrBlock.append(*frame);
    auto& caption = makeLabel(P::qrCaption, "sorvanite-tunnel-caption", ShellColor::secondary);
    caption.set_halign(Gtk::Align::CENTER);
    m_qrBlock.append(caption);
    companionBox->append(m_qrBlock);
    addToGroup(companion, *companionBox);

    // Result and error lines.
    m_resultGroup = addGroup(m_page, P::resultHeader);
    styleLine(m_result, "sorvanite-tunnel-line", ShellColor::green);
    addToGroup(m_resultGroup, m_result);
    m_errorGroup = addGroup(m_page, P::errorHeader);
    styleLine(m_error, "sorvanite-tunnel-line", ShellColor::red);
    addToGroup(m_errorGroup, m_error);
}

void TunnelScreenView::render(const TunnelScreenState& state)
{
    // Must stay set until the last widget is written: set_selected and set_active emit their
    // change signals at once, inside this call.
    m_rendering = true;
    m_statusIcon.set_from_icon_name(symbolIconName(state.statusIcon));
    setForegroundColor(m_statusIcon, state.statusColor);
    m_statusTitle.set_text(state.statusTitle);
    m_detail.set_text(state.detailSummary);
    m_telemetry.set_visible(state.telemetryLine.has_value());
    m_telemetry.set_text(state.telemetryLine.value_or(""));
    m_pinned.set_visible(state.pinnedRelayText.has_value());
    m_pinned.set_text(state.pinnedRelayText.value_or(""));

    m_builtInToggle.set_label(state.builtInToggleTitle);
    setProminent(m_builtInToggle, state.builtInRelayRunning);
    // Both relay toggles and the connect button are locked while a tunnel is starting, so that a
    // second start or stop cannot be asked for in between.
    m_builtInToggle.set_sensitive(!state.isStartingTunnel);
    m_verify.set_visible(state.showsVerifyHTTPS);
    m_verify.set_label(state.verifyHTTPSTitle);
    m_verify.set_sensitive(!state.isVerifyingHTTPS);

    m_modePicker.set_selected(static_cast<unsigned>(state.selectedMode));
    m_killSwitch.set_active(state.killSwitchEnabled);

    m_profileEditor.setText(state.profileJSON);
    m_importProfile.set_sensitive(!state.isImporting);
    m_connect.set_label(state.connectTitle);
    setProminent(m_connect, state.browserTunnelRunning);
    m_connect.set_sensitive(!state.isStartingTunnel);
    m_probe.set_label(state.probeTitle);
    m_probe.set_sensitive(!state.isProbingRelay);
    m_builtInSection.set_label(state.builtInSectionToggleTitle);
    m_builtInSection.set_sensitive(!state.isStartingTunnel);

    m_companionEditor.setText(state.wgConfText);
    m_importCompanion.set_sensitive(!state.isImporting);
    // Copy and Save depend on the text alone, the QR block on the code made from it, so the
    // buttons can be shown without a code.
    bool hasCompanion = !state.companionQRText.empty();
    m_copy.set_visible(hasCompanion);
    m_save.set_visible(hasCompanion);
    // render runs for every change of state, an edit in a text area included, so the code is made
    // anew only when its text differs.
    if (state.companionQRText != m_shownQRText) {
        // Remembered before the outcome is known: a text that yields no code is not tried again at
        // each render.
        m_shownQRText = state.companionQRText;
        m_qrCode = TunnelScreenQRCode::generateQRCodeImage(m_shownQRText);
        m_qrArea.queue_draw();
    }
    m_qrBlock.set_visible(m_qrCode.has_value());

    gtk_widget_set_visible(m_resultGroup, state.statusMessage.has_value());
    m_result.set_text(state.statusMessage.value_or(""));
    gtk_widget_set_visible(m_errorGroup, state.errorMessage.has_value());
    m_error.set_text(state.errorMessage.value_or(""));
    // The lines sit below the whole form: a new report is brought into view wherever its action was.
    if (state.reportCount != m_shownReportCount) {
        // Reports are told apart by their count, not their words, so the same error twice in a row
        // scrolls into view twice. A count still at 0 scrolls nothing.
        m_shownReportCount = state.reportCount;
        revealLine(state.latestReportIsError ? m_errorGroup : m_resultGroup);
    }
    m_rendering = false;
}

// The tick callback belongs to this widget and goes with it, so the captured pointers are not used
// after the view is gone.
void TunnelScreenView::revealLine(GtkWidget* line)
{
    // A tick runs before the layout of its frame: the second tick sees the line's new place.
    add_tick_callback([this, line, ticks = 0](const Glib::RefPtr<Gdk::FrameClock>&) mutable {
        if (++ticks < 2)
            return true;
        // Where the line is in the scroller's view, moved by how far the form is scrolled.
        graphene_rect_t bounds;
        // A later render may have hidden the group again before this tick, and then nothing
        // scrolls.
        if (gtk_widget_get_visible(line) && gtk_widget_compute_bounds(line, GTK_WIDGET(m_scroller.gobj()), &bounds)) {
            auto scroll = m_scroller.get_vadjustment();
            double top = scroll->get_value() + bounds.origin.y;
            scroll->clamp_page(top, top + bounds.size.height);
        }
        // False removes the callback; true would run it at every frame.
        return false;
    });
}

void TunnelScreenView::openFilePicker(bool forProfile)
{
    // Both imports share this one slot, so a further click is ignored until the open picker has
    // answered.
    if (m_filePicker)
        return;
    // Null when the view is not inside a window; the picker then opens without a parent.
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    GtkFileChooserNative* picker = gtk_file_chooser_native_new(
        std::string(forProfile ? P::importProfileTitle : P::importCompanionTitle).c_str(),
        window ? window->gobj() : nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    // GTK keeps no reference of its own to a native dialog, so the picker lives only as long as
    // this member holds it.
    m_filePicker.reset(picker);
    // The answer comes after this method has returned, and the shared handler reads from here
    // which import it was for.
    m_pickingProfile = forProfile;
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker), TRUE);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, forProfile ? "Profiles (JSON, text)" : "WireGuard configurations");
    if (forProfile) {
        gtk_file_filter_add_suffix(filter, "hxvpn");
        gtk_file_filter_add_mime_type(filter, "application/json");
    } else {
        gtk_file_filter_add_suffix(filter, "conf");
    }
    gtk_file_filter_add_mime_type(filter, "text/plain");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(picker), filter);
    // The chooser holds its own reference to the filter, so the one from its creation is given
    // back.
    g_object_unref(filter);
    addAllFilesFilter(GTK_FILE_CHOOSER(picker));
    g_signal_connect(picker, "response", G_CALLBACK(onFilePicked), this);
    openInUserFolder(GTK_FILE_CHOOSER(picker));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker));
}

void TunnelScreenView::onFilePicked(GtkNativeDialog* dialog, int answer, gpointer data)
{
    auto* self = static_cast<TunnelScreenView*>(data);
    // Taking the picker out of the member frees the slot for the next click, while the local
    // pointer keeps the dialog alive until its path has been read.
    auto picker = std::move(self->m_filePicker);
    auto path = self->acceptedPath(dialog, answer);
    if (!path)
        return;
    if (self->m_pickingProfile)
        self->m_presenter->importProfile(*path);
    else
        self->m_presenter->importCompanion(*path);
}

std::optional<std::filesystem::path> TunnelScreenView::acceptedPath(GtkNativeDialog* dialog, int answer)
{
    // Cancelling is no error, so it ends without a report.
    if (answer != GTK_RESPONSE_ACCEPT)
        return std::nullopt;
    // The chooser returns a new reference and g_file_get_path a new string, and both are released
    // by their holders. The path is null for a place without a local file name, such as some
    // network locations.
    GObjectPointer<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    std::unique_ptr<char, decltype(&g_free)> path(file ? g_file_get_path(file.get()) : nullptr, g_free);
    if (!path) {
        m_presenter->reportPickerError("The chosen file has no local path.");
        return std::nullopt;
    }
    return std::filesystem::path(path.get());
}

// Uses a slot apart from the import picker's, with the same rules: one at a time, kept alive by
// the member and emptied by its answer.
void TunnelScreenView::openSavePicker()
{
    if (m_savePicker)
        return;
    auto* window = dynamic_cast<Gtk::Window*>(get_root());
    GtkFileChooserNative* picker =
        gtk_file_chooser_native_new(std::string(P::saveCompanionTitle).c_str(), window ? window->gobj() : nullptr,
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    m_savePicker.reset(picker);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker), TRUE);
    // Only a suggestion that the user can change in the dialog.
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(picker), "wg0.conf");
    g_signal_connect(picker, "response", G_CALLBACK(onSavePicked), this);
    openInUserFolder(GTK_FILE_CHOOSER(picker));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker));
}

void TunnelScreenView::onSavePicked(GtkNativeDialog* dialog, int answer, gpointer data)
{
    auto* self = static_cast<TunnelScreenView*>(data);
    // Moved out for the same reasons as in onFilePicked.
    auto picker = std::move(self->m_savePicker);
    if (auto path = self->acceptedPath(dialog, answer))
        self->m_presenter->saveCompanion(*path);
}

} // namespace sorvanite
