#pragma once

#include "presenters/GeminiChatPresenter.h"
#include "views/SheetTitleBar.h"

#include <functional>
#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/listview.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>
#include <gtkmm/stringlist.h>
#include <gtkmm/textview.h>
#include <memory>
#include <string>
#include <vector>

namespace sorvanite {

// The assistant chat sheet: the title "AI Security Assistant" with "Options" and "Done", the
// header banner, the provider bar, the context bar with its status line, the conversation (a lazy
// list that follows the newest message) and the composer, where Enter sends and Shift+Enter
// breaks the line.
class GeminiChatView final : public Gtk::Box {
public:
    // The app's sheet: the browser's assistant client, main thread and request path. `close` ends
    // the sheet; it runs from the main loop after the action that closed it returned.
    GeminiChatView(std::shared_ptr<BrowserViewModel> browser, std::function<void()> close);
    GeminiChatView(GeminiChatPresenter::Services services, std::function<void()> close);
    ~GeminiChatView() override;

    GeminiChatPresenter& presenter() { return *m_presenter; }
    SheetTitleBar& titleBar() { return m_bar; }
    Gtk::MenuButton& optionsButton() { return m_options; }
    Gtk::Label& headerLabel() { return m_header; }
    bool showsTorBadge() const { return m_torBadge.get_visible(); }
    Gtk::DropDown& providerPicker() { return m_providerPicker; }
    Gtk::Entry& endpointField() { return m_endpointField; }
    Gtk::Label& readinessLabel() { return m_readiness; }
    Gtk::Button& tabTextButton() { return m_tabText; }
    Gtk::Button& tlsAuditButton() { return m_tlsAudit; }
    Gtk::Button& mvtReportButton() { return m_mvtReport; }
    Gtk::Button& clearContextButton() { return m_clearContext; }
    std::vector<std::string> chipTexts() const;
    Gtk::Label& statusLabel() { return m_status; }
    Gtk::Label& killSwitchLabel() { return m_killSwitch; }
    Gtk::ListView& conversationList() { return m_list; }
    Gtk::ScrolledWindow& conversationScroller() { return m_chatScroller; }
    // The keys of the list's rows: "empty", one "message:N" per bubble, "error".
    std::vector<std::string> rowKeys() const;
    Gtk::TextView& promptField() { return m_prompt; }
    // What holds the prompt field: as tall as its text, from one line (also when empty) to four.
    Gtk::Widget& promptFrame() { return m_promptOverlay; }
    Gtk::ScrolledWindow& promptScroller() { return m_promptScroller; }
    // The prompt field's key handling (Enter sends, Shift+Enter is left to the field).
    Gtk::EventControllerKey& promptKeys() { return *m_promptKeys; }
    Gtk::Button& sendButton() { return m_send; }
    bool showsSendSpinner() const { return m_sendStack.get_visible_child_name() == "spinner"; }
    std::vector<Gtk::Button*> presetButtons() const { return m_presetButtons; }
    Gtk::Button& testConnectionButton() { return m_testConnection; }
    Gtk::Button& resetEndpointButton() { return m_resetEndpoint; }
    Gtk::Button& saveTranscriptButton() { return m_saveTranscript; }
    Gtk::Button& clearConversationButton() { return m_clearConversation; }
    // Whether the conversation shows its end (the newest bubble at the bottom).
    bool isScrolledToEnd() const;

private:
    void buildHeader();
    void buildProviderBar();
    void buildOptions();
    void buildContextBar();
    void buildConversation();
    void buildComposer();
    // The prompt field's scrollbar may show only while its text overflows: a scroller that can show
    // one asks for the scrollbar's own height, taller than a line of text.
    void followPromptOverflow();
    void render(const GeminiChatState& state);
    void renderPresets(const GeminiChatState& state);
    void renderRows(const GeminiChatState& state);
    void bindRow(Gtk::ListItem& item);
    void scrollToEndAfterLayout();
    void startScrollTick();
    bool keyPressed(guint keyval, Gdk::ModifierType state);
    Gtk::Button& menuButton(Gtk::Button& button, std::string_view title, std::string_view systemImage,
                            std::function<void()> action);

    std::function<void()> m_close;
    std::shared_ptr<GeminiChatPresenter> m_presenter;

    SheetTitleBar m_bar;
    Gtk::MenuButton m_options;
    Gtk::Popover m_optionsPopover;
    Gtk::Box m_optionsBox{Gtk::Orientation::VERTICAL, 2};
    Gtk::Box m_presetsBox{Gtk::Orientation::VERTICAL, 2};
    std::vector<Gtk::Button*> m_presetButtons;
    std::vector<GeminiChatState::Preset> m_shownPresets;
    Gtk::Button m_testConnection;
    Gtk::Button m_resetEndpoint;
    Gtk::Button m_saveTranscript;
    Gtk::Button m_clearConversation;

    // Header banner.
    Gtk::Box m_banner{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Label m_header;
    Gtk::Label m_torBadge;
    Gtk::Label m_keysBadge;

    // Provider bar.
    Gtk::Box m_providerBar{Gtk::Orientation::VERTICAL, 6};
    Glib::RefPtr<Gtk::StringList> m_providerNames;
    Gtk::DropDown m_providerPicker;
    Gtk::Label m_readiness;
    Gtk::Entry m_endpointField;

    // Context bar.
    Gtk::Box m_contextBar{Gtk::Orientation::VERTICAL, 6};
    Gtk::Button m_tabText;
    Gtk::Button m_tlsAudit;
    Gtk::Button m_mvtReport;
    Gtk::Button m_clearContext;
    Gtk::ScrolledWindow m_chipsScroller;
    Gtk::Box m_chips{Gtk::Orientation::HORIZONTAL, 6};
    std::vector<std::string> m_shownChips;
    Gtk::Label m_status;
    Gtk::Label m_killSwitch;

    // Conversation.
    Gtk::ScrolledWindow m_chatScroller;
    Glib::RefPtr<Gtk::StringList> m_rows;
    Gtk::ListView m_list;
    std::vector<std::string> m_rowKeys;
    std::vector<GeminiChatState::Bubble> m_shownBubbles;
    std::optional<std::string> m_shownError;
    std::size_t m_shownMessageCount = 0;
    bool m_followsEnd = false;
    guint m_scrollTick = 0;
    double m_lastUpper = -1;

    // Composer.
    Gtk::Box m_composer{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Overlay m_promptOverlay;
    Gtk::ScrolledWindow m_promptScroller;
    Gtk::TextView m_prompt;
    Gtk::Label m_promptPlaceholder;
    Glib::RefPtr<Gtk::EventControllerKey> m_promptKeys;
    Gtk::Button m_send;
    Gtk::Stack m_sendStack;
    Gtk::Spinner m_sendSpinner;
    Gtk::Image m_sendIcon;

    bool m_rendering = false;
    ObservationToken m_observation;
};

} // namespace sorvanite
