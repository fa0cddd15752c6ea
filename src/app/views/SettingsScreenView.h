#pragma once

#include "presenters/SettingsScreenPresenter.h"
#include "views/SheetTitleBar.h"

#include <adwaita.h>
#include <array>
#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>
#include <memory>
#include <sigc++/connection.h>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanite {

// The settings sheet: the title "Settings" with "Done", then the six sections of the form. Each
// control is bound to one field of the presenter's working copy: a change goes to the presenter,
// which commits it; when the copy is read again from the store every control takes its value
// with its change handler blocked, so a reload commits nothing.
class SettingsScreenView final : public Gtk::Box {
public:
    // `close` ends the sheet; it runs from the main loop after "Done" has returned.
    SettingsScreenView(std::shared_ptr<SettingsScreenPresenter> presenter, std::function<void()> close);
    ~SettingsScreenView() override;

    SettingsScreenPresenter& presenter() { return *m_presenter; }
    Gtk::Button& doneButton() { return m_bar.doneButton(); }

    // The controls, found by their label or placeholder (null when there is none).
    Gtk::Switch* toggle(std::string_view label) const;
    Gtk::DropDown* picker(std::string_view label) const;
    Gtk::Entry* textField(std::string_view placeholder) const;
    Gtk::Button* button(std::string_view title) const;
    Gtk::Scale& blurSlider() { return *m_blurSlider; }
    Gtk::Scale& dimmingSlider() { return *m_dimSlider; }
    Gtk::Label& blurCaption() { return *m_blurCaption; }
    Gtk::Label& dimmingCaption() { return *m_dimCaption; }
    Gtk::Label& torStatus() { return *m_torStatus; }
    Gtk::Label& wallpaperNote() { return *m_wallpaperNote; }
    Gtk::Label& unsavedNote() { return *m_unsavedNote; }
    // Whether a widget is shown on screen (it and every container up to this view are visible).
    bool isShown(const Gtk::Widget& widget) const;
    // Scrolls the form so that the section with this index (0 to 5) starts at the top.
    void scrollToSection(std::size_t index);

private:
    struct Binding {
        std::function<void(const AppSettings&)> refresh;
        std::vector<sigc::connection> handlers;
    };

    GtkWidget* addSection(std::string_view header);
    GtkWidget* addRow(GtkWidget* section, std::string_view title, Gtk::Widget& suffix);
    Gtk::Label& addCaption(GtkWidget* section, std::string_view text, const char* cssClass);
    void bindToggle(GtkWidget* section, const SettingsScreenPresenter::Toggle& toggle);
    template<typename E>
    void bindPicker(GtkWidget* section, const SettingsScreenPresenter::Picker<E>& picker);
    template<typename T, std::size_t N>
    void bindOptions(GtkWidget* section, std::string_view label,
                     const std::array<SettingsScreenPresenter::Option<T>, N>& options, T AppSettings::*field);
    void bindText(GtkWidget* section, const SettingsScreenPresenter::TextField& field);
    void addListGroup(GtkWidget* section, std::string_view placeholder, std::function<void(std::string)> edit,
                      std::function<void()> add, Gtk::Entry*& input, Gtk::Box*& rows);

    void buildAppearance();
    void buildSearch();
    void buildPrivacy();
    void buildSpyware();
    void buildVaultBurn();
    void buildAssistant();

    void render(const SettingsScreenState& state);
    void renderList(Gtk::Box& rows, const std::vector<std::string>& entries, std::vector<std::string>& shown,
                    const char* cssClass, std::function<void(const std::string&)> remove);
    void openPhotoPicker();
    static void onPhotoPicked(GtkNativeDialog* dialog, int answer, gpointer data);

    std::function<void()> m_close;
    std::shared_ptr<SettingsScreenPresenter> m_presenter;

    SheetTitleBar m_bar;
    Gtk::ScrolledWindow m_scroller;
    Gtk::Box m_page{Gtk::Orientation::VERTICAL, 18};
    std::vector<GtkWidget*> m_sections;

    std::vector<Binding> m_bindings;
    std::vector<std::pair<std::string, Gtk::Switch*>> m_toggles;
    std::vector<std::pair<std::string, Gtk::DropDown*>> m_pickers;
    std::vector<std::pair<std::string, Gtk::Entry*>> m_fields;
    std::vector<std::pair<std::string, Gtk::Button*>> m_buttons;

    Gtk::Label* m_unsavedNote = nullptr;
    Gtk::Label* m_themeSwatch = nullptr;
    Gtk::Button* m_clearWallpaper = nullptr;
    Gtk::Label* m_wallpaperNote = nullptr;
    Gtk::Label* m_blurCaption = nullptr;
    Gtk::Scale* m_blurSlider = nullptr;
    Gtk::Label* m_dimCaption = nullptr;
    Gtk::Scale* m_dimSlider = nullptr;

    Gtk::Entry* m_torHost = nullptr;
    Gtk::Entry* m_torPort = nullptr;
    Gtk::Spinner* m_torSpinner = nullptr;
    Gtk::Label* m_torStatus = nullptr;
    std::vector<sigc::connection> m_torHandlers;

    Gtk::Entry* m_trackerInput = nullptr;
    Gtk::Label* m_validationNote = nullptr;
    Gtk::Box* m_trackerRows = nullptr;
    std::vector<std::string> m_shownTrackerDomains;

    Gtk::Entry* m_feedInput = nullptr;
    Gtk::Box* m_feedRows = nullptr;
    std::vector<std::string> m_shownFeeds;

    Gtk::Switch* m_vaultGate = nullptr;
    sigc::connection m_vaultGateHandler;
    Gtk::Label* m_vaultGateNote = nullptr;

    GtkFileChooserNative* m_photoPicker = nullptr;
    bool m_rendering = false;
    ObservationToken m_observation;
};

} // namespace sorvanite
