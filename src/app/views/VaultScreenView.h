#pragma once

#include "presenters/VaultScreenPresenter.h"
#include "views/VaultMessageDialog.h"
#include "views/ShareDialog.h"
#include "views/VaultTextArea.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/centerbox.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>
#include <memory>

namespace sorvanite {

// The vault screen as a widget the sheet router hosts: a top bar with its title and "Done", the
// header card, the segment picker, the status line and the segment's form. It renders its
// presenter and forwards every event to it; the alerts, the file picker and the share dialog open
// and close as the presenter's state says.
class VaultScreenView final : public Gtk::Box {
public:
    VaultScreenView(std::shared_ptr<VaultScreenPresenter> presenter, std::function<void()> close);
    ~VaultScreenView() override;

    VaultScreenPresenter& presenter() { return *m_presenter; }

    // The open alert or share dialog's window, if any, so the router can keep it above.
    GtkWindow* exportAlert() const { return m_exportAlert ? m_exportAlert->window() : nullptr; }
    GtkWindow* importAlert() const { return m_importAlert ? m_importAlert->window() : nullptr; }
    GtkWindow* shareDialog() const
    {
        return m_shareDialog && m_shareDialog->dialog() ? GTK_WINDOW(m_shareDialog->dialog()) : nullptr;
    }

private:
    void buildTopBar();
    void buildHeaderCard();
    void buildSegmentPicker();
    void buildNotesForm();
    void buildPeerForm();
    void render(const VaultScreenState& state);
    void renderNotes(const VaultScreenState& state);
    void renderPeer(const VaultScreenState& state);
    void renderDialogs(const VaultScreenState& state);
    void openPassphraseAlert(bool forExport);
    void openFilePicker();
    static void onFilePicked(GtkNativeDialog* dialog, int answer, gpointer self);

    std::shared_ptr<VaultScreenPresenter> m_presenter;
    std::function<void()> m_close;

    Gtk::CenterBox m_topBar;
    Gtk::Label m_title;
    Gtk::Button m_done;

    Gtk::Box m_card{Gtk::Orientation::VERTICAL, 4};
    Gtk::Label m_suite;
    Gtk::Label m_fingerprint;
    Gtk::Label m_inventory;

    Gtk::Box m_picker{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::ToggleButton m_notesSegment;
    Gtk::ToggleButton m_peerSegment;
    Gtk::Label m_status;

    Gtk::ScrolledWindow m_scroll;
    Gtk::Box m_forms{Gtk::Orientation::VERTICAL, 0};

    // Notes segment.
    Gtk::Box m_notesForm{Gtk::Orientation::VERTICAL, 18};
    Gtk::Box m_gate{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label m_authError;
    Gtk::Button m_unlock;
    Gtk::Box m_unlocked{Gtk::Orientation::VERTICAL, 18};
    Gtk::Entry m_noteLabel;
    Gtk::PasswordEntry m_noteSecret;
    Gtk::Button m_seal;
    Gtk::Label m_notesHeader;
    Gtk::ListBox m_notesList;
    Gtk::Box m_revealPane{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label m_revealedLabel;
    Gtk::Label m_revealedText;
    Gtk::Button m_export;
    Gtk::Button m_import;
    Gtk::Button m_wipe;
    std::vector<VaultScreenState::NoteRow> m_shownNotes;

    // Peer segment.
    Gtk::Box m_peerForm{Gtk::Orientation::VERTICAL, 18};
    Gtk::Label m_publicKey;
    Gtk::Button m_copyKey;
    VaultTextArea m_recipient;
    VaultTextArea m_plaintext;
    Gtk::Button m_sealForPeer;
    Gtk::Box m_sealedBox{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label m_sealedJSON;
    Gtk::Button m_copySealed;
    Gtk::Button m_peerUnlock;
    Gtk::Box m_openBox{Gtk::Orientation::VERTICAL, 6};
    VaultTextArea m_incoming;
    Gtk::Button m_openPeer;
    Gtk::Label m_decrypted;

    std::unique_ptr<VaultMessageDialog> m_exportAlert;
    std::unique_ptr<VaultMessageDialog> m_importAlert;
    GObjectPointer<GtkFileChooserNative> m_filePicker;
    std::unique_ptr<ShareDialog> m_shareDialog;
    std::uint64_t m_sharedId = 0;

    bool m_rendering = false;
    ObservationToken m_observation;
};

} // namespace sorvanite
