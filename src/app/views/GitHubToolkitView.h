/*
 * Declares a GTK sheet that draws itself from a GitHubToolkitState and passes the user's edits and
 * actions to a presenter it holds by shared pointer. The build functions each lay out one part of
 * the sheet, while render() and renderLists() take a whole state to show. The public accessors
 * hand out the live widgets by reference or pointer, so a caller acts on the sheet's own controls
 * and not on copies. The widgets, the presenter and the observation are members, so their
 * declaration order also sets the order in which they are torn down.
 */
#pragma once

#include "presenters/GitHubToolkitPresenter.h"
#include "views/ShareDialog.h"
#include "views/SheetTitleBar.h"

#include <adwaita.h>
#include <array>
#include <functional>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/passwordentry.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/togglebutton.h>
#include <memory>
#include <vector>

namespace sorvanite {

// The GitHub toolkit sheet: the title "GitHub Research Toolkit" with "Done", the quota banner,
// the section picker, the shared status line and the selected tab (Lookup, Search & API,
// Downloads, Identity). Verified downloads are offered through the share dialog.
class GitHubToolkitView final : public Gtk::Box {
public:
    // The app's sheet: the browser's services, the display's clipboard and the kill-switch path.
    // `close` ends the sheet; it runs from the main loop after the action that closed it returned.
    GitHubToolkitView(std::shared_ptr<BrowserViewModel> browser, std::function<void()> close);
    // Takes the services ready-made, so the sheet can be set up without a BrowserViewModel.
    GitHubToolkitView(GitHubToolkitPresenter::Services services, std::function<void()> close);
    ~GitHubToolkitView() override;

    GitHubToolkitPresenter& presenter() { return *m_presenter; }
    // Valid for 0 to 3. at() throws std::out_of_range for anything else, and a negative index is
    // caught too: -1 becomes the largest std::size_t.
    Gtk::ToggleButton& tabButton(int tab) { return m_tabs.at(static_cast<std::size_t>(tab)); }
    Gtk::Button& clearPATButton() { return m_clearPAT; }
    // "Clear PAT" is offered (while hidden it only keeps its place in the banner).
    bool showsClearPAT() const { return m_clearPAT.get_opacity() > 0 && m_clearPAT.get_sensitive(); }
    Gtk::Box& banner() { return m_banner; }
    Gtk::Label& quotaLabel() { return m_quota; }
    Gtk::Label& statusLabel() { return m_status; }
    Gtk::Entry& repositoryField() { return m_repoField; }
    Gtk::Button& inspectButton() { return m_inspect; }
    // Reads the group's own visible flag, so it can be true while the stack shows another page.
    // The group must have been built before this is called, as the pointer starts out null.
    bool showsQuickOpen() const { return gtk_widget_get_visible(m_quickOpenGroup); }
    // Valid for 0 to 4; at() throws for any other index.
    Gtk::Button& quickOpenButton(int index) { return m_quickOpen.at(static_cast<std::size_t>(index)); }
    bool showsMetadata() const { return gtk_widget_get_visible(m_metadataGroup); }
    Glib::ustring metadataHeader() const;
    bool showsIssues() const { return gtk_widget_get_visible(m_issuesGroup); }
    Glib::ustring issuesHeader() const;
    // The vector is a copy but the buttons are not: the caller's list does not follow later
    // changes, and its pointers are good only as long as those buttons live.
    std::vector<Gtk::Button*> issueButtons() const { return m_issueButtons; }
    Gtk::PasswordEntry& tokenField() { return m_tokenField; }
    Gtk::Button& sealPATButton() { return m_sealPAT; }
    Gtk::Button& searchButton() { return m_search; }
    std::vector<Gtk::Button*> searchResultButtons() const { return m_searchButtons; }
    Gtk::Button& getEndpointButton() { return m_getEndpoint; }
    Gtk::Label& apiOutputLabel() { return m_apiOutput; }
    Gtk::Button& branchDownloadButton() { return m_branchDownload; }
    std::vector<Gtk::Button*> assetButtons() const { return m_assetButtons; }
    Gtk::Label& downloadStatusLabel() { return m_downloadStatus; }
    Gtk::Button& shareDownloadButton() { return m_shareDownload; }
    Gtk::Label& snippetLabel() { return m_snippet; }
    // The view keeps ownership; null while it holds no dialog.
    ShareDialog* shareDialog() const { return m_shareDialog.get(); }

private:
    void buildLookup();
    void buildSearchAndAPI();
    void buildDownloads();
    void buildIdentity();
    void render(const GitHubToolkitState& state);
    void renderLists(const GitHubToolkitState& state);
    Gtk::Box& addPage(const char* name);
    // Static, so it cannot record the group itself: a caller that wants to show or hide the group
    // later has to keep the returned widget.
    static GtkWidget* addGroup(Gtk::Box& page, const std::string& title, Gtk::Widget& content);
    // Gtk::Editable is the interface that Entry and PasswordEntry share, so one helper serves both
    // kinds of field, with the presenter's setter chosen by member pointer.
    void bindField(Gtk::Editable& field, void (GitHubToolkitPresenter::*setter)(std::string));

    std::function<void()> m_close;
    // Declared ahead of the widgets, so this reference is released only after the widget members
    // are destroyed.
    std::shared_ptr<GitHubToolkitPresenter> m_presenter;

    SheetTitleBar m_bar;
    Gtk::Box m_banner{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label m_quota;
    Gtk::Button m_clearPAT;
    Gtk::Box m_picker{Gtk::Orientation::HORIZONTAL, 0};
    std::array<Gtk::ToggleButton, 4> m_tabs;
    Gtk::Label m_status;
    Gtk::Stack m_stack;

    // Lookup.
    Gtk::Entry m_repoField;
    Gtk::Button m_inspect;
    Gtk::Spinner m_inspectSpinner;
    GtkWidget* m_quickOpenGroup = nullptr;
    std::array<Gtk::Button, 5> m_quickOpen;
    GtkWidget* m_metadataGroup = nullptr;
    Gtk::Label m_description;
    Gtk::Label m_metadataLine;
    GtkWidget* m_issuesGroup = nullptr;
    Gtk::Box m_issueRows{Gtk::Orientation::VERTICAL, 4};
    std::vector<Gtk::Button*> m_issueButtons;

    // Search & API.
    Gtk::PasswordEntry m_tokenField;
    Gtk::Button m_sealPAT;
    Gtk::Entry m_searchField;
    Gtk::Button m_search;
    Gtk::Box m_searchRows{Gtk::Orientation::VERTICAL, 4};
    std::vector<Gtk::Button*> m_searchButtons;
    Gtk::Entry m_apiPathField;
    Gtk::Button m_getEndpoint;
    Gtk::Label m_apiOutput;

    // Downloads.
    Gtk::Entry m_branchField;
    Gtk::Button m_branchDownload;
    GtkWidget* m_releasesGroup = nullptr;
    Gtk::Box m_releaseRows{Gtk::Orientation::VERTICAL, 10};
    std::vector<Gtk::Button*> m_assetButtons;
    GtkWidget* m_resultGroup = nullptr;
    Gtk::Label m_downloadStatus;
    Gtk::Button m_shareDownload;

    // Identity.
    Gtk::Entry m_handleField;
    Gtk::Entry m_userIDField;
    Gtk::Label m_noreply;
    Gtk::Button m_saveIdentity;
    Gtk::Button m_login;
    Gtk::Label m_snippet;
    Gtk::Button m_copySnippet;
    Gtk::Label m_snippetNote;

    // The group titles as texts (the groups hold them as escaped markup).
    std::string m_metadataTitle;
    std::string m_issuesTitle;
    std::vector<GitHubToolkitState::IssueRow> m_shownIssues;
    std::vector<GitHubToolkitState::SearchRow> m_shownSearch;
    std::vector<GitHubToolkitState::ReleaseBlock> m_shownReleases;
    std::unique_ptr<ShareDialog> m_shareDialog;
    bool m_rendering = false;
    // Declared last, so it is destroyed first, while the widgets and the presenter reference are
    // still in place. New members belong above it.
    ObservationToken m_observation;
};

} // namespace sorvanite
