/*
 * Builds the chat sheet and keeps it in line with the presenter. User input calls the presenter,
 * which publishes a GeminiChatState, and render() carries that state into the widgets, rebuilding
 * chips, presets and rows only when they differ from the copies last shown. While render() runs,
 * m_rendering keeps the widgets' change signals from going back as user input. The conversation
 * list's model holds only string keys, which bindRow() resolves against the copied bubbles and
 * error, and a tick callback scrolls to the last message once the layout has settled.
 */
#include "views/GeminiChatView.h"

#include "views/SheetStyleRules.h"
#include "views/SymbolIcons.h"
#include "views/WidgetDecoration.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/listitem.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/stringobject.h>

namespace sorvanite {
namespace {

// The list's rows lose the theme's background and padding here, because each bubble draws its own
// through .sorvanite-chat-item and the class for its kind.
constexpr const char* geminiChatRules = R"css(
.sorvanite-chat { background-color: rgb(7, 11, 20); }
.sorvanite-chat-banner { background-color: rgb(13, 19, 33); padding: 8px 12px; }
.sorvanite-chat-providers { padding: 6px 0; }
.sorvanite-chat-row { padding: 0 12px; }
.sorvanite-chat-context { background-color: rgb(9, 14, 26); padding: 6px 0; }
.sorvanite-chat-composer { background-color: rgb(10, 15, 28); padding: 8px 12px; }
.sorvanite-chat-caption { font-size: 0.85em; }
.sorvanite-chat-caption2 { font-size: 0.75em; }
.sorvanite-chat-mono { font-family: monospace; }
.sorvanite-chat-bold { font-weight: bold; }
.sorvanite-chat-medium { font-weight: 500; }
.sorvanite-chat-headline { font-weight: bold; }
.sorvanite-chat-subheadline { font-size: 0.95em; }
.sorvanite-chat-badge { padding: 3px 8px; border-radius: 999px; }
.sorvanite-chat-tor { background-color: alpha(#9141ac, 0.25); }
.sorvanite-chat-keys { background-color: alpha(#2ec27e, 0.22); }
.sorvanite-chat-chip { padding: 4px 8px; border-radius: 999px; background-color: alpha(@accent_color, 0.18); }
.sorvanite-chat-field { background-color: rgb(15, 23, 41); border-radius: 8px; padding: 8px; min-height: 0; margin: 0 12px; }
.sorvanite-chat-prompt { background-color: rgb(15, 23, 41); border-radius: 10px; padding: 9px; }
.sorvanite-chat-prompt textview, .sorvanite-chat-prompt textview text { background-color: transparent; }
.sorvanite-chat-list, .sorvanite-chat-list > row, .sorvanite-chat-list > row:hover,
.sorvanite-chat-list > row:selected { background: none; padding: 0; }
.sorvanite-chat-list { padding: 6px 0; }
.sorvanite-chat-item { margin: 6px 12px; padding: 12px; border-radius: 12px; }
.sorvanite-chat-user { background-color: rgb(23, 36, 61); }
.sorvanite-chat-model { background-color: rgb(14, 22, 38); }
.sorvanite-chat-card { background-color: rgb(15, 23, 41); padding: 14px; }
.sorvanite-chat-error { background-color: alpha(#e01b24, 0.15); border: 1px solid alpha(#e01b24, 0.45); }
.sorvanite-chat-menu-header { font-size: 0.85em; font-weight: bold; margin: 6px 8px 2px 8px; }
)css";

// Keys of the rows in the conversation list. A message row's key is the prefix and its index in
// m_shownBubbles, so the third message is "message:2"; the other two keys stand for the single
// empty card and the single error row.
constexpr std::string_view emptyKey = "empty";
constexpr std::string_view errorKey = "error";
constexpr std::string_view messagePrefix = "message:";

// Removing a class that the widget does not have does nothing, so callers can pass every class a
// reused row might still carry.
void unstyle(Gtk::Widget& widget, std::initializer_list<const char*> classes)
{
    for (const char* each : classes)
        widget.remove_css_class(each);
}

// A button showing a system image and a title.
void labelButton(Gtk::Button& button, std::string_view title, std::string_view systemImage)
{
    // A button's own label and icon name replace each other, so showing both takes a box as its
    // child. The managed widgets are owned by the containers they are put into.
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(symbolIconName(systemImage));
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(title));
    label->set_xalign(0);
    content->append(*image);
    content->append(*label);
    button.set_child(*content);
}

// The title of one section of the options menu.
Gtk::Label& menuHeader(std::string_view title)
{
    // The label is managed, so the caller has to append it to a container, which then owns it.
    auto* header = Gtk::make_managed<Gtk::Label>(std::string(title));
    header->set_xalign(0);
    style(*header, {"sorvanite-chat-menu-header"});
    setForegroundColor(*header, ShellColor::secondary);
    return *header;
}

// Without a value the label is hidden and keeps its old text. raw() makes this a comparison of
// bytes, whereas Glib::ustring's own comparison follows the locale's collation.
void setOptional(Gtk::Label& label, const std::optional<std::string>& text)
{
    label.set_visible(text.has_value());
    if (text && label.get_text().raw() != *text)
        label.set_text(*text);
}

// The three labels of a conversation row, in order: title, attachment line, text.
struct RowLabels {
    Gtk::Label* title;
    Gtk::Label* attached;
    Gtk::Label* text;
};

// Finds the labels by position, so the row must be one built by the setup handler in
// buildConversation(), with its three labels in the same order.
RowLabels rowLabels(Gtk::Widget& row)
{
    auto* title = dynamic_cast<Gtk::Label*>(row.get_first_child());
    auto* attached = dynamic_cast<Gtk::Label*>(title->get_next_sibling());
    auto* text = dynamic_cast<Gtk::Label*>(attached->get_next_sibling());
    return {title, attached, text};
}

} // namespace

// Only turns the browser into the presenter's services; the constructor below does the building
// and can also be given services directly.
GeminiChatView::GeminiChatView(std::shared_ptr<BrowserViewModel> browser, std::function<void()> close)
    : GeminiChatView(GeminiChatPresenter::Services::fromBrowser(browser), std::move(close))
{
}

// The bar's handler is stored before m_presenter exists. That works because it reads the member
// only when it is called, after the body has set it.
GeminiChatView::GeminiChatView(GeminiChatPresenter::Services services, std::function<void()> close)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0)
    , m_close(std::move(close))
    , m_bar(GeminiChatPresenter::title, [this] { m_presenter->done(); })
{
    installSheetStyleRules(geminiChatRules);
    // Closing waits for an idle callback, because done() is called from a handler of the bar, a
    // child of this view: closing at once could destroy widgets whose signal is still being
    // handled. The function is copied, so the callback does not need the view to be alive.
    m_presenter = GeminiChatPresenter::create(std::move(services),
                                              [close = m_close] { Glib::signal_idle().connect_once(close); });
    style(*this, {"sorvanite-chat"});
    // The order of these calls is the order on screen, from top to bottom. buildOptions() is the
    // exception: it puts its menu into the bar.
    append(m_bar);
    buildOptions();
    buildHeader();
    buildProviderBar();
    buildContextBar();
    buildConversation();
    buildComposer();

    // The on-appear steps run once per presentation, however often GTK maps the sheet again.
    signal_map().connect([this] { m_presenter->appear(); });
    // Shows the present state before the first change arrives. The sections have to be built by
    // now, since render() writes to their widgets.
    render(m_presenter->state.get());
    m_observation = m_presenter->state.observe([this](const GeminiChatState& state) { render(state); });
}

GeminiChatView::~GeminiChatView()
{
    // Ended first, so that no state change can call render() while the members are being
    // destroyed.
    m_observation = {};
    // The tick callback captures `this` as well. An ID of 0 means that none is registered.
    if (m_scrollTick != 0)
        m_list.remove_tick_callback(m_scrollTick);
}

Gtk::Button& GeminiChatView::menuButton(Gtk::Button& button, std::string_view title, std::string_view systemImage,
                                        std::function<void()> action)
{
    labelButton(button, title, systemImage);
    button.add_css_class("flat");
    // A plain button does not close the popover around it, so the handler does that itself before
    // it runs the action. The button is returned so that a call can stand inside append().
    button.signal_clicked().connect([this, action = std::move(action)] {
        m_optionsPopover.popdown();
        action();
    });
    return button;
}

void GeminiChatView::buildOptions()
{
    using P = GeminiChatPresenter;
    auto* optionsLabel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* optionsImage = Gtk::make_managed<Gtk::Image>();
    optionsImage->set_from_icon_name(symbolIconName("ellipsis.circle"));
    optionsLabel->append(*optionsImage);
    optionsLabel->append(*Gtk::make_managed<Gtk::Label>(std::string(P::optionsTitle)));
    m_options.set_child(*optionsLabel);
    m_options.add_css_class("flat");
    m_options.set_popover(m_optionsPopover);
    m_bar.setLeading(m_options);

    m_optionsBox.append(menuHeader(P::presetsHeader));
    // Still empty here: renderPresets() fills it from the state. Appending it now fixes its place
    // between the two headers.
    m_optionsBox.append(m_presetsBox);
    m_optionsBox.append(menuHeader(P::actionsHeader));
    m_optionsBox.append(menuButton(m_testConnection, P::testConnectionTitle, "bolt.shield",
                                   [this] { m_presenter->testLocalConnection(); }));
    m_optionsBox.append(menuButton(m_resetEndpoint, P::resetEndpointTitle, "arrow.counterclockwise",
                                   [this] { m_presenter->resetEndpoint(); }));
    m_optionsBox.append(menuButton(m_saveTranscript, P::saveTranscriptTitle, "key.fill",
                                   [this] { m_presenter->saveTranscriptToVault(); }));
    m_optionsBox.append(menuButton(m_clearConversation, P::clearConversationTitle, "trash",
                                   [this] { m_presenter->clearConversation(); }));
    setForegroundColor(m_clearConversation, ShellColor::red);
    m_optionsPopover.set_child(m_optionsBox);
}

void GeminiChatView::buildHeader()
{
    using P = GeminiChatPresenter;
    style(m_banner, {"sorvanite-chat-banner"});
    auto* sparkles = Gtk::make_managed<Gtk::Image>();
    sparkles->set_from_icon_name(symbolIconName("sparkles"));
    setForegroundColor(*sparkles, ShellColor::accent);
    m_banner.append(*sparkles);
    m_header.set_xalign(0);
    // The header takes the spare width, which pushes the badges to the right edge; a long text is
    // shortened with an ellipsis.
    m_header.set_hexpand(true);
    m_header.set_ellipsize(Pango::EllipsizeMode::END);
    m_header.set_single_line_mode(true);
    style(m_header, {"sorvanite-chat-caption", "sorvanite-chat-mono"});
    setForegroundColor(m_header, ShellColor::accent);
    m_banner.append(m_header);

    auto* torContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* torImage = Gtk::make_managed<Gtk::Image>();
    torImage->set_from_icon_name(symbolIconName("network.badge.shield.half.filled"));
    torContent->append(*torImage);
    m_torBadge.set_text(std::string(P::torBadge));
    style(m_torBadge, {"sorvanite-chat-badge", "sorvanite-chat-tor", "sorvanite-chat-caption2", "sorvanite-chat-bold"});
    setForegroundColor(m_torBadge, ShellColor::purple);
    m_torBadge.set_valign(Gtk::Align::CENTER);
    m_banner.append(m_torBadge);

    m_keysBadge.set_text(std::string(P::keysBadge));
    style(m_keysBadge, {"sorvanite-chat-badge", "sorvanite-chat-keys", "sorvanite-chat-caption2", "sorvanite-chat-bold"});
    setForegroundColor(m_keysBadge, ShellColor::green);
    m_keysBadge.set_valign(Gtk::Align::CENTER);
    m_banner.append(m_keysBadge);
    append(m_banner);
}

void GeminiChatView::buildProviderBar()
{
    using P = GeminiChatPresenter;
    style(m_providerBar, {"sorvanite-chat-providers"});
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    style(*row, {"sorvanite-chat-row"});
    // The names follow the order of offeredProviders, so a row number in the picker is also an
    // index into that array. The handler below and render() both rely on this.
    std::vector<Glib::ustring> names;
    for (auto provider : P::offeredProviders)
        names.emplace_back(std::string(displayName(provider)));
    m_providerNames = Gtk::StringList::create(names);
    m_providerPicker.set_model(m_providerNames);
    setNarrowableRows(m_providerPicker);
    setAccessibleLabel(m_providerPicker, P::providerPickerTitle);
    m_providerPicker.property_selected().signal_changed().connect([this] {
        auto index = m_providerPicker.get_selected();
        // m_rendering holds back the signal caused by render()'s own selection. With nothing
        // selected GTK reports the largest guint as the position, which the size check turns away.
        if (!m_rendering && index < P::offeredProviders.size())
            m_presenter->selectProvider(P::offeredProviders.at(index));
    });
    row->append(m_providerPicker);
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // An empty box that expands, so the text after it sits at the right edge.
    spacer->set_hexpand(true);
    row->append(*spacer);
    auto* zeroKey = Gtk::make_managed<Gtk::Label>(std::string(P::zeroKeyText));
    style(*zeroKey, {"sorvanite-chat-caption2", "sorvanite-chat-bold"});
    setForegroundColor(*zeroKey, ShellColor::green);
    row->append(*zeroKey);
    m_providerBar.append(*row);

    leadingLabel(m_readiness);
    style(m_readiness, {"sorvanite-chat-caption2", "sorvanite-chat-row"});
    setForegroundColor(m_readiness, ShellColor::green);
    m_providerBar.append(m_readiness);

    m_endpointField.set_placeholder_text(std::string(P::endpointPlaceholder));
    // An address is not prose, so spell checking is off and on-screen keyboards are asked for
    // lower case and a URL layout. These are hints only: they neither change nor check what is
    // typed.
    m_endpointField.set_input_hints(Gtk::InputHints::NO_SPELLCHECK | Gtk::InputHints::LOWERCASE);
    m_endpointField.set_input_purpose(Gtk::InputPurpose::URL);
    m_endpointField.set_has_frame(false);
    style(m_endpointField, {"sorvanite-chat-field", "sorvanite-chat-caption", "sorvanite-chat-mono"});
    m_endpointField.signal_changed().connect([this] {
        // The set_text in render() raises this signal too; only the user's edits go to the
        // presenter.
        if (!m_rendering)
            m_presenter->setEndpointInput(m_endpointField.get_text());
    });
    m_endpointField.signal_activate().connect([this] { m_presenter->submitEndpoint(); });
    m_providerBar.append(m_endpointField);
    append(m_providerBar);
}

void GeminiChatView::buildContextBar()
{
    using P = GeminiChatPresenter;
    style(m_contextBar, {"sorvanite-chat-context"});
    auto* buttonsScroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // EXTERNAL lets the buttons scroll sideways without showing a scrollbar, so a narrow sheet is
    // not forced to their full width. NEVER makes the scroller as tall as its content.
    buttonsScroller->set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    style(*buttons, {"sorvanite-chat-row"});
    struct Entry {
        Gtk::Button& button;
        std::string_view title;
        std::string_view systemImage;
        void (GeminiChatPresenter::*action)();
    };
    // One loop wires the three buttons. Each entry refers to a member of the view and the handler
    // copies only the method pointer, so the temporary list may go once the loop ends.
    for (const auto& entry : {Entry{m_tabText, P::tabTextTitle, "doc.plaintext", &P::attachTabText},
                              Entry{m_tlsAudit, P::tlsAuditTitle, "lock.shield", &P::attachTLSAudit},
                              Entry{m_mvtReport, P::mvtReportTitle, "ant", &P::attachMVTReport}}) {
        labelButton(entry.button, entry.title, entry.systemImage);
        style(entry.button, {"sorvanite-chat-caption", "sorvanite-chat-medium"});
        // m_presenter is dereferenced first, since the method pointer has to be applied to the
        // presenter itself and not to the pointer that holds it.
        entry.button.signal_clicked().connect([this, action = entry.action] { ((*m_presenter).*action)(); });
        buttons->append(entry.button);
    }
    m_clearContext.set_label(std::string(P::clearContextTitle));
    style(m_clearContext, {"flat", "sorvanite-chat-caption"});
    setForegroundColor(m_clearContext, ShellColor::red);
    m_clearContext.signal_clicked().connect([this] { m_presenter->clearContext(); });
    buttons->append(m_clearContext);
    buttonsScroller->set_child(*buttons);
    m_contextBar.append(*buttonsScroller);

    m_chipsScroller.set_policy(Gtk::PolicyType::EXTERNAL, Gtk::PolicyType::NEVER);
    style(m_chips, {"sorvanite-chat-row"});
    m_chipsScroller.set_child(m_chips);
    m_contextBar.append(m_chipsScroller);

    // This label and m_killSwitch are shown only while the state has a text for them;
    // setOptional() hides them otherwise.
    leadingLabel(m_status);
    style(m_status, {"sorvanite-chat-caption2", "sorvanite-chat-row"});
    setForegroundColor(m_status, ShellColor::secondary);
    m_contextBar.append(m_status);
    leadingLabel(m_killSwitch);
    style(m_killSwitch, {"sorvanite-chat-caption2", "sorvanite-chat-row"});
    setForegroundColor(m_killSwitch, ShellColor::orange);
    m_contextBar.append(m_killSwitch);
    append(m_contextBar);
}

void GeminiChatView::buildConversation()
{
    m_rows = Gtk::StringList::create({});
    auto factory = Gtk::SignalListItemFactory::create();
    // Setup runs once for each row widget the list creates, while bind runs whenever such a widget
    // is given an item. Only what is the same for every kind of row belongs here.
    factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
        style(*row, {"sorvanite-chat-item"});
        // The three labels are, in order, the title, the attachment line and the text, as
        // rowLabels() expects.
        for (int i = 0; i < 3; ++i) {
            auto* label = Gtk::make_managed<Gtk::Label>();
            leadingLabel(*label);
            row->append(*label);
        }
        item->set_activatable(false);
        item->set_selectable(false);
        item->set_child(*row);
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) { bindRow(*item); });
    // A list view takes a selection model, and this one selects nothing. Text inside a bubble can
    // still be selected through its label.
    m_list.set_model(Gtk::NoSelection::create(m_rows));
    m_list.set_factory(factory);
    style(m_list, {"sorvanite-chat-list"});
    // Without horizontal scrolling the rows are held to the sheet's width, and only the height
    // grows.
    m_chatScroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    m_chatScroller.set_vexpand(true);
    m_chatScroller.set_child(m_list);
    // While following the end, every new extent (rows measured, a bubble laid out) moves the view
    // to the bottom again, at the next frame: a value set while the list itself configures the
    // adjustment would not reach the list.
    m_chatScroller.get_vadjustment()->signal_changed().connect([this] {
        // Once the extent has settled the flag is off, so a reader who has scrolled up is not
        // pulled down when rows are measured later.
        if (m_followsEnd)
            startScrollTick();
    });
    append(m_chatScroller);
}

void GeminiChatView::bindRow(Gtk::ListItem& item)
{
    using P = GeminiChatPresenter;
    auto* row = item.get_child();
    auto object = std::dynamic_pointer_cast<Gtk::StringObject>(item.get_item());
    if (!row || !object)
        return;
    auto [title, attached, text] = rowLabels(*row);
    std::string key = object->get_string();
    // Row widgets are reused: one that showed the error may now get a user's message. The classes,
    // the attachment line's visibility, and the text's colour and selectability are therefore put
    // back first, and the branch for the row's kind then sets its own.
    unstyle(*row, {"sorvanite-chat-user", "sorvanite-chat-model", "sorvanite-chat-card", "sorvanite-chat-error"});
    unstyle(*title, {"sorvanite-chat-headline", "sorvanite-chat-caption2", "sorvanite-chat-caption", "sorvanite-chat-bold"});
    unstyle(*text, {"sorvanite-chat-caption", "sorvanite-chat-subheadline"});
    attached->set_visible(false);
    style(*attached, {"sorvanite-chat-caption2"});
    setForegroundColor(*attached, ShellColor::secondary);
    text->set_selectable(true);
    setForegroundColor(*text, ShellColor::primary);

    // This card and the error row leave the attachment line hidden; only messages can have one.
    if (key == emptyKey) {
        style(*row, {"sorvanite-chat-card"});
        title->set_text(std::string(P::emptyTitle));
        style(*title, {"sorvanite-chat-headline"});
        setForegroundColor(*title, ShellColor::accent);
        text->set_text(std::string(P::emptyText));
        text->set_selectable(false);
        style(*text, {"sorvanite-chat-caption"});
        setForegroundColor(*text, ShellColor::secondary);
        return;
    }
    if (key == errorKey) {
        style(*row, {"sorvanite-chat-error"});
        title->set_text(std::string(P::errorTitle));
        style(*title, {"sorvanite-chat-caption", "sorvanite-chat-bold"});
        setForegroundColor(*title, ShellColor::red);
        text->set_text(m_shownError.value_or(""));
        style(*text, {"sorvanite-chat-caption"});
        return;
    }
    // A key that is neither of the two above carries the prefix, so "message:12" gives 12 after
    // its eight characters are cut off. std::stoul throws when no digits follow, so a new kind of
    // key needs its own branch before this line.
    std::size_t index = std::stoul(key.substr(messagePrefix.size()));
    if (index >= m_shownBubbles.size())
        return;
    const auto& bubble = m_shownBubbles[index];
    style(*row, {bubble.isUser ? "sorvanite-chat-user" : "sorvanite-chat-model"});
    title->set_text(bubble.title);
    style(*title, {"sorvanite-chat-caption2", "sorvanite-chat-bold"});
    setForegroundColor(*title, bubble.isUser ? ShellColor::accent : ShellColor::green);
    if (bubble.attachedLine) {
        attached->set_text(*bubble.attachedLine);
        attached->set_visible(true);
    }
    text->set_text(bubble.text);
    style(*text, {"sorvanite-chat-subheadline"});
}

void GeminiChatView::followPromptOverflow()
{
    // The text's height against the field's largest, not its present one: that one lags behind
    // the text for a frame whenever a line is added.
    auto textHeight = m_promptScroller.get_vadjustment()->get_upper();
    // With the limit of 80 set in buildComposer(), a text 100 pixels high gets a scrollbar and one
    // of 60 does not.
    auto policy = textHeight > m_promptScroller.get_max_content_height() ? Gtk::PolicyType::AUTOMATIC
                                                                         : Gtk::PolicyType::EXTERNAL;
    // Written only when it differs, so an adjustment change caused by the switch itself does not
    // lead to another write.
    if (m_promptScroller.property_vscrollbar_policy().get_value() != policy)
        m_promptScroller.set_policy(Gtk::PolicyType::NEVER, policy);
}

void GeminiChatView::buildComposer()
{
    using P = GeminiChatPresenter;
    style(m_composer, {"sorvanite-chat-composer"});
    // Lines break between words and, for a word longer than the line, inside it, because the field
    // does not scroll sideways.
    m_prompt.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    // Tab moves the focus on instead of putting a tab character into the prompt.
    m_prompt.set_accepts_tab(false);
    m_prompt.set_hexpand(true);
    // The scroller asks for the height of its text up to the limit below, which allows 20 pixels
    // for each of four lines, 80 in all. followPromptOverflow() turns the scrollbar on beyond
    // that.
    m_promptScroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    m_promptScroller.set_propagate_natural_height(true);
    // One to four lines; a longer text scrolls inside the field.
    m_promptScroller.set_max_content_height(4 * 20);
    m_promptScroller.set_child(m_prompt);
    m_promptScroller.get_vadjustment()->signal_changed().connect([this] { followPromptOverflow(); });
    m_promptOverlay.set_child(m_promptScroller);
    m_promptPlaceholder.set_text(std::string(P::promptPlaceholder));
    m_promptPlaceholder.set_xalign(0);
    m_promptPlaceholder.set_valign(Gtk::Align::START);
    // Clicks pass through the placeholder to the text view beneath it.
    m_promptPlaceholder.set_can_target(false);
    setForegroundColor(m_promptPlaceholder, ShellColor::secondary);
    m_promptOverlay.add_overlay(m_promptPlaceholder);
    // An empty text view asks for no height: the placeholder's line keeps the field one line tall.
    m_promptOverlay.set_measure_overlay(m_promptPlaceholder, true);
    m_promptOverlay.set_hexpand(true);
    m_promptOverlay.set_valign(Gtk::Align::CENTER);
    style(m_promptOverlay, {"sorvanite-chat-prompt"});
    m_composer.append(m_promptOverlay);

    m_prompt.get_buffer()->signal_changed().connect([this] {
        // Text that render() puts into the buffer must not return to the presenter as typing.
        if (!m_rendering)
            m_presenter->setPromptInput(m_prompt.get_buffer()->get_text());
    });
    m_promptKeys = Gtk::EventControllerKey::create();
    // The capture phase lets keyPressed() see Enter before the text view handles it and inserts a
    // line break.
    m_promptKeys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    m_promptKeys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return keyPressed(keyval, state); }, false);
    m_prompt.add_controller(m_promptKeys);

    m_sendSpinner.set_size_request(32, 32);
    m_sendIcon.set_from_icon_name(symbolIconName("paperplane.fill"));
    m_sendIcon.set_size_request(34, 34);
    // A stack is by default as large as its largest page, so changing between icon and spinner
    // does not resize the button.
    m_sendStack.add(m_sendIcon, "icon");
    m_sendStack.add(m_sendSpinner, "spinner");
    m_send.set_child(m_sendStack);
    m_send.add_css_class("suggested-action");
    m_send.set_valign(Gtk::Align::CENTER);
    // The button shows only a picture, so assistive tools need a name for it.
    setAccessibleLabel(m_send, "Send");
    m_send.signal_clicked().connect([this] { m_presenter->sendPrompt(); });
    m_composer.append(m_send);
    append(m_composer);
}

// Returning true ends the handling of the key, so the text view does not see it; false passes it
// on.
bool GeminiChatView::keyPressed(guint keyval, Gdk::ModifierType state)
{
    // Enter arrives as any of three key values: the main key, the keypad's, or the ISO one.
    if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_ISO_Enter)
        return false;
    // Shift+Enter is left to the field, which breaks the line.
    if ((state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK)
        return false;
    // Other modifiers are not looked at, so Ctrl+Enter sends as well. The key is consumed whatever
    // the presenter does with the request, so without Shift it adds no line break.
    m_presenter->sendPrompt();
    return true;
}

// The texts of the chips on screen: render() updates this copy together with the labels.
std::vector<std::string> GeminiChatView::chipTexts() const
{
    return m_shownChips;
}

// The keys in list order, such as "message:0", "message:1", "error".
std::vector<std::string> GeminiChatView::rowKeys() const
{
    return m_rowKeys;
}

bool GeminiChatView::isScrolledToEnd() const
{
    auto adjustment = const_cast<Gtk::ScrolledWindow&>(m_chatScroller).get_vadjustment();
    // The end is reached when the lower edge of the visible page meets the extent, with half a
    // pixel allowed for fractional positions. For an extent of 1000 and a page of 400, a value of
    // 599.5 or more counts.
    return adjustment->get_value() + adjustment->get_page_size() >= adjustment->get_upper() - 0.5;
}

void GeminiChatView::render(const GeminiChatState& state)
{
    // Set before the first widget is touched, because set_selected and set_text emit their change
    // signals at once, while this function is still running.
    m_rendering = true;
    using P = GeminiChatPresenter;
    m_header.set_text(state.headerText);
    m_torBadge.set_visible(state.showsTorBadge);
    for (std::size_t i = 0; i < P::offeredProviders.size(); ++i) {
        // The picker moves only when it stands elsewhere. A provider that is not in the offered
        // list leaves its selection as it was.
        if (P::offeredProviders.at(i) == state.selectedProvider && m_providerPicker.get_selected() != i)
            m_providerPicker.set_selected(static_cast<guint>(i));
    }
    setOptional(m_readiness, state.readinessText);
    // The readiness line and the endpoint field take turns: one is visible exactly when the other
    // is hidden.
    m_endpointField.set_visible(!state.readinessText);
    // After typing, the field already equals the state and is left alone, which keeps the cursor
    // in place. Only a text that came from elsewhere is written.
    if (m_endpointField.get_text().raw() != state.endpointInput)
        m_endpointField.set_text(state.endpointInput);
    renderPresets(state);
    m_resetEndpoint.set_visible(state.showsResetEndpoint);
    m_saveTranscript.set_sensitive(state.canSaveTranscript);

    m_clearContext.set_visible(!state.chips.empty());
    // The chips are rebuilt as a whole, but only when their texts differ, so other state changes
    // leave the labels alone.
    if (state.chips != m_shownChips) {
        while (auto* child = m_chips.get_first_child())
            m_chips.remove(*child);
        for (const auto& chip : state.chips) {
            auto* label = Gtk::make_managed<Gtk::Label>(chip);
            style(*label, {"sorvanite-chat-chip", "sorvanite-chat-caption2"});
            setForegroundColor(*label, ShellColor::accent);
            m_chips.append(*label);
        }
        m_shownChips = state.chips;
    }
    m_chipsScroller.set_visible(!state.chips.empty());
    setOptional(m_status, state.statusMessage);
    setOptional(m_killSwitch, state.killSwitchNote);

    renderRows(state);

    // The same rule as for the endpoint field: typing leaves the buffer and its cursor alone,
    // while a prompt emptied by the presenter clears it.
    if (m_prompt.get_buffer()->get_text().raw() != state.promptInput)
        m_prompt.get_buffer()->set_text(state.promptInput);
    m_promptPlaceholder.set_visible(state.promptInput.empty());
    m_sendStack.set_visible_child(state.isSending ? "spinner" : "icon");
    if (state.isSending)
        m_sendSpinner.start();
    else
        m_sendSpinner.stop();
    m_send.set_sensitive(state.canSend);
    m_rendering = false;
}

void GeminiChatView::renderPresets(const GeminiChatState& state)
{
    // The state also changes for reasons that have nothing to do with presets; the buttons of the
    // menu, which may be open, then stay as they are.
    if (state.presets == m_shownPresets)
        return;
    while (auto* child = m_presetsBox.get_first_child())
        m_presetsBox.remove(*child);
    // The vector holds plain pointers to managed buttons that the loop above has just removed, so
    // it is emptied along with the box.
    m_presetButtons.clear();
    for (const auto& preset : state.presets) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        // The name is copied into the handler, which lives longer than the state it was read from.
        menuButton(*button, preset.name, preset.isSelected ? "checkmark" : "cpu",
                   [this, name = preset.name] { m_presenter->choosePreset(name); });
        m_presetsBox.append(*button);
        m_presetButtons.push_back(button);
    }
    m_shownPresets = state.presets;
}

void GeminiChatView::renderRows(const GeminiChatState& state)
{
    // Two messages and an error give "message:0", "message:1", "error". Without messages the list
    // starts with "empty", and an error can still follow it.
    std::vector<std::string> keys;
    if (state.bubbles.empty())
        keys.emplace_back(emptyKey);
    for (std::size_t i = 0; i < state.bubbles.size(); ++i)
        keys.push_back(std::string(messagePrefix) + std::to_string(i));
    if (state.errorMessage)
        keys.emplace_back(errorKey);
    // Both comparisons have to come before the copies below are replaced, or they would find no
    // difference.
    bool contentChanged = state.bubbles != m_shownBubbles || state.errorMessage != m_shownError;
    bool countChanged = state.bubbles.size() != m_shownMessageCount;
    // The copies are updated before the splice, because the splice can make the list bind rows at
    // once, and bindRow() reads the bubbles and the error from them.
    m_shownBubbles = state.bubbles;
    m_shownError = state.errorMessage;
    m_shownMessageCount = state.bubbles.size();
    // Equal keys do not mean equal rows: when a message's text changes, its key stays the same.
    // The whole range is therefore replaced with new string objects, which makes the list bind its
    // rows afresh.
    if (keys != m_rowKeys || contentChanged) {
        std::vector<Glib::ustring> texts(keys.begin(), keys.end());
        m_rows->splice(0, m_rows->get_n_items(), texts);
        m_rowKeys = std::move(keys);
    }
    // Only a different number of messages starts the scrolling. A changed text or a new error does
    // not, and an empty conversation has no bubble to scroll to.
    if (countChanged && !state.bubbles.empty())
        scrollToEndAfterLayout();
}

// GTK 4.8's list view has no scroll-to call. Once the rows for the new extent have been laid out,
// the list's own "list.scroll-to-item" action brings the last bubble into view (it anchors on the
// item, so rows whose heights are still estimates cannot leave it short), frame after frame until
// the extent stays put.
void GeminiChatView::scrollToEndAfterLayout()
{
    m_followsEnd = true;
    // No extent is negative, so the first frame cannot count as settled and at least two frames
    // are compared. A callback that is already running starts its comparison over in the same way.
    m_lastUpper = -1;
    startScrollTick();
}

void GeminiChatView::startScrollTick()
{
    // At most one callback runs at a time, though this is called both for new messages and for
    // changes of the extent.
    if (m_scrollTick != 0)
        return;
    m_scrollTick = m_list.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // The conversation may have been cleared since the callback was added. There is then no
        // row to scroll to, and the count minus one would wrap around.
        if (m_shownMessageCount == 0) {
            m_followsEnd = false;
            m_scrollTick = 0;
            return false;
        }
        // Message rows come first in the list, so the last bubble's index is also its position. An
        // error row below it is not the target.
        guint lastBubble = static_cast<guint>(m_shownMessageCount - 1);
        m_list.activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(lastBubble));
        double upper = m_chatScroller.get_vadjustment()->get_upper();
        // With extents of 900, 1240 and 1240 in three frames, the list is scrolled in each of them
        // and the callback ends at the third.
        bool settled = upper == m_lastUpper;
        m_lastUpper = upper;
        if (!settled)
            return true;
        // Returning false removes the callback, so its ID is reset here: the destructor then does
        // not remove it again, and startScrollTick() can add a new one.
        m_followsEnd = false;
        m_scrollTick = 0;
        return false;
    });
}

} // namespace sorvanite
