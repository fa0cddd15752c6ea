/*
 * Draws the vault screen from the presenter's state and turns clicks and typing into calls on the
 * presenter. The widgets are built once; render() then writes a state into them, first directly
 * from the constructor and later whenever the observation reports a change. m_rendering is set
 * during those writes, so that the guarded handlers do not take them for user input. Some
 * sensitive texts are not read from the state, which gives only a flag for them being empty; what
 * must be shown of them is fetched from the presenter. Alerts, file picker and share dialog are
 * opened to match flags in the state.
 */
#include "views/VaultScreenView.h"

#include "views/FileChooserFilters.h"
#include "views/FileChooserFolder.h"

#include "views/SymbolIcons.h"
#include "views/WidgetDecoration.h"

#include <gdkmm/display.h>
#include <gtkmm/window.h>
#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/root.h>
#include <gtkmm/stylecontext.h>
#include <openssl/crypto.h>

namespace sorvanite {
namespace {

using Presenter = VaultScreenPresenter;

// The screen's own look: the header card's fill (red 0.06, green 0.09, blue 0.16) with its
// rounded corners, and the two caption sizes. Installed once per display.
void installStyle()
{
    // The flag is set only once a default display was found, so a view built without one leaves
    // the installing to a later view.
    static bool installed = false;
    auto display = Gdk::Display::get_default();
    if (installed || !display)
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(R"css(
.sorvanite-vault-card { background-color: rgb(6%, 9%, 16%); border-radius: 12px; padding: 12px; margin: 12px; }
.sorvanite-vault-caption { font-size: 0.85em; }
.sorvanite-vault-caption2 { font-size: 0.75em; }
.sorvanite-vault-section-title { font-size: 0.8em; font-weight: 600; opacity: 0.7; margin: 0 6px 6px 6px; }
.sorvanite-vault-row { padding: 10px 12px; }
)css");
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The icon for a system image name of this screen; the shell's table for the others.
std::string iconFor(std::string_view systemImage)
{
    // The screen's own names are compared first and therefore win over the shared table, which is
    // asked only when none of the four matches.
    if (systemImage == Presenter::unlockSystemImage)
        return "dialog-password-symbolic";
    if (systemImage == Presenter::exportSystemImage)
        return "document-send-symbolic";
    if (systemImage == Presenter::importSystemImage)
        return "document-open-symbolic";
    if (systemImage == Presenter::wipeSystemImage)
        return "view-refresh-symbolic";
    return symbolIconName(systemImage);
}

// Gives the button a single child, a box with the icon and the label side by side, because a
// button holds one child only. The widgets are managed, so they go when the button lets go of the
// box.
void setIconLabel(Gtk::Button& button, std::string_view label, std::string_view systemImage)
{
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(iconFor(systemImage));
    content->append(*icon);
    // A long title wraps, so that the screen fits a phone's width.
    auto& title = leadingLabel(*Gtk::make_managed<Gtk::Label>(std::string(label)));
    title.set_hexpand(true);
    content->append(title);
    button.set_child(*content);
}

// A grouped section: its title over a boxed list, appended to `form`; the list is returned.
Gtk::ListBox& addSection(Gtk::Box& form, std::string_view title)
{
    // The box and its contents are managed and belong to `form` once appended, so the returned
    // list is valid only as long as it stays in the form. An empty title adds no heading and
    // leaves the list alone in the box.
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    if (!title.empty()) {
        auto* heading = Gtk::make_managed<Gtk::Label>(std::string(title));
        heading->set_xalign(0);
        heading->set_wrap(true);
        heading->add_css_class("sorvanite-vault-section-title");
        box->append(*heading);
    }
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    list->add_css_class("boxed-list");
    box->append(*list);
    form.append(*box);
    return *list;
}

// Appends `content` in a row of its own. The row holds a box around it, so that a member widget
// of the view leaves a plain box when the view is destroyed, never a list row's child slot.
void addRow(Gtk::ListBox& list, Gtk::Widget& content)
{
    auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    holder->add_css_class("sorvanite-vault-row");
    holder->append(content);
    content.set_hexpand(true);
    list.append(*holder);
    // The list box wraps a child that is not a row in a row of its own, so the row is found as the
    // holder's parent after the append. It is made non-activatable because the controls inside it
    // take the clicks, not the row.
    if (GtkWidget* row = gtk_widget_get_parent(GTK_WIDGET(holder->gobj())); row && GTK_IS_LIST_BOX_ROW(row))
        gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), FALSE);
}

// Shows or hides the list row that addRow() made for `content`.
void setRowVisible(Gtk::Widget& content, bool visible)
{
    // Goes up two levels, from the content to addRow()'s holder and from there to the list row.
    // Hiding the row rather than the content leaves no empty padded strip in the list. Content
    // that has no parent yet is left as it is.
    GtkWidget* holder = gtk_widget_get_parent(content.gobj());
    if (GtkWidget* row = holder ? gtk_widget_get_parent(holder) : nullptr)
        gtk_widget_set_visible(row, visible);
}

// Adds the classes and sets the label to wrap from the left edge. WORD_CHAR breaks inside a word
// where needed, so a long run without spaces, such as a key or JSON, does not force the screen
// wider.
void style(Gtk::Label& label, std::initializer_list<const char*> classes)
{
    for (const char* each : classes)
        label.add_css_class(each);
    label.set_xalign(0);
    label.set_wrap(true);
    label.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
}

// Copies the text of an entry out, leaving nothing of it in this copy afterwards.
class TypedText {
public:
    // GTK keeps ownership of the text it returns, so it is copied here; the widget's own text
    // stays until the entry is emptied separately.
    explicit TypedText(GtkEditable* editable) : m_text(gtk_editable_get_text(editable)) {}
    explicit TypedText(std::string text) : m_text(std::move(text)) {}
    ~TypedText()
    {
        // OPENSSL_cleanse() is used because a plain memset() on memory about to be freed may be
        // optimised away.
        if (!m_text.empty())
            OPENSSL_cleanse(m_text.data(), m_text.size());
    }
    TypedText(const TypedText&) = delete;
    TypedText& operator=(const TypedText&) = delete;
    // Points into this object's buffer, so the view must not be kept beyond the object's life; a
    // receiver that needs the text longer has to copy it during the call.
    std::string_view view() const { return m_text; }

private:
    std::string m_text;
};

} // namespace

VaultScreenView::VaultScreenView(std::shared_ptr<VaultScreenPresenter> presenter, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_presenter(std::move(presenter))
    , m_close(std::move(close))
    , m_recipient(std::string(Presenter::recipientPlaceholder), 2, 4, true)
    , m_plaintext(std::string(Presenter::peerPlaintextPlaceholder), 1, 0, false)
    , m_incoming(std::string(Presenter::incomingPlaceholder), 3, 6, true)
{
    // What follows appends in the order seen on screen, from the top down: top bar, header card,
    // segment picker, status line, then the scrolled forms. Moving a call moves its part.
    installStyle();
    add_css_class("sorvanite-vault-screen");
    buildTopBar();
    buildHeaderCard();
    buildSegmentPicker();

    style(m_status, {"sorvanite-vault-caption"});
    setForegroundColor(m_status, ShellColor::accent);
    m_status.set_selectable(true);
    m_status.set_margin_start(16);
    m_status.set_margin_end(16);
    m_status.set_margin_bottom(6);
    append(m_status);

    buildNotesForm();
    buildPeerForm();
    m_forms.set_margin_start(16);
    m_forms.set_margin_end(16);
    m_forms.set_margin_bottom(16);
    // Both forms are always in the tree, one after the other; render() makes exactly one of them
    // visible, so switching sections loses no widget state.
    m_forms.append(m_notesForm);
    m_forms.append(m_peerForm);
    m_scroll.set_child(m_forms);
    m_scroll.set_vexpand(true);
    // Without horizontal scrolling the content has to fit the width, which is why long labels on
    // this screen wrap; only the height may overflow and scroll.
    m_scroll.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(m_scroll);

    // The presenter keeps the appearance to once per presentation, however often GTK maps the view.
    signal_map().connect([this] { m_presenter->onAppear(); });

    // Comes after all building, since render() touches widgets of both forms. Drawing once by hand
    // shows the current state without waiting for a change.
    render(m_presenter->state.get());
    m_observation = m_presenter->state.observe([this](const VaultScreenState& state) { render(state); });
}

VaultScreenView::~VaultScreenView()
{
    // The observer captures a bare `this`, so it is cancelled first; no state change can then
    // reach widgets that are being destroyed.
    m_observation.cancel();
    if (m_filePicker) {
        // The response handler was connected with `this` as its data. It is removed before the
        // dialog is destroyed, so that no answer arrives at a view that is gone.
        g_signal_handlers_disconnect_by_data(m_filePicker.get(), this);
        gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(m_filePicker.get()));
    }
}

void VaultScreenView::buildTopBar()
{
    m_title.set_text(std::string(Presenter::title));
    m_title.add_css_class("heading");
    m_topBar.set_center_widget(m_title);
    m_done.set_label(std::string(Presenter::doneTitle));
    m_done.add_css_class("flat");
    // An empty m_close is allowed and makes the button do nothing.
    m_done.signal_clicked().connect([this] {
        if (m_close)
            m_close();
    });
    m_topBar.set_end_widget(m_done);
    m_topBar.set_margin_top(6);
    m_topBar.set_margin_start(8);
    m_topBar.set_margin_end(8);
    append(m_topBar);
}

void VaultScreenView::buildHeaderCard()
{
    // The suite and inventory texts are set once here, while the fingerprint label is only styled
    // and gets its text from render().
    m_suite.set_text(std::string(Presenter::suiteLine));
    style(m_suite, {"sorvanite-vault-caption", "heading"});
    setForegroundColor(m_suite, ShellColor::accent);
    style(m_fingerprint, {"sorvanite-vault-caption2", "monospace"});
    setForegroundColor(m_fingerprint, ShellColor::green);
    m_inventory.set_text(HxSessionVault::cryptographicInventory());
    style(m_inventory, {"sorvanite-vault-caption2"});
    // The card is dark whatever the style, so its secondary text is the light secondary colour.
    setForegroundColor(m_inventory, ShellColor::secondary);
    m_card.append(m_suite);
    m_card.append(m_fingerprint);
    m_card.append(m_inventory);
    m_card.add_css_class("sorvanite-vault-card");
    append(m_card);
}

void VaultScreenView::buildSegmentPicker()
{
    m_notesSegment.set_label(std::string(Presenter::notesSegmentTitle));
    m_peerSegment.set_label(std::string(Presenter::peerSegmentTitle));
    // Grouping makes the two buttons exclusive, as radio buttons are. One click therefore toggles
    // both, and the handlers below act only for the button that has become active, so a click
    // selects one section once. During render() they do nothing, as the selection then comes from
    // the presenter.
    m_peerSegment.set_group(m_notesSegment);
    for (auto* segment : {&m_notesSegment, &m_peerSegment})
        segment->set_hexpand(true);
    m_notesSegment.signal_toggled().connect([this] {
        if (!m_rendering && m_notesSegment.get_active())
            m_presenter->selectSection(Presenter::notesSection);
    });
    m_peerSegment.signal_toggled().connect([this] {
        if (!m_rendering && m_peerSegment.get_active())
            m_presenter->selectSection(Presenter::peerSection);
    });
    m_picker.append(m_notesSegment);
    m_picker.append(m_peerSegment);
    m_picker.add_css_class("linked");
    setAccessibleLabel(m_picker, Presenter::sectionPickerLabel);
    m_picker.set_margin_start(16);
    m_picker.set_margin_end(16);
    m_picker.set_margin_bottom(8);
    append(m_picker);
}

// Builds two alternatives into one form: the gate with its unlock button, and m_unlocked with
// sealing, the note list and the backup actions. renderNotes() shows one or the other by
// gateClosed, so both must exist before the first render.
void VaultScreenView::buildNotesForm()
{
    // The gate.
    auto& gate = addSection(m_gate, Presenter::gateSectionTitle);
    auto* explanation = Gtk::make_managed<Gtk::Label>(std::string(Presenter::gateExplanation));
    style(*explanation, {"sorvanite-vault-caption", "dim-label"});
    style(m_authError, {"sorvanite-vault-caption"});
    setForegroundColor(m_authError, ShellColor::red);
    // Explanation, error and button share one list row; when the error is hidden, the column
    // simply closes up.
    auto* gateColumn = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    gateColumn->append(*explanation);
    gateColumn->append(m_authError);
    setIconLabel(m_unlock, Presenter::unlockButtonTitle, Presenter::unlockSystemImage);
    m_unlock.signal_clicked().connect([this] { m_presenter->authenticate(); });
    gateColumn->append(m_unlock);
    addRow(gate, *gateColumn);
    m_notesForm.append(m_gate);

    // Sealing a note.
    auto& seal = addSection(m_unlocked, Presenter::sealSectionTitle);
    m_noteLabel.set_placeholder_text(std::string(Presenter::noteLabelPlaceholder));
    m_noteLabel.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    // renderNotes() may set this text itself, which also emits the changed signal; the guard keeps
    // that from going back to the presenter as an edit.
    m_noteLabel.signal_changed().connect([this] {
        if (!m_rendering)
            m_presenter->editNoteLabel(m_noteLabel.get_text());
    });
    addRow(seal, m_noteLabel);
    gtk_password_entry_set_show_peek_icon(m_noteSecret.gobj(), TRUE);
    // The temporary string lives until the end of this statement, and setting a string property
    // copies it, so passing c_str() is enough.
    g_object_set(m_noteSecret.gobj(), "placeholder-text", std::string(Presenter::noteSecretPlaceholder).c_str(), nullptr);
    m_noteSecret.signal_changed().connect([this] {
        if (m_rendering)
            return;
        // The copy is wiped when the handler returns, so the presenter can use the view only
        // during this call.
        TypedText secret(GTK_EDITABLE(m_noteSecret.gobj()));
        m_presenter->editNoteSecret(secret.view());
    });
    addRow(seal, m_noteSecret);
    m_seal.set_label(std::string(Presenter::sealButtonTitle));
    m_seal.signal_clicked().connect([this] { m_presenter->addNote(); });
    addRow(seal, m_seal);

    // The sealed notes.
    auto* notesBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    // Put together by hand instead of with addSection(), because this heading is a member whose
    // text renderNotes() rewrites with the number of notes.
    m_notesHeader.set_xalign(0);
    m_notesHeader.add_css_class("sorvanite-vault-section-title");
    notesBox->append(m_notesHeader);
    m_notesList.set_selection_mode(Gtk::SelectionMode::NONE);
    m_notesList.add_css_class("boxed-list");
    notesBox->append(m_notesList);
    m_unlocked.append(*notesBox);
    style(m_revealedLabel, {"sorvanite-vault-caption", "heading"});
    setForegroundColor(m_revealedLabel, ShellColor::green);
    style(m_revealedText, {"sorvanite-vault-caption", "monospace"});
    m_revealedText.set_selectable(true);
    m_revealPane.append(m_revealedLabel);
    m_revealPane.append(m_revealedText);
    m_revealPane.set_margin_top(8);
    m_revealPane.set_margin_start(12);
    // Placed in the same box as the list, so the revealed text appears directly beneath the notes.
    notesBox->append(m_revealPane);

    // Backup and rotation.
    auto& backup = addSection(m_unlocked, Presenter::backupSectionTitle);
    setIconLabel(m_export, Presenter::exportButtonTitle, Presenter::exportSystemImage);
    m_export.signal_clicked().connect([this] { m_presenter->startExport(); });
    setIconLabel(m_import, Presenter::importButtonTitle, Presenter::importSystemImage);
    m_import.signal_clicked().connect([this] { m_presenter->startImport(); });
    setIconLabel(m_wipe, Presenter::wipeButtonTitle, Presenter::wipeSystemImage);
    // Destructive: the label in the system red.
    setForegroundColor(m_wipe, ShellColor::red);
    m_wipe.signal_clicked().connect([this] { m_presenter->wipe(); });
    for (auto* button : {&m_export, &m_import, &m_wipe}) {
        button->add_css_class("flat");
        addRow(backup, *button);
    }
    m_notesForm.append(m_unlocked);
}

void VaultScreenView::buildPeerForm()
{
    auto& key = addSection(m_peerForm, Presenter::publicKeySectionTitle);
    style(m_publicKey, {"sorvanite-vault-caption2", "monospace"});
    m_publicKey.set_selectable(true);
    // The line limit works only together with wrapping, which style() turned on, and an ellipsis:
    // a longer key is cut after three lines. Copying goes through the presenter and not through
    // this label, so the cut does not affect it.
    m_publicKey.set_lines(3);
    m_publicKey.set_ellipsize(Pango::EllipsizeMode::END);
    addRow(key, m_publicKey);
    m_copyKey.set_label(std::string(Presenter::copyPublicKeyTitle));
    m_copyKey.signal_clicked().connect([this] { m_presenter->copyMyPublicKey(); });
    addRow(key, m_copyKey);

    auto& seal = addSection(m_peerForm, Presenter::sealForPeerSectionTitle);
    m_recipient.textView().add_css_class("sorvanite-vault-caption");
    m_recipient.onEdited([this](const std::string& text) { m_presenter->editPeerRecipientPubKey(text); });
    addRow(seal, m_recipient);
    m_plaintext.onEdited([this](const std::string& text) {
        TypedText plaintext(text);
        m_presenter->editPeerPlaintext(plaintext.view());
    });
    addRow(seal, m_plaintext);
    m_sealForPeer.set_label(std::string(Presenter::sealForPeerTitle));
    m_sealForPeer.signal_clicked().connect([this] { m_presenter->sealForPeer(); });
    addRow(seal, m_sealForPeer);
    style(m_sealedJSON, {"sorvanite-vault-caption2", "monospace"});
    m_sealedJSON.set_selectable(true);
    m_copySealed.set_label(std::string(Presenter::copySealedJSONTitle));
    m_copySealed.signal_clicked().connect([this] { m_presenter->copySealedJSON(); });
    // Text and copy button share one box, and so one row, which lets renderPeer() show or hide
    // them together.
    m_sealedBox.append(m_sealedJSON);
    m_sealedBox.append(m_copySealed);
    addRow(seal, m_sealedBox);

    auto& open = addSection(m_peerForm, Presenter::openSectionTitle);
    m_peerUnlock.set_label(std::string(Presenter::peerUnlockTitle));
    // The same authenticate() as on the notes form: gateClosed governs both sections, so unlocking
    // in one of them opens the other too.
    m_peerUnlock.signal_clicked().connect([this] { m_presenter->authenticate(); });
    addRow(open, m_peerUnlock);
    m_incoming.textView().add_css_class("sorvanite-vault-caption");
    m_incoming.onEdited([this](const std::string& text) { m_presenter->editPeerIncomingJSON(text); });
    m_openPeer.set_label(std::string(Presenter::openPeerMessageTitle));
    m_openPeer.signal_clicked().connect([this] { m_presenter->openPeerMessage(); });
    style(m_decrypted, {"monospace"});
    setForegroundColor(m_decrypted, ShellColor::green);
    m_decrypted.set_selectable(true);
    // Input, button and result form one row that takes the place of the unlock row when the gate
    // opens.
    m_openBox.append(m_incoming);
    m_openBox.append(m_openPeer);
    m_openBox.append(m_decrypted);
    addRow(open, m_openBox);
}

void VaultScreenView::render(const VaultScreenState& state)
{
    // Set before the first widget is written, because set_active() and set_text() emit the signals
    // the handlers listen to. It is cleared before renderDialogs(), which only opens and closes
    // dialogs.
    m_rendering = true;
    m_fingerprint.set_text(state.fingerprintLine);
    bool peer = state.selectedSection == Presenter::peerSection;
    m_notesSegment.set_active(!peer);
    m_peerSegment.set_active(peer);
    m_status.set_visible(state.statusBanner.has_value());
    // The text is replaced even when the label is hidden, so an old message does not stay in it.
    m_status.set_text(state.statusBanner.value_or(""));
    m_notesForm.set_visible(!peer);
    m_peerForm.set_visible(peer);
    renderNotes(state);
    renderPeer(state);
    m_rendering = false;
    renderDialogs(state);
}

void VaultScreenView::renderNotes(const VaultScreenState& state)
{
    m_gate.set_visible(state.gateClosed);
    m_unlocked.set_visible(!state.gateClosed);
    m_authError.set_visible(state.authErrorText.has_value());
    m_authError.set_text(state.authErrorText.value_or(""));
    m_unlock.set_sensitive(!state.isAuthenticating);

    // Only a change from elsewhere is written back, so typing keeps its cursor.
    if (m_noteLabel.get_text().raw() != state.noteLabel)
        m_noteLabel.set_text(state.noteLabel);
    // The state tells only whether the secret is empty, not what it is, so this field can be
    // cleared from outside but not filled. Checking that it still holds text avoids a needless
    // write.
    if (state.noteSecretIsEmpty && !std::string_view(gtk_editable_get_text(GTK_EDITABLE(m_noteSecret.gobj()))).empty())
        gtk_editable_set_text(GTK_EDITABLE(m_noteSecret.gobj()), "");
    m_seal.set_sensitive(!state.noteSecretIsEmpty && !state.archiveWorkInProgress);

    m_notesHeader.set_text(Presenter::notesHeader(state.notes.size()));
    // Rows are rebuilt only when the notes differ from those shown, so other changes leave the
    // buttons and their focus alone. The second test covers an empty list: with zero notes on the
    // first render both sides can be equal, yet the row with the "no notes" text still has to be
    // made. From then on that row counts as the first child and the rebuild is skipped.
    if (state.notes != m_shownNotes || !m_notesList.get_first_child()) {
        m_shownNotes = state.notes;
        // Removing a child makes the next one the first, so the loop ends when the list is empty;
        // this also takes away the "no notes" row.
        while (auto* child = m_notesList.get_first_child())
            m_notesList.remove(*child);
        for (const auto& note : state.notes) {
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->add_css_class("flat");
            auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            auto* label = Gtk::make_managed<Gtk::Label>(note.label);
            label->set_xalign(0);
            label->add_css_class("heading");
            auto* time = Gtk::make_managed<Gtk::Label>(note.timeText);
            time->set_xalign(0);
            time->add_css_class("sorvanite-vault-caption2");
            time->add_css_class("dim-label");
            column->append(*label);
            column->append(*time);
            column->set_hexpand(true);
            auto* decrypt = Gtk::make_managed<Gtk::Label>(std::string(Presenter::decryptTitle));
            decrypt->add_css_class("sorvanite-vault-caption");
            decrypt->add_css_class("heading");
            setForegroundColor(*decrypt, ShellColor::accent);
            content->append(*column);
            content->append(*decrypt);
            button->set_child(*content);
            // The id is captured by value, since `note` refers into a state that may be gone by
            // the time of the click.
            button->signal_clicked().connect([this, id = note.id] { m_presenter->decryptNote(id); });
            m_notesList.append(*button);
        }
        if (state.notes.empty()) {
            auto* none = Gtk::make_managed<Gtk::Label>(std::string(Presenter::noNotesText));
            style(*none, {"dim-label"});
            addRow(m_notesList, *none);
        }
    }
    // The text comes from the presenter while the state says whether the pane is open. Both are
    // needed: if either is missing, the pane is hidden and its label set to an empty string, so no
    // decrypted text stays in a hidden widget.
    auto revealed = m_presenter->revealedNoteText();
    bool showReveal = state.revealPaneShown && revealed;
    m_revealPane.set_visible(showReveal);
    m_revealedLabel.set_text(std::string(Presenter::decryptedPrefix) + state.revealedNoteLabel.value_or(""));
    m_revealedText.set_text(showReveal ? std::string(*revealed) : std::string());
    for (auto* button : {&m_export, &m_import, &m_wipe})
        button->set_sensitive(!state.archiveWorkInProgress);
}

void VaultScreenView::renderPeer(const VaultScreenState& state)
{
    m_publicKey.set_text(state.shareablePublicKey);
    m_recipient.setText(state.peerRecipientPubKey);
    // As with the note secret, only emptiness is known here: the field is cleared when the
    // presenter has dropped the text and is otherwise left to the user.
    if (state.peerPlaintextIsEmpty)
        m_plaintext.setText("");
    m_sealForPeer.set_sensitive(!state.peerRecipientPubKey.empty() && !state.peerPlaintextIsEmpty);
    setRowVisible(m_sealedBox, !state.peerSealedJSON.empty());
    m_sealedJSON.set_text(state.peerSealedJSON);

    // The two rows are opposites: a closed gate shows only the unlock button, an open one only the
    // box for reading a message.
    setRowVisible(m_peerUnlock, state.gateClosed);
    setRowVisible(m_openBox, !state.gateClosed);
    m_peerUnlock.set_sensitive(!state.isAuthenticating);
    m_incoming.setText(state.peerIncomingJSON);
    m_openPeer.set_sensitive(!state.peerIncomingJSON.empty());
    m_decrypted.set_visible(!state.peerDecryptedTextIsEmpty);
    m_decrypted.set_text(std::string(m_presenter->peerDecryptedText()));
}

// Brings the dialogs in line with the state. For an alert, flag set and no alert opens one, flag
// cleared and an alert present drops it, and the other two cases change nothing, so repeated
// renders do not stack alerts. The file picker is only opened here; onFilePicked() or the
// destructor lets it go.
void VaultScreenView::renderDialogs(const VaultScreenState& state)
{
    if (state.showExportPassPrompt && !m_exportAlert)
        openPassphraseAlert(true);
    else if (!state.showExportPassPrompt && m_exportAlert)
        m_exportAlert.reset();
    if (state.showImportPassPrompt && !m_importAlert)
        openPassphraseAlert(false);
    else if (!state.showImportPassPrompt && m_importAlert)
        m_importAlert.reset();
    if (state.showFileImporter && !m_filePicker)
        openFilePicker();

    // The id tells a new export from the one on show: a render with the same id keeps the dialog,
    // while a different id replaces it with one for the new file.
    if (state.shareURL && (!m_shareDialog || state.shareURL->id != m_sharedId)) {
        m_sharedId = state.shareURL->id;
        // The idle call may run after this view is gone, so it holds the presenter weakly and does
        // not capture `this`.
        std::weak_ptr<VaultScreenPresenter> weakPresenter = m_presenter;
        // Null when the view is not inside a Gtk::Window, in which case the dialog is given no
        // parent.
        auto* window = dynamic_cast<Gtk::Window*>(get_root());
        m_shareDialog = std::make_unique<ShareDialog>(window, std::vector{state.shareURL->file}, [weakPresenter] {
            // Told once the dialog's own signal has returned, since the answer closes it.
            Glib::signal_idle().connect_once([weakPresenter] {
                if (auto presenter = weakPresenter.lock())
                    presenter->shareSheetClosed();
            });
        });
    } else if (!state.shareURL && m_shareDialog) {
        m_shareDialog.reset();
    }
}

// Serves export and import alike; `forExport` picks the texts, the presenter calls and the member
// that keeps the alert. The dialog's answer ends in exactly one call, either perform or cancel.
void VaultScreenView::openPassphraseAlert(bool forExport)
{
    GtkWidget* entry = gtk_password_entry_new();
    gtk_password_entry_set_show_peek_icon(GTK_PASSWORD_ENTRY(entry), TRUE);
    g_object_set(entry, "placeholder-text", std::string(Presenter::passphrasePlaceholder).c_str(), "activates-default",
                 TRUE, nullptr);
    // Used both as the id of the confirming response and for the comparison in the handler, so the
    // two cannot drift apart. With "export", for instance, only the response "export" confirms,
    // and any other one, such as "cancel", counts as a cancel.
    std::string action = forExport ? "export" : "import";
    auto answer = [this, entry, forExport, action](const std::string& response) {
        bool confirmed = response == action;
        if (confirmed) {
            // The inner block ends the copy's life early: it is wiped before the export or import
            // starts, not after.
            TypedText passphrase(GTK_EDITABLE(entry));
            if (forExport)
                m_presenter->editExportPassword(passphrase.view());
            else
                m_presenter->editImportPassword(passphrase.view());
        }
        // Emptied before the presenter is told, because the state change that follows may make
        // renderDialogs() drop the alert and the entry with it.
        gtk_editable_set_text(GTK_EDITABLE(entry), "");
        if (forExport)
            confirmed ? m_presenter->performExport() : m_presenter->cancelExport();
        else
            confirmed ? m_presenter->performImportWithPassword() : m_presenter->cancelImport();
    };
    auto alert = std::make_unique<VaultMessageDialog>(
        VaultMessageDialog::windowOf(*this), std::string(forExport ? Presenter::exportAlertTitle : Presenter::importAlertTitle),
        std::string(forExport ? Presenter::exportAlertMessage : Presenter::importAlertMessage),
        std::vector<VaultMessageDialog::Response>{
            {"cancel", std::string(Presenter::cancelTitle)},
            {action, std::string(forExport ? Presenter::exportAlertButton : Presenter::importAlertButton),
             ADW_RESPONSE_SUGGESTED},
        },
        "cancel", answer, entry);
    alert->present();
    (forExport ? m_exportAlert : m_importAlert) = std::move(alert);
}

void VaultScreenView::openFilePicker()
{
    GtkFileChooserNative* picker = gtk_file_chooser_native_new(std::string(Presenter::importButtonTitle).c_str(),
                                                               VaultMessageDialog::windowOf(*this),
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    // The member keeps the picker alive while it is on screen, as GTK holds no reference of its
    // own to a native dialog. It also tells renderDialogs() that a picker is already open.
    m_filePicker.reset(picker);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker), TRUE);
    GtkFileFilter* archives = gtk_file_filter_new();
    gtk_file_filter_set_name(archives, "Vault archives and JSON");
    // GTK puts the dot before the suffix itself, so archiveExtension has to come without one.
    gtk_file_filter_add_suffix(archives, std::string(Presenter::archiveExtension).c_str());
    gtk_file_filter_add_mime_type(archives, "application/json");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(picker), archives);
    // The chooser has taken its own reference, so the one from gtk_file_filter_new() is given
    // back.
    g_object_unref(archives);
    addAllFilesFilter(GTK_FILE_CHOOSER(picker));
    // `this` is passed as plain data and not kept alive by the signal, which is why the destructor
    // disconnects by that same pointer.
    g_signal_connect(picker, "response", G_CALLBACK(onFilePicked), this);
    openInUserFolder(GTK_FILE_CHOOSER(picker));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker));
}

} // namespace sorvanite

namespace sorvanite {

// Reports one of three results to handleImportedFile(): an empty list when the user cancelled, an
// error when the file has no local path, or a list with the one chosen path. The member is emptied
// before any of these calls, so a render they cause can open a new picker if the state asks for
// one.
void VaultScreenView::onFilePicked(GtkNativeDialog* dialog, int answer, gpointer data)
{
    auto* self = static_cast<VaultScreenView*>(data);
    // Held until the presenter has the answer, then let go.
    auto picker = std::move(self->m_filePicker);
    if (answer != GTK_RESPONSE_ACCEPT) {
        self->m_presenter->handleImportedFile(std::vector<std::filesystem::path>{});
        return;
    }
    // The chooser hands over a reference to the file, which the pointer releases on every way out.
    GObjectPointer<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    // g_file_get_path() gives null for a file without a local path, such as one at a remote
    // location. The string it returns belongs to the caller, hence g_free as the deleter.
    std::unique_ptr<char, decltype(&g_free)> path(file ? g_file_get_path(file.get()) : nullptr, g_free);
    if (!path) {
        self->m_presenter->handleImportedFile(std::unexpected(std::string("The picked file has no local path.")));
        return;
    }
    self->m_presenter->handleImportedFile(std::vector<std::filesystem::path>{path.get()});
}

} // namespace sorvanite
