/*
 * Builds the GitHub toolkit sheet: a quota banner, four linked tabs, a status line and a stack of
 * four pages. The view keeps no logic of its own: edits and clicks go to the presenter, whose
 * observed state comes back through render(), which writes it into the widgets. Because those
 * writes fire the same signals as the user's edits, m_rendering is raised during a render and the
 * handlers of fields and tabs ignore signals while it is up. The pages are built before the first
 * render, since render() uses their names and stored group pointers. Result rows are rebuilt only
 * when their data differs from what was last shown.
 */
#include "views/GitHubToolkitView.h"

#include "views/SheetStyleRules.h"
#include "views/VaultClipboard.h"
#include "views/WidgetDecoration.h"

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/window.h>

namespace sorvanite {
namespace {

// Installed by the constructor. The class names must match the strings given to style() and
// add_css_class() below; a mistyped one is ignored silently and the widget keeps its default look.
constexpr const char* gitHubToolkitRules = R"css(
.sorvanite-github-page { padding: 12px; }
.sorvanite-github-banner { padding: 8px 12px; }
.sorvanite-github-picker { margin: 0 12px 8px 12px; }
.sorvanite-github-picker button { padding-left: 8px; padding-right: 8px; }
.sorvanite-github-status { margin: 0 12px 6px 12px; }
.sorvanite-github-caption { font-size: 0.85em; }
.sorvanite-github-caption2 { font-size: 0.75em; }
.sorvanite-github-mono { font-family: monospace; }
.sorvanite-github-bold { font-weight: bold; }
.sorvanite-github-semibold { font-weight: 600; }
.sorvanite-github-clear { font-size: 0.85em; font-weight: bold; min-height: 0; padding: 2px 6px; }
)css";

// The label is managed, so the container it is appended to owns it. Callers append it at once and
// keep no pointer to it.
Gtk::Label* makeLine(const std::string& text, std::initializer_list<const char*> classes, ShellColor color)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    leadingLabel(*label);
    style(*label, classes);
    setForegroundColor(*label, color);
    return label;
}

// A plain entry of the toolkit: no capitalisation, no spell checking, return does nothing.
void plainEntry(Gtk::Entry& entry, std::string_view placeholder)
{
    entry.set_placeholder_text(std::string(placeholder));
    entry.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    entry.set_activates_default(false);
}

// A list row: a flat button around `content`.
Gtk::Button* rowButton(Gtk::Widget& content, std::vector<Gtk::Button*>& rows, std::function<void()> clicked)
{
    // The row is managed by the box it goes into, while `rows` keeps a plain pointer in display
    // order. Whoever empties that box must empty `rows` too, or the pointers dangle.
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->add_css_class("flat");
    button->set_child(content);
    button->signal_clicked().connect(std::move(clicked));
    rows.push_back(button);
    return button;
}

// Asks for the first child anew in each round, because removing a widget unlinks it from its
// siblings. Managed children are destroyed as they leave the box.
void clearBox(Gtk::Box& box)
{
    while (auto* child = box.get_first_child())
        box.remove(*child);
}

} // namespace

// Only assembles the services, with a clipboard of its own; all widget setup happens in the
// constructor below.
GitHubToolkitView::GitHubToolkitView(std::shared_ptr<BrowserViewModel> browser, std::function<void()> close)
    : GitHubToolkitView(GitHubToolkitPresenter::Services::fromBrowser(browser, std::make_shared<VaultClipboard>()),
                        std::move(close))
{
}

// The title bar's callback uses m_presenter before it is set, which works because it captures
// `this` and reads the member only when the user activates it, after the body below has run.
GitHubToolkitView::GitHubToolkitView(GitHubToolkitPresenter::Services services, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_close(std::move(close))
    , m_bar(GitHubToolkitPresenter::title, [this] { m_presenter->done(); })
{
    installSheetStyleRules(gitHubToolkitRules);
    // The callback captures a copy of m_close and not `this`, so it can still run if the view has
    // gone by then. Going through the idle queue lets the click handler that asked for closing
    // return before the sheet is torn down.
    m_presenter = GitHubToolkitPresenter::create(std::move(services),
                                                 [close = m_close] { Glib::signal_idle().connect_once(close); });
    using P = GitHubToolkitPresenter;
    append(m_bar);

    // Quota banner.
    style(m_banner, {"sorvanite-github-banner"});
    // Taking the spare width pushes the clear button to the far end of the banner.
    leadingLabel(m_quota).set_hexpand(true);
    style(m_quota, {"sorvanite-github-caption", "sorvanite-github-mono"});
    setForegroundColor(m_quota, ShellColor::secondary);
    m_banner.append(m_quota);
    m_clearPAT.set_label(std::string(P::clearPATTitle));
    style(m_clearPAT, {"flat", "sorvanite-github-clear"});
    setForegroundColor(m_clearPAT, ShellColor::red);
    m_clearPAT.set_valign(Gtk::Align::CENTER);
    m_clearPAT.signal_clicked().connect([this] { m_presenter->clearPAT(); });
    m_banner.append(m_clearPAT);
    append(m_banner);

    // Section picker.
    style(m_picker, {"linked", "sorvanite-github-picker"});
    setAccessibleLabel(m_picker, P::sectionPickerLabel);
    for (int tab = 0; tab < 4; ++tab) {
        auto& button = m_tabs.at(static_cast<std::size_t>(tab));
        button.set_label(std::string(P::tabTitles[tab]));
        wrappingButton(button);
        button.set_hexpand(true);
        // Grouping makes the toggles exclude each other. The first button is the group's leader,
        // so it is skipped: it cannot join itself.
        if (tab > 0)
            button.set_group(m_tabs.front());
        button.signal_toggled().connect([this, tab] {
            // A switch toggles two buttons. Going from tab 0 to tab 2, button 0 reports inactive
            // and is ignored, and button 2 reports active and calls setSelectedTab(2). The
            // m_rendering test drops the toggles that render() causes itself.
            if (!m_rendering && m_tabs.at(static_cast<std::size_t>(tab)).get_active())
                m_presenter->setSelectedTab(tab);
        });
        m_picker.append(button);
    }
    append(m_picker);

    leadingLabel(m_status);
    m_status.set_selectable(false);
    style(m_status, {"sorvanite-github-caption", "sorvanite-github-status"});
    setForegroundColor(m_status, ShellColor::accent);
    append(m_status);

    // The stack takes all height left under the banner, tabs and status line, so each page scrolls
    // inside it.
    m_stack.set_vexpand(true);
    m_stack.set_transition_type(Gtk::StackTransitionType::NONE);
    append(m_stack);
    // These must run before the first render below: they set the group pointers it shows and
    // hides, and add the stack pages it selects by name.
    buildLookup();
    buildSearchAndAPI();
    buildDownloads();
    buildIdentity();

    // Once per presentation, however often the sheet is mapped again.
    signal_map().connect([this] { m_presenter->appear(); });
    // Fills the widgets from the current state, so the sheet is right before any change arrives.
    // The observer captures `this`, so the subscription must not outlive the view.
    render(m_presenter->state.get());
    m_observation = m_presenter->state.observe([this](const GitHubToolkitState& state) { render(state); });
}

GitHubToolkitView::~GitHubToolkitView()
{
    // Dropped first: a dialog still up goes without answering into the presenter.
    m_shareDialog.reset();
}

// Adds a scrolling page to the stack and returns its inner box to fill. `name` must be one of the
// strings in the `pages` array of render(). With horizontal scrolling off, the content has to fit
// the sheet's width, and only its height may overflow.
Gtk::Box& GitHubToolkitView::addPage(const char* name)
{
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    auto* page = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    page->add_css_class("sorvanite-github-page");
    scroller->set_child(*page);
    m_stack.add(*scroller, name);
    return *page;
}

// Wraps `content` in a titled libadwaita group, through the C API. The page owns the group, so the
// returned pointer is borrowed and valid while the group stays in the page. Callers keep it only
// where render() later hides or retitles the group.
GtkWidget* GitHubToolkitView::addGroup(Gtk::Box& page, const std::string& title, Gtk::Widget& content)
{
    GtkWidget* group = adw_preferences_group_new();
    setGroupTitle(group, title);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(group), GTK_WIDGET(content.gobj()));
    gtk_box_append(page.gobj(), group);
    return group;
}

// Sends each edit of `field` to the given presenter setter. The handler keeps a reference to the
// field, so this is meant for member widgets and not for temporaries.
void GitHubToolkitView::bindField(Gtk::Editable& field, void (GitHubToolkitPresenter::*setter)(std::string))
{
    field.signal_changed().connect([this, &field, setter] {
        // Without this test, text written by render() would be sent back to the presenter as if
        // the user had typed it.
        if (!m_rendering)
            ((*m_presenter).*setter)(field.get_text());
    });
}

void GitHubToolkitView::buildLookup()
{
    using P = GitHubToolkitPresenter;
    auto& page = addPage("lookup");

    auto* repository = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    plainEntry(m_repoField, P::repositoryPlaceholder);
    // A hint for on-screen keyboards and input methods; it does not restrict what can be typed.
    m_repoField.set_input_purpose(Gtk::InputPurpose::URL);
    bindField(m_repoField, &P::setRepoInput);
    repository->append(m_repoField);
    auto* inspectContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* inspectLabel = Gtk::make_managed<Gtk::Label>(std::string(P::inspectTitle));
    // The label takes the free width, so the spinner sits at the button's far edge.
    inspectLabel->set_hexpand(true);
    inspectLabel->set_xalign(0);
    inspectContent->append(*inspectLabel);
    inspectContent->append(m_inspectSpinner);
    m_inspect.set_child(*inspectContent);
    m_inspect.signal_clicked().connect([this] { m_presenter->fetchRepoOverview(); });
    repository->append(m_inspect);
    addGroup(page, std::string(P::repositoryHeader), *repository);

    auto* quickScroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // The five buttons may be wider than the sheet: the row scrolls sideways and never vertically,
    // so it keeps its natural height.
    quickScroller->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::NEVER);
    quickScroller->set_has_frame(false);
    auto* quickRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    for (int index = 0; index < 5; ++index) {
        auto& button = m_quickOpen.at(static_cast<std::size_t>(index));
        button.set_label(std::string(P::quickOpenTitles[index]));
        // `index` is captured by value, and the presenter gets the button's position, so the order
        // of quickOpenTitles decides what each button means.
        button.signal_clicked().connect([this, index] { m_presenter->quickOpen(index); });
        quickRow->append(button);
    }
    quickScroller->set_child(*quickRow);
    m_quickOpenGroup = addGroup(page, std::string(P::quickOpenHeader), *quickScroller);

    auto* metadata = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    leadingLabel(m_description);
    style(m_description, {"sorvanite-github-caption"});
    metadata->append(m_description);
    leadingLabel(m_metadataLine);
    style(m_metadataLine, {"sorvanite-github-caption", "sorvanite-github-mono"});
    setForegroundColor(m_metadataLine, ShellColor::secondary);
    metadata->append(m_metadataLine);
    // The title is a placeholder: the group is hidden until the state has a metadata header, which
    // then replaces it.
    m_metadataGroup = addGroup(page, "Metadata", *metadata);

    // Also a starting title, replaced by the first render. The row box is a member, since
    // renderLists() refills it later.
    m_issuesGroup = addGroup(page, "Open Issues & PRs (0)", m_issueRows);
}

void GitHubToolkitView::buildSearchAndAPI()
{
    using P = GitHubToolkitPresenter;
    auto& page = addPage("search");

    // The token field is masked without a peek button; a masked text offers no copy or cut, so
    // the token cannot reach the clipboard from here.
    auto* token = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    m_tokenField.set_show_peek_icon(false);
    // With undo off, a token that was cleared or replaced cannot be brought back from the field's
    // edit history.
    gtk_editable_set_enable_undo(GTK_EDITABLE(m_tokenField.gobj()), FALSE);
    gtk_password_entry_set_extra_menu(m_tokenField.gobj(), nullptr);
    m_tokenField.property_placeholder_text() = std::string(P::tokenPlaceholder);
    // Read straight from the field's own (non-pageable) buffer: no plain copy per keystroke.
    m_tokenField.signal_changed().connect([this] {
        if (!m_rendering)
            m_presenter->setToken(gtk_editable_get_text(GTK_EDITABLE(m_tokenField.gobj())));
    });
    token->append(m_tokenField);
    m_sealPAT.set_label(std::string(P::sealPATTitle));
    m_sealPAT.signal_clicked().connect([this] { m_presenter->sealPAT(); });
    token->append(m_sealPAT);
    addGroup(page, std::string(P::tokenHeader), *token);

    auto* search = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    plainEntry(m_searchField, P::searchPlaceholder);
    bindField(m_searchField, &P::setSearchQuery);
    search->append(m_searchField);
    m_search.set_label(std::string(P::searchTitle));
    m_search.signal_clicked().connect([this] { m_presenter->searchRepos(); });
    search->append(m_search);
    // Results go below the button in the same group; the box stays empty until renderLists() fills
    // it.
    search->append(m_searchRows);
    addGroup(page, std::string(P::searchHeader), *search);

    auto* console = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    plainEntry(m_apiPathField, P::apiPathPlaceholder);
    style(m_apiPathField, {"sorvanite-github-caption", "sorvanite-github-mono"});
    bindField(m_apiPathField, &P::setAPIPath);
    console->append(m_apiPathField);
    m_getEndpoint.set_label(std::string(P::getEndpointTitle));
    m_getEndpoint.signal_clicked().connect([this] { m_presenter->runRawAPI(); });
    console->append(m_getEndpoint);
    // Selectable, so the output can be marked and copied.
    leadingLabel(m_apiOutput).set_selectable(true);
    style(m_apiOutput, {"sorvanite-github-caption2", "sorvanite-github-mono"});
    console->append(m_apiOutput);
    addGroup(page, P::consoleHeader(), *console);
}

// The branch group is always shown. The release and result groups are kept as pointers, because
// render() hides them while there are no releases or no download status.
void GitHubToolkitView::buildDownloads()
{
    using P = GitHubToolkitPresenter;
    auto& page = addPage("downloads");

    auto* branch = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    plainEntry(m_branchField, P::branchPlaceholder);
    bindField(m_branchField, &P::setBranchInput);
    branch->append(m_branchField);
    m_branchDownload.set_label(std::string(P::branchDownloadTitle));
    m_branchDownload.signal_clicked().connect([this] { m_presenter->downloadBranchZIP(); });
    branch->append(m_branchDownload);
    addGroup(page, std::string(P::branchHeader), *branch);

    m_releasesGroup = addGroup(page, std::string(P::releaseAssetsHeader), m_releaseRows);

    auto* result = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    leadingLabel(m_downloadStatus).set_selectable(true);
    style(m_downloadStatus, {"sorvanite-github-caption", "sorvanite-github-mono"});
    result->append(m_downloadStatus);
    m_shareDownload.set_label(std::string(P::shareDownloadTitle));
    // No dialog opens here. The presenter handles the click, and render() opens the dialog once
    // the state carries a share URL.
    m_shareDownload.signal_clicked().connect([this] { m_presenter->shareVerifiedDownload(); });
    result->append(m_shareDownload);
    m_resultGroup = addGroup(page, std::string(P::verificationHeader), *result);
}

void GitHubToolkitView::buildIdentity()
{
    using P = GitHubToolkitPresenter;
    auto& page = addPage("identity");

    auto* identity = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    plainEntry(m_handleField, P::handlePlaceholder);
    bindField(m_handleField, &P::setPseudoHandle);
    identity->append(m_handleField);
    plainEntry(m_userIDField, P::userIDPlaceholder);
    // Suggests a numeric on-screen keyboard but filters nothing, so other characters can still
    // reach setPseudoUserID().
    m_userIDField.set_input_purpose(Gtk::InputPurpose::DIGITS);
    bindField(m_userIDField, &P::setPseudoUserID);
    identity->append(m_userIDField);
    leadingLabel(m_noreply);
    style(m_noreply, {"sorvanite-github-caption", "sorvanite-github-mono"});
    setForegroundColor(m_noreply, ShellColor::green);
    identity->append(m_noreply);
    m_saveIdentity.set_label(std::string(P::saveIdentityTitle));
    m_saveIdentity.signal_clicked().connect([this] { m_presenter->saveIdentity(); });
    identity->append(m_saveIdentity);
    m_login.set_label(std::string(P::loginTitle));
    m_login.signal_clicked().connect([this] { m_presenter->openLoginTab(); });
    identity->append(m_login);
    addGroup(page, std::string(P::identityHeader), *identity);

    auto* snippet = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    leadingLabel(m_snippet).set_selectable(true);
    style(m_snippet, {"sorvanite-github-caption2", "sorvanite-github-mono"});
    snippet->append(m_snippet);
    m_copySnippet.set_label(std::string(P::copySnippetTitle));
    m_copySnippet.signal_clicked().connect([this] { m_presenter->copySnippet(); });
    snippet->append(m_copySnippet);
    // Fixed text, set once here; render() does not touch it.
    leadingLabel(m_snippetNote).set_text(std::string(P::snippetNote));
    style(m_snippetNote, {"sorvanite-github-caption2"});
    setForegroundColor(m_snippetNote, ShellColor::secondary);
    snippet->append(m_snippetNote);
    addGroup(page, std::string(P::snippetHeader), *snippet);
}

// Returns the last title given to the group. render() leaves it alone when the state has no
// metadata header, so it can hold an earlier title while the group is hidden.
Glib::ustring GitHubToolkitView::metadataHeader() const
{
    return m_metadataTitle;
}

Glib::ustring GitHubToolkitView::issuesHeader() const
{
    return m_issuesTitle;
}

void GitHubToolkitView::render(const GitHubToolkitState& state)
{
    // Stays up until the lists are done, so that every field and tab write below is ignored by the
    // handlers.
    m_rendering = true;
    auto setText = [](Gtk::Editable& field, const std::string& text) {
        // Writes only on a difference, because setting an entry's text moves its cursor. When the
        // user types "abc" and the state comes back as "abc", nothing is written and typing goes
        // on undisturbed.
        if (field.get_text().raw() != text)
            field.set_text(text);
    };

    m_quota.set_text(state.quotaText);
    // Hidden, the button keeps its place: the banner, and everything below it, stays where it is
    // when a token comes or goes.
    m_clearPAT.set_opacity(state.showsClearPAT ? 1 : 0);
    // Opacity alone would leave an invisible button that still takes clicks and focus, so it is
    // also made insensitive, taken out of pointer targeting and hidden from assistive technology.
    m_clearPAT.set_sensitive(state.showsClearPAT);
    m_clearPAT.set_can_target(state.showsClearPAT);
    gtk_accessible_update_state(GTK_ACCESSIBLE(m_clearPAT.gobj()), GTK_ACCESSIBLE_STATE_HIDDEN,
                                !state.showsClearPAT, -1);
    // An index outside 0 to 3 falls to the last page: both -1 and 7 give tab 3, "identity".
    int tab = state.selectedTab >= 0 && state.selectedTab < 4 ? state.selectedTab : 3;
    m_tabs.at(static_cast<std::size_t>(tab)).set_active(true);
    // Must stay in the order of the tab buttons, with the names the build methods gave to
    // addPage().
    static constexpr const char* pages[4] = {"lookup", "search", "downloads", "identity"};
    m_stack.set_visible_child(pages[tab]);
    m_status.set_visible(state.statusMessage.has_value());
    m_status.set_text(state.statusMessage.value_or(""));

    // Lookup.
    setText(m_repoField, state.repoInput);
    // While a request runs, the inspect, search, endpoint and branch download buttons are all
    // disabled by this same flag.
    m_inspect.set_sensitive(!state.isBusy);
    m_inspectSpinner.set_visible(state.isBusy);
    m_inspectSpinner.set_spinning(state.isBusy);
    gtk_widget_set_visible(m_quickOpenGroup, state.showsQuickOpen);
    gtk_widget_set_visible(m_metadataGroup, state.metadataHeader.has_value());
    // The assignment inside the call keeps a copy for metadataHeader() and passes the same text to
    // the group.
    if (state.metadataHeader)
        setGroupTitle(m_metadataGroup, m_metadataTitle = *state.metadataHeader);
    m_description.set_visible(state.metadataDescription.has_value());
    m_description.set_text(state.metadataDescription.value_or(""));
    m_metadataLine.set_text(state.metadataLine);
    gtk_widget_set_visible(m_issuesGroup, !state.issueRows.empty());
    setGroupTitle(m_issuesGroup, m_issuesTitle = state.issuesHeader);

    // Search & API.
    const auto& token = m_presenter->token();
    // The token comes from the presenter, not from the state. Comparing through a view makes no
    // copy of the field's text, and the field is written only when the two differ, as after the
    // presenter drops the token.
    if (std::string_view(gtk_editable_get_text(GTK_EDITABLE(m_tokenField.gobj()))) != token.get())
        gtk_editable_set_text(GTK_EDITABLE(m_tokenField.gobj()), token.c_str());
    m_sealPAT.set_visible(state.showsSealPAT);
    setText(m_searchField, state.searchQuery);
    m_search.set_sensitive(!state.isBusy);
    setText(m_apiPathField, state.apiPath);
    m_getEndpoint.set_sensitive(!state.isBusy);
    m_apiOutput.set_visible(!state.apiOutputShown.empty());
    m_apiOutput.set_text(state.apiOutputShown);

    // Downloads.
    setText(m_branchField, state.branchInput);
    m_branchDownload.set_sensitive(!state.isBusy);
    gtk_widget_set_visible(m_releasesGroup, !state.releaseBlocks.empty());
    gtk_widget_set_visible(m_resultGroup, !state.downloadStatus.empty());
    m_downloadStatus.set_text(state.downloadStatus);
    m_shareDownload.set_visible(state.showsShareDownload);

    // Identity.
    setText(m_handleField, state.pseudoHandle);
    setText(m_userIDField, state.pseudoUserID);
    m_noreply.set_visible(state.noreplyLine.has_value());
    m_noreply.set_text(state.noreplyLine.value_or(""));
    m_snippet.set_text(state.setupSnippet);

    renderLists(state);
    m_rendering = false;

    // The state may be rendered many times while its share URL is set, so an active dialog is left
    // alone. Once it is no longer active, a new URL replaces it, and its callback reports the
    // closing to the presenter.
    if (state.shareURL && !(m_shareDialog && m_shareDialog->isActive())) {
        // Null when the view is not inside a window; the dialog then gets no parent.
        auto* root = dynamic_cast<Gtk::Window*>(get_root());
        m_shareDialog = std::make_unique<ShareDialog>(root, std::vector{*state.shareURL},
                                                                    [this] { m_presenter->shareClosed(); });
    }
}

// Each list is compared with the copy last shown and rebuilt only on a change. Typing in a field
// or a new status message thus leaves the rows, and any keyboard focus in them, as they are.
void GitHubToolkitView::renderLists(const GitHubToolkitState& state)
{
    if (state.issueRows != m_shownIssues) {
        m_shownIssues = state.issueRows;
        clearBox(m_issueRows);
        // clearBox() has just destroyed these buttons, so their pointers must go before new rows
        // are added.
        m_issueButtons.clear();
        for (const auto& row : state.issueRows) {
            auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            lines->append(*makeLine(row.titleLine, {"sorvanite-github-caption", "sorvanite-github-semibold"},
                                    ShellColor::primary));
            if (row.authorLine)
                lines->append(*makeLine(*row.authorLine, {"sorvanite-github-caption2"}, ShellColor::secondary));
            // The number is copied into the handler, because `row` refers to a state that may be
            // gone by the time of the click.
            m_issueRows.append(*rowButton(*lines, m_issueButtons,
                                          [this, number = row.number] { m_presenter->openIssue(number); }));
        }
    }
    if (state.searchRows != m_shownSearch) {
        m_shownSearch = state.searchRows;
        clearBox(m_searchRows);
        m_searchButtons.clear();
        for (const auto& row : state.searchRows) {
            auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
            lines->append(*makeLine(row.titleLine, {"sorvanite-github-caption", "sorvanite-github-bold"},
                                    ShellColor::primary));
            if (row.description) {
                auto* description = makeLine(*row.description, {"sorvanite-github-caption2"}, ShellColor::secondary);
                // The line limit works only together with ellipsizing: a long description is cut
                // with an ellipsis at the end of its second line.
                description->set_lines(2);
                description->set_ellipsize(Pango::EllipsizeMode::END);
                lines->append(*description);
            }
            m_searchRows.append(*rowButton(*lines, m_searchButtons,
                                           [this, name = row.fullName] { m_presenter->openSearchResult(name); }));
        }
    }
    if (state.releaseBlocks != m_shownReleases) {
        m_shownReleases = state.releaseBlocks;
        clearBox(m_releaseRows);
        // One flat list across all releases. If the first release has 2 assets and the second has
        // 3, entry 2 is the second release's first asset, and its click calls downloadAsset(1, 0).
        m_assetButtons.clear();
        for (std::size_t release = 0; release < state.releaseBlocks.size(); ++release) {
            const auto& block = state.releaseBlocks[release];
            auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
            stack->append(*makeLine(block.titleLine, {"sorvanite-github-bold"}, ShellColor::primary));
            for (std::size_t asset = 0; asset < block.assets.size(); ++asset) {
                auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
                auto* name = makeLine(block.assets[asset].name, {"sorvanite-github-caption"}, ShellColor::accent);
                name->set_hexpand(true);
                row->append(*name);
                auto* size = makeLine(block.assets[asset].sizeText, {"sorvanite-github-caption2"}, ShellColor::secondary);
                size->set_valign(Gtk::Align::CENTER);
                row->append(*size);
                // Assets are addressed by position, not by name, so the indices must match the
                // presenter's current release order. Rebuilding whenever the blocks change keeps
                // them in step.
                stack->append(*rowButton(*row, m_assetButtons,
                                         [this, release, asset] { m_presenter->downloadAsset(release, asset); }));
            }
            // A release without assets still gets its title line.
            m_releaseRows.append(*stack);
        }
    }
}

} // namespace sorvanite
