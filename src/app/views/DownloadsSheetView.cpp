/*
 * Shows a list of downloads, or an empty page when there are none, from the state of a
 * DownloadsSheetPresenter. Each state goes through render(), which switches between the two,
 * rebuilds the rows when they differ and opens a share dialog when the state names a file to
 * share. Clicks on "Done" and on the share buttons go to the presenter, and the end of a share
 * dialog is reported back to it. The sheet asks for a refresh each time it is mapped.
 */
#include "views/DownloadsSheetView.h"

#include "views/SheetStyleRules.h"
#include "views/SymbolIcons.h"
#include "views/WidgetDecoration.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/image.h>
#include <gtkmm/window.h>

namespace sorvanite {
namespace {

// The badge capsules: the text in the badge's colour on a fill of the same colour (0.25 for the
// quarantined and matched badges, 0.22 for the others).
constexpr const char* downloadsRules = R"css(
.sorvanite-download-name { font-weight: bold; }
.sorvanite-download-badge { font-size: 0.7em; font-weight: bold; padding: 2px 6px; border-radius: 999px;
  background-color: alpha(currentColor, 0.22); }
.sorvanite-download-badge.strong { background-color: alpha(currentColor, 0.25); }
.sorvanite-download-size { font-size: 0.8em; font-family: monospace; }
.sorvanite-download-match { font-size: 0.8em; }
.sorvanite-download-share { font-size: 0.8em; font-weight: 600; }
)css";

} // namespace

// The title bar's handler reaches the presenter through `this`, because the presenter is created
// only in the body; the handler must not run before then.
DownloadsSheetView::DownloadsSheetView(std::shared_ptr<BrowserViewModel> browser, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_close(std::move(close))
    , m_bar(DownloadsSheetPresenter::title, [this] { m_presenter->done(); })
{
    installSheetStyleRules(downloadsRules);
    // Closing waits for the main loop, so the sheet is not torn down while the click on "Done" is
    // still being handled. The callback carries its own copy of `close` and does not need the
    // view.
    m_presenter = std::make_unique<DownloadsSheetPresenter>(
        std::move(browser), [close = m_close] { Glib::signal_idle().connect_once(close); });

    append(m_bar);

    // A C widget, so it is appended through the C API below. The box owns it once it is appended,
    // and m_empty only points to it.
    m_empty = adw_status_page_new();
    adw_status_page_set_title(ADW_STATUS_PAGE(m_empty), std::string(DownloadsSheetPresenter::emptyTitle).c_str());
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(m_empty),
                                  symbolIconName(DownloadsSheetPresenter::emptySystemImage).c_str());
    // The description is markup: its "&" is written as an entity.
    adw_status_page_set_description(
        ADW_STATUS_PAGE(m_empty),
        Glib::Markup::escape_text(std::string(DownloadsSheetPresenter::emptyDescription)).c_str());
    gtk_widget_set_vexpand(m_empty, TRUE);
    gtk_box_append(gobj(), m_empty);

    m_list.set_selection_mode(Gtk::SelectionMode::NONE);
    m_list.add_css_class("boxed-list");
    m_list.set_valign(Gtk::Align::START);
    m_list.set_margin(12);
    m_scroller.set_child(m_list);
    // The list never scrolls sideways, so its rows have to fit the width: long names are shortened
    // and match lines wrap.
    m_scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_scroller.set_vexpand(true);
    append(m_scroller);

    // A row tests its file each time it is built: showing the sheet again builds them anew.
    signal_map().connect([this] { m_presenter->refresh(); });
    render(m_presenter->state.get());
    m_observation = m_presenter->state.observe([this](const DownloadsSheetState& state) { render(state); });
}

DownloadsSheetView::~DownloadsSheetView()
{
    // Dropped first: a dialog still up goes without answering into the presenter.
    m_shareDialog.reset();
}

void DownloadsSheetView::render(const DownloadsSheetState& state)
{
    // Exactly one of the empty page and the list is visible.
    gtk_widget_set_visible(m_empty, state.rows.empty());
    m_scroller.set_visible(!state.rows.empty());
    // Rebuilt only when they differ, so that a share button is never destroyed by its own click.
    if (state.rows != m_shownRows || m_rows.size() != state.rows.size()) {
        m_shownRows = state.rows;
        // m_rows points into the row widgets, so it is emptied before they are removed.
        m_rows.clear();
        // Removing row 0 moves the next one up to index 0, until there is none left.
        while (auto* child = m_list.get_row_at_index(0))
            m_list.remove(*child);
        // makeRow() adds its entry to m_rows, so going through the rows in order keeps index i
        // there the same as row i of the state.
        for (const auto& row : state.rows)
            m_list.append(*makeRow(row));
    }

    if (state.shareURL && !(m_shareDialog && m_shareDialog->isActive())) {
        // Reached only when no share dialog is active, so rendering again during a share leaves
        // the open dialog alone. One that has finished stays in m_shareDialog until the next share
        // replaces it.
        auto* root = dynamic_cast<Gtk::Window*>(get_root());
        m_shareDialog = std::make_unique<ShareDialog>(root, std::vector{*state.shareURL}, [this] {
            m_presenter->shareClosed();
        });
    }
}

// Builds the widgets for one download and records its badge and share button in m_rows. The box
// returned is managed, so the caller has to append it to the list.
Gtk::Widget* DownloadsSheetView::makeRow(const DownloadsSheetState::Row& row)
{
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    box->set_margin_top(4);
    box->set_margin_bottom(4);
    box->set_margin_start(12);
    box->set_margin_end(12);

    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    auto* name = Gtk::make_managed<Gtk::Label>(row.filename);
    name->add_css_class("sorvanite-download-name");
    name->set_xalign(0);
    name->set_hexpand(true);
    // Cutting in the middle keeps both the start of the name and its extension readable.
    name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    top->append(*name);
    auto* badge = Gtk::make_managed<Gtk::Label>(row.badgeText);
    badge->add_css_class("sorvanite-download-badge");
    using Badge = DownloadsSheetState::Badge;
    if (row.badge == Badge::quarantined || row.badge == Badge::matched)
        badge->add_css_class("strong");
    badge->set_valign(Gtk::Align::CENTER);
    setForegroundColor(*badge, row.badgeColor);
    top->append(*badge);
    box->append(*top);

    auto* size = Gtk::make_managed<Gtk::Label>(row.sizeLine);
    size->add_css_class("sorvanite-download-size");
    size->set_xalign(0);
    setForegroundColor(*size, ShellColor::secondary);
    box->append(*size);

    // Only a row that carries a match line gets this label; the others have no gap in its place.
    if (row.matchLine) {
        auto* match = Gtk::make_managed<Gtk::Label>(*row.matchLine);
        match->add_css_class("sorvanite-download-match");
        match->set_xalign(0);
        match->set_wrap(true);
        setForegroundColor(*match, ShellColor::red);
        box->append(*match);
    }

    Gtk::Button* share = nullptr;
    if (row.shareable) {
        share = Gtk::make_managed<Gtk::Button>();
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
        content->append(themeIcon("document-send-symbolic"));
        content->append(*Gtk::make_managed<Gtk::Label>(std::string(DownloadsSheetPresenter::shareTitle)));
        share->set_child(*content);
        share->add_css_class("flat");
        share->add_css_class("sorvanite-download-share");
        share->set_halign(Gtk::Align::START);
        setForegroundColor(*share, ShellColor::accent);
        // The id is captured by value, because `row` refers to a state that may be gone by the
        // time of the click.
        share->signal_clicked().connect([this, id = row.id] { m_presenter->share(id); });
        box->append(*share);
    }
    // Recorded for rows without a share button too, with a null pointer, so that the indexes stay
    // aligned.
    m_rows.push_back({badge, share});
    return box;
}

} // namespace sorvanite
