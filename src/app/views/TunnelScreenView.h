#pragma once

#include "presenters/TunnelScreenPresenter.h"
#include "views/SheetTitleBar.h"
#include "views/TunnelScreenQRCode.h"
#include "views/VaultTextArea.h"
#include "webkit/GObjectPointer.h"

#include <adwaita.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>
#include <memory>
#include <optional>
#include <string>

namespace sorvanite {

// The quantum tunnel sheet: the title "Quantum Tunneling VPN" with "Done", then the live status
// card, the mode and kill switch, the in-browser tunnel with its profile editor, the WireGuard
// companion with its QR code, and the result and error lines. It renders its presenter and
// forwards every event; a change the presenter makes to a control does not come back as an event.
//
// The companion configuration holds a private key: it leaves the screen only through "Copy" and
// "Save As…" (a file the user names, written with mode 0600), never through a temporary file.
class TunnelScreenView final : public Gtk::Box {
public:
    // The sheet for `browser`, copying to the display's clipboard. `close` ends the sheet; it runs
    // from the main loop after "Done" has returned.
    TunnelScreenView(std::shared_ptr<BrowserViewModel> browser, std::function<void()> close);
    // The sheet of a presenter made elsewhere (tests); its dismissal should call `close` too.
    TunnelScreenView(std::shared_ptr<TunnelScreenPresenter> presenter, std::function<void()> close);
    ~TunnelScreenView() override;

    TunnelScreenPresenter& presenter() { return *m_presenter; }
    Gtk::Button& doneButton() { return m_bar.doneButton(); }
    Gtk::ScrolledWindow& scroller() { return m_scroller; }
    Gtk::Button& builtInToggle() { return m_builtInToggle; }
    Gtk::Button& verifyButton() { return m_verify; }
    Gtk::Button& connectButton() { return m_connect; }
    Gtk::Button& probeButton() { return m_probe; }
    Gtk::DropDown& modePicker() { return m_modePicker; }
    Gtk::Switch& killSwitch() { return m_killSwitch; }
    VaultTextArea& profileEditor() { return m_profileEditor; }
    VaultTextArea& companionEditor() { return m_companionEditor; }
    Glib::ustring statusTitle() const { return m_statusTitle.get_text(); }
    bool showsQRCode() const { return m_qrBlock.get_visible(); }
    bool showsCompanionActions() const { return m_copy.get_visible(); }
    bool showsVerifyButton() const { return m_verify.get_visible(); }
    Glib::ustring resultText() const { return m_result.get_text(); }
    Glib::ustring errorText() const { return m_error.get_text(); }
    bool showsResult() const { return gtk_widget_get_visible(m_resultGroup); }
    bool showsError() const { return gtk_widget_get_visible(m_errorGroup); }
    GtkWidget* resultLine() const { return m_resultGroup; }
    GtkWidget* errorLine() const { return m_errorGroup; }
    Gtk::Button& copyButton() { return m_copy; }
    Gtk::Button& saveButton() { return m_save; }

private:
    void build();
    void render(const TunnelScreenState& state);
    // Scrolls the form so that `line` (the result or the error group) is in view, once the frame
    // that shows its new text has been laid out.
    void revealLine(GtkWidget* line);
    void openFilePicker(bool forProfile);
    void openSavePicker();
    // The file of a picker the user accepted; none when cancelled or without a local path (said).
    std::optional<std::filesystem::path> acceptedPath(GtkNativeDialog* dialog, int answer);
    static void onFilePicked(GtkNativeDialog* dialog, int answer, gpointer self);
    static void onSavePicked(GtkNativeDialog* dialog, int answer, gpointer self);

    std::shared_ptr<TunnelScreenPresenter> m_presenter;
    std::function<void()> m_close;
    bool m_rendering = false;

    SheetTitleBar m_bar;
    Gtk::ScrolledWindow m_scroller;
    Gtk::Box m_page{Gtk::Orientation::VERTICAL, 18};

    Gtk::Image m_statusIcon;
    Gtk::Label m_statusTitle;
    Gtk::Label m_detail;
    Gtk::Label m_telemetry;
    Gtk::Label m_pinned;
    Gtk::Button m_builtInToggle;
    Gtk::Button m_verify;
    Gtk::Button m_refresh;

    Gtk::DropDown m_modePicker;
    Gtk::Switch m_killSwitch;

    VaultTextArea m_profileEditor{"", 5, 12, true};
    Gtk::Button m_importProfile;
    Gtk::Button m_connect;
    Gtk::Button m_probe;
    Gtk::Button m_builtInSection;

    VaultTextArea m_companionEditor{"", 5, 12, true};
    Gtk::Button m_importCompanion;
    Gtk::Button m_copy;
    Gtk::Button m_save;
    Gtk::Box m_qrBlock{Gtk::Orientation::VERTICAL, 6};
    Gtk::DrawingArea m_qrArea;
    std::optional<TunnelScreenQRCode> m_qrCode;
    std::string m_shownQRText;

    GtkWidget* m_resultGroup = nullptr;
    Gtk::Label m_result;
    GtkWidget* m_errorGroup = nullptr;
    Gtk::Label m_error;
    std::uint64_t m_shownReportCount = 0;

    GObjectPointer<GtkFileChooserNative> m_filePicker;
    bool m_pickingProfile = false;
    GObjectPointer<GtkFileChooserNative> m_savePicker;
    ObservationToken m_observation;
};

} // namespace sorvanite
