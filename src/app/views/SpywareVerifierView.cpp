/*
 * Builds the sheet's widgets once in the constructor and from then on repaints them from
 * SpywareVerifierState. Clicks and edits go to the presenter, and its state changes come back
 * through one observation into render(), which rebuilds a list only when its data differs from the
 * copy last shown and then opens the dialog the state asks for. The answers of those dialogs go to
 * the presenter as well, so the view decides nothing about the results itself. Callbacks hold a
 * plain `this`, which is why the destructor cuts the observation, the pending idle and the dialogs
 * before the members go.
 */
#include "views/SpywareVerifierView.h"

#include "views/FileChooserFilters.h"
#include "views/FileChooserFolder.h"

#include "views/SheetStyleRules.h"
#include "views/WidgetDecoration.h"

#include <algorithm>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

namespace sorvanite {
namespace {

using P = SpywareVerifierPresenter;
using Tint = SpywareVerifierState::Tint;

// The telemetry tiles' card fill (sRGB 0.06, 0.09, 0.16), the text styles of the rows and the two
// colours the shell's palette does not name.
constexpr const char* spywareVerifierRules = R"css(
.sorvanite-spyware-page { padding: 12px; }
.sorvanite-spyware-tile { background-color: rgb(15, 23, 41); border-radius: 10px; padding-top: 6px;
  padding-bottom: 6px; }
.sorvanite-spyware-tile-value { font-size: 1.25em; font-weight: bold; }
.sorvanite-spyware-caption { font-size: 0.8em; }
.sorvanite-spyware-caption2 { font-size: 0.7em; }
.sorvanite-spyware-mono { font-family: monospace; }
.sorvanite-spyware-bold { font-weight: bold; }
.sorvanite-spyware-semibold { font-weight: 600; }
.sorvanite-spyware-finding { margin-top: 2px; margin-bottom: 2px; }
.sorvanite-spyware-blue { color: #3584e4; }
.sorvanite-spyware-yellow { color: #f6d32d; }
)css";

// Blue and yellow are classes of this sheet, laid over the primary colour; the other tints map
// straight to shell colours. The sheet's rules are installed at a higher priority than the
// shell's, so its blue wins over the shell's white.
void applyTint(Gtk::Widget& widget, Tint tint)
{
    // Both classes go first, since widgets are tinted again on later renders: a tile that turns
    // from yellow to red would otherwise keep the yellow class, which outranks the shell's red.
    widget.remove_css_class("sorvanite-spyware-blue");
    widget.remove_css_class("sorvanite-spyware-yellow");
    switch (tint) {
    case Tint::blue:
        setForegroundColor(widget, ShellColor::primary);
        widget.add_css_class("sorvanite-spyware-blue");
        return;
    case Tint::yellow:
        setForegroundColor(widget, ShellColor::primary);
        widget.add_css_class("sorvanite-spyware-yellow");
        return;
    case Tint::accent:
        setForegroundColor(widget, ShellColor::accent);
        return;
    case Tint::green:
        setForegroundColor(widget, ShellColor::green);
        return;
    case Tint::orange:
        setForegroundColor(widget, ShellColor::orange);
        return;
    case Tint::red:
        setForegroundColor(widget, ShellColor::red);
        return;
    case Tint::primary:
        setForegroundColor(widget, ShellColor::primary);
        return;
    case Tint::secondary:
        setForegroundColor(widget, ShellColor::secondary);
        return;
    }
}

// A left-aligned wrapping line of data text, shown verbatim.
Gtk::Label& appendLine(Gtk::Box& box, const std::string& text, std::initializer_list<const char*> classes, Tint tint)
{
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    for (const char* cssClass : classes)
        label->add_css_class(cssClass);
    label->set_xalign(0);
    label->set_wrap(true);
    // Breaks inside a word when it has to, so a long path or hash without spaces wraps instead of
    // widening the page.
    label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    applyTint(*label, tint);
    box.append(*label);
    // The box owns the label; the reference lets a caller adjust it further, as the detection rows
    // do to limit the target's height.
    return *label;
}

// A button whose label is a symbol and a text.
void decorate(Gtk::Button& button, std::string_view title, const char* icon)
{
    // The content is a plain box set as the button's child, and the constructor relies on that: it
    // casts the feed button's child back to a box to add the spinner.
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(icon);
    content->append(*image);
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(title));
    label->set_xalign(0);
    // The label takes all spare width, so a widget appended after it sits at the trailing edge.
    label->set_hexpand(true);
    content->append(*label);
    button.set_child(*content);
}

// A fixed label's text with inline code (between grave accents) in a monospaced font.
std::string inlineMarkdown(std::string_view text)
{
    // Cuts the text at each grave accent and switches between plain and monospaced with every one.
    // A text with one pair, such as the word ls quoted inside a sentence, gives three pieces: the
    // text before, ls in a tt element, and the text after.
    std::string markup;
    bool code = false;
    std::size_t start = 0;
    // Runs one step past the last character, so the piece after the final accent is written too.
    // For a text of 10 characters, index 10 is the step that does it.
    for (std::size_t index = 0; index <= text.size(); ++index) {
        if (index < text.size() && text[index] != '`')
            continue;
        // Each piece is escaped on its own, before the tags are added, so an ampersand or angle
        // bracket in the text is shown as such while the tags still work as markup.
        markup += Glib::Markup::escape_text(std::string(text.substr(start, index - start))).raw();
        if (index < text.size()) {
            markup += code ? "</tt>" : "<tt>";
            code = !code;
        }
        start = index + 1;
    }
    // An accent without a partner leaves the element open, and Pango rejects markup with an
    // unclosed element.
    if (code)
        markup += "</tt>";
    return markup;
}

} // namespace

// The title bar is made before the presenter exists. That works because its callback reads
// m_presenter only when "Done" is clicked, after the body below has created it.
SpywareVerifierView::SpywareVerifierView(std::shared_ptr<BrowserViewModel> browser,
                                         SpywareVerifierPresenter::FeedGate feedsBlocked, std::function<void()> close,
                                         FeedDownloadOptions feedOptions)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_close(std::move(close))
    , m_bar(P::title, [this] { m_presenter->done(); })
{
    installSheetStyleRules(spywareVerifierRules);
    // Closing waits for the main loop, so a view that `close` destroys is not torn down inside its
    // own button's click handler. The callback is copied into the lambda, so the pending call does
    // not touch the view.
    m_presenter = P::create(std::move(browser), std::move(feedsBlocked),
                            [close = m_close] { Glib::signal_idle().connect_once(close); }, std::move(feedOptions));

    append(m_bar);
    m_page.add_css_class("sorvanite-spyware-page");
    m_scroller.set_child(m_page);
    // The page never scrolls sideways, so its labels have to wrap to fit the sheet's width.
    m_scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_scroller.set_vexpand(true);
    append(m_scroller);

    // Telemetry.
    GtkWidget* summary = addGroup(m_page, P::summaryHeader);
    auto* summaryBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    tiles->set_homogeneous(true);
    tiles->set_margin_top(8);
    tiles->set_margin_bottom(8);
    tiles->set_margin_start(12);
    tiles->set_margin_end(12);
    for (std::size_t index = 0; index < m_tileValues.size(); ++index) {
        auto* tile = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        tile->add_css_class("sorvanite-spyware-tile");
        tile->set_hexpand(true);
        tile->set_valign(Gtk::Align::CENTER);
        auto& value = m_tileValues.at(index);
        value.add_css_class("sorvanite-spyware-tile-value");
        // The value goes in first and the title right after it: render() finds the title as the
        // value's next sibling, so a widget placed between them would stop the titles from being
        // filled in.
        tile->append(value);
        auto* title = Gtk::make_managed<Gtk::Label>();
        title->set_name("tile-title-" + std::to_string(index));
        title->add_css_class("sorvanite-spyware-caption2");
        setForegroundColor(*title, ShellColor::secondary);
        tile->append(*title);
        tiles->append(*tile);
    }
    summaryBox->append(*tiles);
    m_notice.set_text(std::string(P::curatedNoticeText));
    m_notice.add_css_class("sorvanite-spyware-caption2");
    m_notice.set_xalign(0);
    m_notice.set_wrap(true);
    setForegroundColor(m_notice, ShellColor::orange);
    summaryBox->append(m_notice);
    // The libadwaita group is used through its C interface, so the gtkmm box is passed as its
    // underlying widget.
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(summary), GTK_WIDGET(summaryBox->gobj()));

    // Indicator check.
    GtkWidget* check = addGroup(m_page, P::checkHeader);
    auto* checkBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    m_indicator.set_placeholder_text(std::string(P::indicatorPlaceholder));
    m_indicator.set_input_purpose(Gtk::InputPurpose::FREE_FORM);
    // Hints only guide input methods and on-screen keyboards; capitals that are typed still reach
    // the presenter.
    m_indicator.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    // Also fires when render() sets the text. The flag keeps that from going back to the presenter
    // as if the user had typed it.
    m_indicator.signal_changed().connect([this] {
        if (!m_rendering)
            m_presenter->setIndicatorInput(m_indicator.get_text());
    });
    // Enter runs the same check as the button but does not depend on the button's sensitivity, so
    // checkIndicator() can also be called while m_check is disabled.
    m_indicator.signal_activate().connect([this] { m_presenter->checkIndicator(); });
    checkBox->append(m_indicator);
    m_check.set_label(std::string(P::checkTitle));
    m_check.signal_clicked().connect([this] { m_presenter->checkIndicator(); });
    checkBox->append(m_check);
    checkBox->append(m_matches);
    m_hint.add_css_class("sorvanite-spyware-caption");
    m_hint.set_xalign(0);
    m_hint.set_wrap(true);
    setForegroundColor(m_hint, ShellColor::secondary);
    checkBox->append(m_hint);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(check), GTK_WIDGET(checkBox->gobj()));

    // Feeds, imports, scans and the triage.
    GtkWidget* actions = addGroup(m_page, P::actionsHeader);
    auto* actionsBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    decorate(m_feed, P::feedButtonTitle, "view-refresh-symbolic");
    // The spinner joins the box made by decorate(), behind the expanding label, and so shows at
    // the button's trailing edge.
    if (auto* content = dynamic_cast<Gtk::Box*>(m_feed.get_child()))
        content->append(m_feedSpinner);
    m_feed.signal_clicked().connect([this] { m_presenter->updateAmnestyFeeds(); });
    actionsBox->append(m_feed);
    m_status.add_css_class("sorvanite-spyware-caption");
    m_status.set_xalign(0);
    m_status.set_wrap(true);
    m_status.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    m_status.set_selectable(true);
    setForegroundColor(m_status, ShellColor::accent);
    actionsBox->append(m_status);
    decorate(m_import, P::importTitle, "document-open-symbolic");
    m_import.signal_clicked().connect([this] { m_presenter->requestImportPicker(); });
    actionsBox->append(m_import);
    decorate(m_scan, P::scanTitle, "system-search-symbolic");
    m_scan.signal_clicked().connect([this] { m_presenter->requestScanTargetPicker(); });
    actionsBox->append(m_scan);
    auto* tip = Gtk::make_managed<Gtk::Label>();
    // Set as markup, because plain text would show the tags from inlineMarkdown() literally.
    tip->set_markup(inlineMarkdown(P::sysdiagnoseTip));
    tip->add_css_class("sorvanite-spyware-caption2");
    tip->set_xalign(0);
    tip->set_wrap(true);
    setForegroundColor(*tip, ShellColor::secondary);
    actionsBox->append(*tip);
    decorate(m_triage, P::triageTitle, "network-wireless-symbolic");
    m_triage.signal_clicked().connect([this] { m_presenter->runLocalTriage(); });
    actionsBox->append(m_triage);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(actions), GTK_WIDGET(actionsBox->gobj()));

    // Report.
    m_reportGroup = addGroup(m_page, "");
    // The group gets its title from each report's header in renderReport(), and stays hidden while
    // there is no report.
    auto* reportBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    m_counts.add_css_class("sorvanite-spyware-caption");
    m_counts.add_css_class("sorvanite-spyware-bold");
    m_counts.set_xalign(0);
    m_counts.set_wrap(true);
    reportBox->append(m_counts);
    reportBox->append(m_findings);
    m_disclaimer.add_css_class("sorvanite-spyware-caption2");
    m_disclaimer.set_xalign(0);
    m_disclaimer.set_wrap(true);
    setForegroundColor(m_disclaimer, ShellColor::secondary);
    reportBox->append(m_disclaimer);
    m_explain.set_label(std::string(P::explainTitle));
    m_explain.signal_clicked().connect([this] { m_presenter->explainReport(); });
    m_exportMarkdown.set_label(std::string(P::exportMarkdownTitle));
    // The argument selects JSON: false exports Markdown, true exports JSON.
    m_exportMarkdown.signal_clicked().connect([this] { m_presenter->exportReport(false); });
    m_exportJSON.set_label(std::string(P::exportJSONTitle));
    m_exportJSON.signal_clicked().connect([this] { m_presenter->exportReport(true); });
    for (auto* button : {&m_explain, &m_exportMarkdown, &m_exportJSON})
        reportBox->append(*button);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(m_reportGroup), GTK_WIDGET(reportBox->gobj()));

    // Detection log.
    m_detectionsGroup = addGroup(m_page, "");
    auto* detectionsBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    detectionsBox->append(m_detections);
    m_clearDetections.set_label(std::string(P::clearDetectionsTitle));
    m_clearDetections.add_css_class("destructive-action");
    m_clearDetections.signal_clicked().connect([this] { m_presenter->clearDetections(); });
    detectionsBox->append(m_clearDetections);
    m_emptyDetections.set_text(std::string(P::emptyDetectionsText));
    m_emptyDetections.add_css_class("sorvanite-spyware-caption");
    m_emptyDetections.set_xalign(0);
    m_emptyDetections.set_wrap(true);
    setForegroundColor(m_emptyDetections, ShellColor::secondary);
    detectionsBox->append(m_emptyDetections);
    adw_preferences_group_add(ADW_PREFERENCES_GROUP(m_detectionsGroup), GTK_WIDGET(detectionsBox->gobj()));

    // Once per presentation; the engine's counts and log are read again whenever the sheet shows
    // again (the engine announces no changes).
    signal_map().connect([this] {
        m_presenter->appear();
        m_presenter->reloadEngine();
    });
    // The current state is painted before observing starts, so the widgets are filled in without
    // waiting for a first change. m_observation keeps the subscription until the destructor
    // cancels it.
    render(m_presenter->state.get());
    m_observation = m_presenter->state.observe([this](const SpywareVerifierState& state) { render(state); });
}

// Takes the feed gate from the same engine and leaves the feed options at their default. `browser`
// is copied rather than moved, because two arguments read it and their order of evaluation is not
// fixed.
SpywareVerifierView::SpywareVerifierView(const std::shared_ptr<BrowserViewModel>& browser, std::function<void()> close)
    : SpywareVerifierView(browser, P::killSwitchGate(browser), std::move(close))
{
}

SpywareVerifierView::~SpywareVerifierView()
{
    // First of all, so that no state change can call render() while the dialogs and widgets are
    // being taken down.
    m_observation.cancel();
    m_scrollToReport.disconnect();
    // Dropped first: a dialog still up goes without answering into the presenter.
    m_shareDialog.reset();
    m_scanKindDialog.reset();
    for (auto* picker : {&m_importPicker, &m_scanPicker})
        if (*picker) {
            // The handlers carry a plain pointer to this view. They are disconnected before the
            // dialog is destroyed, so no late response can reach a view that is gone.
            g_signal_handlers_disconnect_by_data(picker->get(), this);
            gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(picker->get()));
        }
}

GtkWidget* SpywareVerifierView::addGroup(Gtk::Box& page, std::string_view title)
{
    // The new group's floating reference is taken by the page when it is appended. The returned
    // pointer is therefore borrowed and stays valid for as long as the group is in the page, which
    // m_reportGroup and m_detectionsGroup depend on.
    GtkWidget* group = adw_preferences_group_new();
    setGroupTitle(group, title);
    gtk_box_append(page.gobj(), group);
    return group;
}

Glib::ustring SpywareVerifierView::groupTitle(GtkWidget* group)
{
    // The group hands back the title as shown, without its markup.
    return adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(group));
}

// Applies a whole state, whatever changed in it. Simple properties are set each time; matches,
// findings and detections are compared with what is on screen first, so typing in the entry, for
// example, does not rebuild the report's rows.
void SpywareVerifierView::render(const SpywareVerifierState& state)
{
    m_rendering = true;
    for (std::size_t index = 0; index < state.tiles.size(); ++index) {
        const auto& tile = state.tiles.at(index);
        // Throws if the state has more tiles than the view has value labels, so the two counts
        // must be kept in step.
        auto& value = m_tileValues.at(index);
        value.set_text(tile.value);
        applyTint(value, tile.tint);
        if (auto* title = dynamic_cast<Gtk::Label*>(value.get_next_sibling()))
            title->set_text(tile.title);
    }
    m_notice.set_visible(state.showsCuratedNotice);

    // The text is set only when it differs, because setting it moves the cursor. After a keystroke
    // the state normally holds what the entry already shows, and the cursor stays put. raw()
    // compares bytes, while Glib::ustring's own comparison follows the locale's collation.
    if (m_indicator.get_text().raw() != state.indicatorInput)
        m_indicator.set_text(state.indicatorInput);
    m_check.set_sensitive(state.checkButtonEnabled);
    if (state.matches != m_shownMatches) {
        m_shownMatches = state.matches;
        // Asks for the first child again after each removal, until none is left. The rows are
        // managed, so removing them from the box also frees them.
        while (auto* child = m_matches.get_first_child())
            m_matches.remove(*child);
        for (const auto& match : state.matches) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
            appendLine(*row, match.headline, {"sorvanite-spyware-bold"}, match.headlineTint);
            appendLine(*row, match.kindLine, {"sorvanite-spyware-caption", "sorvanite-spyware-mono"}, Tint::primary);
            appendLine(*row, match.details, {"sorvanite-spyware-caption2"}, Tint::secondary);
            m_matches.append(*row);
        }
    }
    // A hidden child takes no spacing in its box, so an empty list leaves no gap between the
    // button and the hint.
    m_matches.set_visible(!state.matches.empty());
    m_hint.set_visible(state.checkHint.has_value());
    m_hint.set_text(state.checkHint.value_or(""));

    // The button is disabled for as long as the update runs, so a second click cannot ask for
    // another one. The import button follows its own flag in the same way.
    m_feed.set_sensitive(!state.isUpdatingFeeds);
    m_feedSpinner.set_visible(state.isUpdatingFeeds);
    m_feedSpinner.set_spinning(state.isUpdatingFeeds);
    m_status.set_visible(state.feedStatusMessage.has_value());
    m_status.set_text(state.feedStatusMessage.value_or(""));
    m_import.set_sensitive(!state.isImporting);

    renderReport(state);

    setGroupTitle(m_detectionsGroup, state.detectionsHeader);
    if (state.detections != m_shownDetections) {
        m_shownDetections = state.detections;
        while (auto* child = m_detections.get_first_child())
            m_detections.remove(*child);
        for (const auto& detection : state.detections) {
            auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 3);
            appendLine(*row, detection.headline, {"sorvanite-spyware-bold"}, Tint::red);
            auto& target = appendLine(*row, detection.target, {"sorvanite-spyware-caption2", "sorvanite-spyware-mono"},
                                      Tint::primary);
            // Only the target is shortened: it wraps to at most two lines and then ends in an
            // ellipsis, while the headline and details show in full.
            target.set_lines(2);
            target.set_ellipsize(Pango::EllipsizeMode::END);
            appendLine(*row, detection.details, {"sorvanite-spyware-caption2"}, Tint::secondary);
            m_detections.append(*row);
        }
    }
    bool hasDetections = !state.detections.empty();
    // Either the list with its clear button shows or the empty text does, never both.
    m_detections.set_visible(hasDetections);
    m_clearDetections.set_visible(hasDetections);
    m_emptyDetections.set_visible(!hasDetections);
    m_rendering = false;

    // render() can run again while the request is still set, so a held picker means that one is
    // already up. onImportPicked() empties the pointer when the answer comes.
    if (state.showImportIoCPicker && !m_importPicker)
        openImportPicker();
    // A scan request passes through two dialogs, the file-or-folder question and then the chooser,
    // and either one being up blocks a new question. m_scanKindDialog is not reset after an
    // answer, so the pointer alone does not tell whether it is open.
    if (state.showScanTargetPicker && !m_scanPicker && !(m_scanKindDialog && m_scanKindDialog->isOpen()))
        openScanKindDialog();
    // A finished share dialog also stays in its member until the next one replaces it, hence the
    // question to isActive().
    if (state.shareURL && !(m_shareDialog && m_shareDialog->isActive())) {
        // Null while the view is not inside a window.
        auto* root = dynamic_cast<Gtk::Window*>(get_root());
        m_shareDialog = std::make_unique<ShareDialog>(root, std::vector{*state.shareURL},
                                                                    [this] { m_presenter->shareClosed(); });
    }
}

void SpywareVerifierView::renderReport(const SpywareVerifierState& state)
{
    gtk_widget_set_visible(m_reportGroup, state.report != nullptr);
    // Compares the pointers, not the contents: other state changes leave the rows and the scroll
    // position alone, while a new report object is drawn and scrolled to even if it reads the
    // same.
    if (state.report == m_shownReport)
        return;
    // Recorded before the null check. If report A gives way to none and A then returns, the
    // pointer differs again and the emptied list is refilled.
    m_shownReport = state.report;
    while (auto* child = m_findings.get_first_child())
        m_findings.remove(*child);
    if (!state.report)
        return;
    const auto& report = *state.report;
    setGroupTitle(m_reportGroup, report.header);
    m_counts.set_text(report.countsLine);
    applyTint(m_counts, report.countsTint);
    for (const auto& finding : report.findings) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        row->add_css_class("sorvanite-spyware-finding");
        appendLine(*row, finding.headline, {"sorvanite-spyware-semibold"}, finding.headlineTint);
        appendLine(*row, finding.pathOrTarget, {"sorvanite-spyware-caption2", "sorvanite-spyware-mono"},
                   Tint::secondary);
        appendLine(*row, finding.details, {"sorvanite-spyware-caption"}, Tint::primary);
        m_findings.append(*row);
    }
    m_disclaimer.set_text(report.disclaimer);
    // Called after the rows are in place, so that the layout it waits for includes them.
    scrollToReportSoon();
}

void SpywareVerifierView::scrollToReportSoon()
{
    // A new report lands below the actions: it is brought into view once it has been laid out
    // (layout runs at a higher priority than this idle). The connection ends with the view.
    m_scrollToReport.disconnect();
    m_scrollToReport = Glib::signal_idle().connect(
        [this] {
            graphene_point_t origin{0, 0};
            graphene_point_t inPage{0, 0};
            // Gives the group's top left corner in the page's coordinates. It fails when the two
            // have no common ancestor, and then the page stays where it is.
            if (gtk_widget_compute_point(m_reportGroup, GTK_WIDGET(m_page.gobj()), &origin, &inPage)) {
                auto adjustment = m_scroller.get_vadjustment();
                // Limited to the furthest the page can scroll. With the group at 900, a page 1500
                // high and 800 visible, the target is min(900, 1500 - 800) = 700, which shows the
                // page's end with the report in view.
                adjustment->set_value(std::min<double>(inPage.y, adjustment->get_upper() - adjustment->get_page_size()));
            }
            return false;
        },
        Glib::PRIORITY_LOW);
}

void SpywareVerifierView::openImportPicker()
{
    GtkFileChooserNative* picker = gtk_file_chooser_native_new(std::string(P::importTitle).c_str(),
                                                               VaultMessageDialog::windowOf(*this),
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    // A native chooser is not a widget and no window owns it, so the member has to hold it until
    // the answer arrives.
    m_importPicker.reset(picker);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker), TRUE);
    GtkFileFilter* lists = gtk_file_filter_new();
    gtk_file_filter_set_name(lists, "STIX 2.1 bundles and indicator lists");
    gtk_file_filter_add_mime_type(lists, "application/json");
    gtk_file_filter_add_mime_type(lists, "text/plain");
    // A file passes when any one rule of the filter matches, so the suffix admits .stix2 files
    // whatever MIME type the system reports for them.
    gtk_file_filter_add_suffix(lists, "stix2");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(picker), lists);
    // The chooser keeps its own reference to the filter.
    g_object_unref(lists);
    addAllFilesFilter(GTK_FILE_CHOOSER(picker));
    g_signal_connect(picker, "response", G_CALLBACK(onImportPicked), this);
    openInUserFolder(GTK_FILE_CHOOSER(picker));
    // Returns at once; the answer comes later through onImportPicked().
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker));
}

void SpywareVerifierView::openScanKindDialog()
{
    // A desktop file chooser picks either files or folders: the user says which first, and both
    // answers go to the same scan.
    m_scanKindDialog = std::make_unique<VaultMessageDialog>(
        VaultMessageDialog::windowOf(*this), std::string(P::scanTitle), std::string(),
        std::vector<VaultMessageDialog::Response>{
            {"cancel", std::string(P::cancelTitle)},
            {"file", std::string(P::scanFileTitle), ADW_RESPONSE_SUGGESTED},
            {"folder", std::string(P::scanFolderTitle), ADW_RESPONSE_SUGGESTED},
        },
        "cancel", [this](const std::string& response) {
            // Any other response counts as cancelling and is answered with an empty list, the same
            // answer pickedFiles() gives for a cancelled chooser.
            if (response == "file" || response == "folder")
                openScanPicker(response == "folder");
            else
                m_presenter->handleScanTarget(std::vector<std::filesystem::path>{});
        });
    m_scanKindDialog->present();
}

// Second step of a scan request. Files and folders differ only in title and chooser action, and
// unlike the import picker this one sets no filter.
void SpywareVerifierView::openScanPicker(bool folder)
{
    auto title = std::string(folder ? P::scanFolderTitle : P::scanFileTitle);
    GtkFileChooserNative* picker = gtk_file_chooser_native_new(
        title.c_str(), VaultMessageDialog::windowOf(*this),
        folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    m_scanPicker.reset(picker);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(picker), TRUE);
    g_signal_connect(picker, "response", G_CALLBACK(onScanPicked), this);
    openInUserFolder(GTK_FILE_CHOOSER(picker));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(picker));
}

// Turns a chooser's response into one of three answers: an empty list if it was not accepted, a
// list with one path if the item is local, or an error text if it was accepted but has no path.
SpywareVerifierPresenter::PickedFiles SpywareVerifierView::pickedFiles(GtkNativeDialog* dialog, int answer)
{
    if (answer != GTK_RESPONSE_ACCEPT)
        return std::vector<std::filesystem::path>{};
    GObjectPointer<GFile> file(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    // The path is allocated by GLib and must be freed with g_free. It is null for an item that has
    // no local path, such as one on some remote locations.
    std::unique_ptr<char, decltype(&g_free)> path(file ? g_file_get_path(file.get()) : nullptr, g_free);
    if (!path)
        return std::unexpected(std::string("The picked item has no local path."));
    return std::vector<std::filesystem::path>{path.get()};
}

void SpywareVerifierView::onImportPicked(GtkNativeDialog* dialog, int answer, gpointer data)
{
    auto* self = static_cast<SpywareVerifierView*>(data);
    // Held until the presenter has the answer, then let go.
    auto picker = std::move(self->m_importPicker);
    // m_importPicker is already empty at this point, so a render set off by this call can open a
    // new chooser. The dialog itself lives on in `picker` while its file is read.
    self->m_presenter->handleImportIoC(pickedFiles(dialog, answer));
}

void SpywareVerifierView::onScanPicked(GtkNativeDialog* dialog, int answer, gpointer data)
{
    auto* self = static_cast<SpywareVerifierView*>(data);
    // Moved into a local rather than reset, because the dialog is still emitting this signal and
    // is read below; it is let go when the function returns.
    auto picker = std::move(self->m_scanPicker);
    self->m_presenter->handleScanTarget(pickedFiles(dialog, answer));
}

} // namespace sorvanite
