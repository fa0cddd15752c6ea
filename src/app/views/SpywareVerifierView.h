#pragma once

#include "presenters/SpywareVerifierPresenter.h"
#include "views/ShareDialog.h"
#include "views/SheetTitleBar.h"
#include "views/VaultMessageDialog.h"
#include "webkit/GObjectPointer.h"

#include <adwaita.h>
#include <array>
#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <memory>
#include <optional>
#include <vector>

namespace sorvanite {

// The spyware verifier sheet: the title "Spyware & MVT Verifier" with "Done", then the engine's
// telemetry tiles, the indicator check, the feed, import, scan and triage actions with the
// status line, the latest report with its explain and export buttons, and the detection log,
// each under its header. A scan target is picked as a file or as a folder (a desktop file
// chooser picks one or the other); exports are offered through the share dialog.
class SpywareVerifierView final : public Gtk::Box {
public:
    // `close` ends the sheet; it runs from the main loop after "Done" has returned.
    // `feedsBlocked` is the kill-switch gate of feed updates (the app passes
    // SpywareVerifierPresenter::killSwitchGate(browser)); `feedOptions` are for tests.
    SpywareVerifierView(std::shared_ptr<BrowserViewModel> browser, SpywareVerifierPresenter::FeedGate feedsBlocked,
                        std::function<void()> close, FeedDownloadOptions feedOptions = {});
    // The app's sheet: feed updates behind the engine's kill switch, the public feeds' own host.
    SpywareVerifierView(const std::shared_ptr<BrowserViewModel>& browser, std::function<void()> close);
    ~SpywareVerifierView() override;

    SpywareVerifierPresenter& presenter() { return *m_presenter; }
    Gtk::Entry& indicatorField() { return m_indicator; }
    Gtk::Button& checkButton() { return m_check; }
    Gtk::Button& feedButton() { return m_feed; }
    Gtk::Button& importButton() { return m_import; }
    Gtk::Button& scanButton() { return m_scan; }
    Gtk::Button& triageButton() { return m_triage; }
    Gtk::Button& explainButton() { return m_explain; }
    Gtk::Button& exportMarkdownButton() { return m_exportMarkdown; }
    Gtk::Button& exportJSONButton() { return m_exportJSON; }
    Gtk::Button& clearDetectionsButton() { return m_clearDetections; }
    Glib::ustring tileValue(std::size_t index) const { return m_tileValues.at(index).get_text(); }
    bool showsCuratedNotice() const { return m_notice.get_visible(); }
    Glib::ustring statusText() const { return m_status.get_visible() ? m_status.get_text() : Glib::ustring(); }
    std::size_t matchRowCount() const { return m_shownMatches.size(); }
    bool showsReport() const { return gtk_widget_get_visible(m_reportGroup); }
    Glib::ustring reportHeader() const { return groupTitle(m_reportGroup); }
    std::size_t findingRowCount() const { return m_shownReport ? m_shownReport->findings.size() : 0; }
    Glib::ustring detectionsHeader() const { return groupTitle(m_detectionsGroup); }
    bool showsEmptyDetections() const { return m_emptyDetections.get_visible(); }
    ShareDialog* shareDialog() const { return m_shareDialog.get(); }
    // Whether a new report is still to be scrolled into view.
    bool isScrollingToReport() const { return m_scrollToReport.connected(); }
    // The dialog that asks whether to pick a file or a folder, while it is up.
    VaultMessageDialog* scanKindDialog() const { return m_scanKindDialog.get(); }

private:
    void render(const SpywareVerifierState& state);
    void renderReport(const SpywareVerifierState& state);
    void scrollToReportSoon();
    void openImportPicker();
    void openScanKindDialog();
    void openScanPicker(bool folder);
    static void onImportPicked(GtkNativeDialog* dialog, int answer, gpointer self);
    static void onScanPicked(GtkNativeDialog* dialog, int answer, gpointer self);
    static SpywareVerifierPresenter::PickedFiles pickedFiles(GtkNativeDialog* dialog, int answer);
    static GtkWidget* addGroup(Gtk::Box& page, std::string_view title);
    // A group's title is markup: the headers' texts are escaped going in.
    static Glib::ustring groupTitle(GtkWidget* group);

    std::function<void()> m_close;
    std::shared_ptr<SpywareVerifierPresenter> m_presenter;

    SheetTitleBar m_bar;
    Gtk::ScrolledWindow m_scroller;
    Gtk::Box m_page{Gtk::Orientation::VERTICAL, 18};

    std::array<Gtk::Label, 3> m_tileValues;
    Gtk::Label m_notice;

    Gtk::Entry m_indicator;
    Gtk::Button m_check;
    Gtk::Box m_matches{Gtk::Orientation::VERTICAL, 8};
    Gtk::Label m_hint;
    std::vector<SpywareVerifierState::MatchRow> m_shownMatches;

    Gtk::Button m_feed;
    Gtk::Spinner m_feedSpinner;
    Gtk::Label m_status;
    Gtk::Button m_import;
    Gtk::Button m_scan;
    Gtk::Button m_triage;

    GtkWidget* m_reportGroup = nullptr;
    Gtk::Label m_counts;
    Gtk::Box m_findings{Gtk::Orientation::VERTICAL, 6};
    Gtk::Label m_disclaimer;
    Gtk::Button m_explain;
    Gtk::Button m_exportMarkdown;
    Gtk::Button m_exportJSON;
    std::shared_ptr<const SpywareVerifierState::Report> m_shownReport;

    GtkWidget* m_detectionsGroup = nullptr;
    Gtk::Box m_detections{Gtk::Orientation::VERTICAL, 8};
    Gtk::Button m_clearDetections;
    Gtk::Label m_emptyDetections;
    std::vector<SpywareVerifierState::DetectionRow> m_shownDetections;

    GObjectPointer<GtkFileChooserNative> m_importPicker;
    GObjectPointer<GtkFileChooserNative> m_scanPicker;
    std::unique_ptr<VaultMessageDialog> m_scanKindDialog;
    std::unique_ptr<ShareDialog> m_shareDialog;
    sigc::connection m_scrollToReport;
    bool m_rendering = false;
    ObservationToken m_observation;
};

} // namespace sorvanite
