/*
 * Drives a real Gemini chat view in a host window and checks its widgets against the presenter's
 * state and the fixture's shared client and browser. Each test presents a view built from the
 * fixture's services, then acts on it through the text buffer, the key signal, a button or the
 * presenter. Two kinds of waiting must be kept apart: test::iterateUntil waits for something the
 * widgets do, such as layout, while finishRequest and the executor's drain calls run the queued
 * results of requests. The sheet is taken out of its window before a test ends.
 */
#include "GeminiChatFixture.h"
#include "MainLoop.h"
#include "views/GeminiChatView.h"

#include <functional>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

using namespace sorvanite;
using sorvanite::test::GeminiChatFixture;
using sorvanite::test::SheetTestWindow;

namespace {

using GeminiChatViewTest = GeminiChatFixture;

// Delivers one key press to the prompt field's key handling, as the field's own key events reach
// it; true when the press was taken (and not left to the field).
bool pressKey(GeminiChatView& view, guint keyval, GdkModifierType modifiers)
{
    // The emission writes a gboolean through this pointer, which is wider than a C++ bool, so the
    // result is turned into a bool only on return.
    gboolean handled = FALSE;
    // The arguments after the signal name are the key value, the hardware keycode and the
    // modifiers. The keycode is 36 for whatever key is passed, so here only the key value tells
    // Return from the keypad's Enter.
    g_signal_emit_by_name(view.promptKeys().gobj(), "key-pressed", keyval, 36u, modifiers, &handled);
    return handled != FALSE;
}

} // namespace

TEST_F(GeminiChatViewTest, EnterSendsShiftEnterBreaksTheLineAndTheListFollowsTheNewestBubble)
{
    // An earlier conversation long enough to scroll.
    for (int turn = 0; turn < 4; ++turn) {
        // Sent straight through the client before a view exists, so the view has to pick the
        // exchanges up from history. Each one leaves a question and a reply: four turns give the 8
        // rows expected below, and the later send brings them to 10.
        ASSERT_TRUE(client->sendMessage("Pegasus indicators, question " + std::to_string(turn), {},
                                        AIProvider::autoOnDevice, "apple-intelligence-auto", "", std::nullopt, false,
                                        "127.0.0.1", 9050));
    }
    SheetTestWindow host;
    // The size is fixed before the sheet is presented, so that eight bubbles are sure to need more
    // than the height on offer.
    host.window().set_default_size(420, 760);
    // The view is managed, so the container that takes it owns it. The test keeps a plain pointer
    // and does not use it after removeSheet.
    auto* view = Gtk::make_managed<GeminiChatView>(services(), [] {});
    host.present(*view);
    EXPECT_EQ(view->rowKeys().size(), 8u);
    EXPECT_EQ(view->headerLabel().get_text().raw(), "Apple Intelligence (Auto · Zero Key) · apple-intelligence-auto");
    EXPECT_FALSE(view->showsTorBadge());
    EXPECT_TRUE(view->readinessLabel().get_visible());
    EXPECT_FALSE(view->endpointField().get_visible());
    EXPECT_FALSE(view->sendButton().get_sensitive()) << "nothing to send yet";
    // The history loaded on appear is shown from its end, once the list has been laid out.
    ASSERT_TRUE(test::iterateUntil([&] { return view->isScrolledToEnd(); }));
    auto adjustment = view->conversationScroller().get_vadjustment();
    // A list that fitted its view would be at its end without any scrolling, so the overflow is
    // what gives the wait above its meaning.
    EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size()) << "the conversation overflows the view";

    // Shift+Enter is left to the field, which breaks the line; nothing is sent.
    view->promptField().get_buffer()->set_text("First line");
    EXPECT_TRUE(view->sendButton().get_sensitive());
    EXPECT_FALSE(pressKey(*view, GDK_KEY_Return, GDK_SHIFT_MASK));
    EXPECT_FALSE(pressKey(*view, GDK_KEY_KP_Enter, GDK_SHIFT_MASK));
    EXPECT_FALSE(view->presenter().state.get().isSending);
    auto buffer = view->promptField().get_buffer();
    // pressKey only emits the signal and types nothing, so the line break the field would have
    // made is put in by hand.
    buffer->insert(buffer->end(), "\nsecond line");
    EXPECT_EQ(view->presenter().state.get().promptInput, "First line\nsecond line");

    // A context chip goes with the prompt.
    view->presenter().addAttachment(GeminiContextAttachment(Uuid::random(), "Webpage", "https://example.org/", "text"));
    // The chip joins the attachment's title and detail; its text, the last argument, is not shown.
    EXPECT_EQ(view->chipTexts(), std::vector<std::string>{"Webpage: https://example.org/"});
    EXPECT_TRUE(view->clearContextButton().get_visible());

    // Enter sends.
    EXPECT_TRUE(pressKey(*view, GDK_KEY_Return, GdkModifierType(0)));
    // Everything from here to finishRequest is the state between sending and the reply: chips and
    // text are gone at once, and the button stays disabled while the request runs.
    EXPECT_TRUE(view->chipTexts().empty());
    EXPECT_TRUE(view->presenter().state.get().isSending);
    EXPECT_TRUE(view->showsSendSpinner());
    EXPECT_FALSE(view->sendButton().get_sensitive());
    EXPECT_EQ(view->promptField().get_buffer()->get_text().raw(), "");
    EXPECT_EQ(view->statusLabel().get_text().raw(), "Working via Apple Intelligence (Auto · Zero Key)…");
    finishRequest(view->presenter());
    EXPECT_FALSE(view->showsSendSpinner());
    // Stops the test on a wrong count, since bubble 8 is read next: the first eight belong to the
    // earlier turns, so index 8 is the new question and 9 its reply.
    ASSERT_EQ(view->rowKeys().size(), 10u);
    EXPECT_EQ(view->presenter().state.get().bubbles[8].text, "First line\nsecond line");
    // The working line named the automatic choice; the finished line names the provider given for
    // the reply.
    EXPECT_EQ(view->statusLabel().get_text().raw(), "Reply received (Offline Security Analyst).");
    EXPECT_EQ(view->presenter().state.get().bubbles[8].attachedLine, "Attached: Webpage: https://example.org/");
    // The two new bubbles make the list longer, so being at the end before the send proves nothing
    // here; the view has to scroll again.
    ASSERT_TRUE(test::iterateUntil([&] { return view->isScrolledToEnd(); }));

    // The picture of the chat with its bubbles.
    host.waitForFrame();
    EXPECT_FALSE(host.savePicture("ui-gemini-chat.png").empty());
    host.removeSheet();
}

TEST_F(GeminiChatViewTest, ThePromptFieldIsAsTallAsItsTextFromOneLineUpToFour)
{
    SheetTestWindow host;
    auto* view = Gtk::make_managed<GeminiChatView>(services(), [] {});
    host.present(*view);
    int line = 0;
    // The height of one line in the field's own font is the step by which the expected heights
    // below grow.
    view->promptField().create_pango_layout("Ag")->get_pixel_size(line, line);
    // With a step of zero every case would expect the one-line height, whatever its number of
    // lines.
    ASSERT_GT(line, 0);
    auto& field = view->promptFrame();
    auto scroll = view->promptScroller().get_vadjustment();
    // The text view lays its lines out in idle time, which a busy machine may put off for several
    // frames: each check waits for the layout it expects (or the wait's end) before it looks.
    auto show = [&](const std::string& text, const std::function<bool()>& laidOut) {
        view->promptField().get_buffer()->set_text(text);
        // The wait's result is dropped on purpose: if the layout never comes, the expectation
        // after the call fails and prints the real height.
        test::iterateUntil(laidOut);
    };
    // The field opens one line tall, as it is with one line of text.
    show("One line", [&] { return field.get_height() > 0; });
    // Measured rather than computed, because the frame may add space around the text that a line
    // height alone does not include.
    const int oneLine = field.get_height();
    const struct {
        std::string text;
        // An empty text still counts as one line, and the last case checks that the field shrinks
        // again after four.
        int lines;
    } cases[]{{"", 1}, {"First\nsecond", 2}, {"1\n2\n3\n4", 4}, {"Back to one", 1}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        // Only the lines after the first add height. With a one-line field of 30 pixels and a line
        // of 17, four lines give 30 + 3 * 17 = 81.
        const int expected = oneLine + (each.lines - 1) * line;
        show(each.text, [&] { return field.get_height() == expected; });
        EXPECT_EQ(field.get_height(), expected);
    }
    // A longer text scrolls inside the field, which stays about four lines tall.
    show("1\n2\n3\n4\n5\n6\n7\n8\n9", [&] {
        return field.get_height() >= oneLine + 3 * line && scroll->get_upper() > scroll->get_page_size();
    });
    EXPECT_GE(field.get_height(), oneLine + 3 * line);
    // Nine lines shown in full would need eight steps more than one line; the field may take
    // between three and four.
    EXPECT_LE(field.get_height(), oneLine + 4 * line);
    EXPECT_GT(scroll->get_upper(), scroll->get_page_size()) << "the text scrolls";
    host.removeSheet();
}

TEST_F(GeminiChatViewTest, TheEmptyConversationShowsItsCardAndAnErrorRowFollowsTheBubbles)
{
    SheetTestWindow host;
    auto* view = Gtk::make_managed<GeminiChatView>(services(), [] {});
    host.present(*view);
    EXPECT_EQ(view->rowKeys(), std::vector<std::string>{"empty"});
    EXPECT_FALSE(view->saveTranscriptButton().get_sensitive());
    EXPECT_FALSE(view->resetEndpointButton().get_visible());
    EXPECT_EQ(view->presetButtons().size(), 2u);

    // The address is set first, so the endpoint field already has it when the provider change
    // makes the field visible. The send further down, with this address and provider, ends in the
    // error row.
    view->presenter().setEndpointInput("ftp://127.0.0.1/models");
    view->providerPicker().set_selected(1);
    EXPECT_EQ(view->presenter().state.get().selectedProvider, AIProvider::customLocal);
    EXPECT_TRUE(view->endpointField().get_visible());
    EXPECT_EQ(view->endpointField().get_text().raw(), "ftp://127.0.0.1/models");
    EXPECT_TRUE(view->resetEndpointButton().get_visible());
    EXPECT_EQ(view->presetButtons().size(), 7u);
    // Choosing the provider leads to a status that arrives through the executor. Waiting for it
    // here keeps it apart from the outcome of the send below.
    ASSERT_TRUE(executor->drainUntil([&] { return view->statusLabel().get_visible(); }, std::chrono::minutes(1)));
    view->promptField().get_buffer()->set_text("Fails");
    test::click(view->sendButton());
    finishRequest(view->presenter());
    // A failed send leaves no bubble behind, so the card for an empty conversation stays and the
    // error row comes after it.
    EXPECT_EQ(view->rowKeys(), (std::vector<std::string>{"empty", "error"}));
    EXPECT_EQ(view->statusLabel().get_text().raw(), "Request failed.");
    test::click(view->clearConversationButton());
    EXPECT_EQ(view->rowKeys(), std::vector<std::string>{"empty"});
    EXPECT_EQ(view->statusLabel().get_text().raw(), "Chat cleared from RAM.");
    host.removeSheet();
}

TEST_F(GeminiChatViewTest, ASheetClosedMidRequestChangesNothingAndDoesNotCrash)
{
    SheetTestWindow host;
    {
        // Owned by the test instead of managed, so the view is destroyed at the closing brace,
        // while its requests may still be running.
        auto view = std::make_unique<GeminiChatView>(services(), [] {});
        host.present(*view);
        view->presenter().setEndpointInput(chatEndpoint());
        view->providerPicker().set_selected(1);
        view->promptField().get_buffer()->set_text("Asked, then closed");
        test::click(view->sendButton());
        host.removeSheet();
    }
    // The detection and the reply each report back once, to nobody.
    for (std::size_t ran = 0; ran < 2;) {
        auto count = executor->waitAndDrain(std::chrono::minutes(1));
        // One drain may run one result or both, so the loop adds up what ran. A drain that ran
        // nothing within the minute ends the test instead of looping on.
        ASSERT_GT(count, 0u) << "a request never reported back";
        ran += count;
    }
    // The client belongs to the fixture and outlives the view, so both the question and its reply
    // are there.
    EXPECT_EQ(client->allMessages().size(), 2u) << "the client kept the exchange";
    // Gives anything still scheduled for the destroyed view a frame in which to run before the
    // test ends.
    host.waitForFrame();
}

TEST_F(GeminiChatViewTest, AppearingAgainDoesNotTakeContextOrReloadTheInputs)
{
    SheetTestWindow host;
    auto* view = Gtk::make_managed<GeminiChatView>(services(), [] {});
    host.present(*view);
    view->promptField().get_buffer()->set_text("typed");
    // Set only after the first appearance, so if showing the view again counted as opening it, the
    // attachment would turn into a chip and no longer be pending.
    browser->pendingGeminiAttachment.set(GeminiContextAttachment(Uuid::random(), "MVT Forensic Report", "Scan", "x"));
    view->set_visible(false);
    // A frame passes between hiding and showing, so that the view really goes through both
    // changes.
    host.waitForFrame();
    view->set_visible(true);
    host.waitForFrame();
    EXPECT_TRUE(view->chipTexts().empty());
    EXPECT_TRUE(browser->pendingGeminiAttachment.get().has_value());
    EXPECT_EQ(view->promptField().get_buffer()->get_text().raw(), "typed");
    host.removeSheet();
}

TEST_F(GeminiChatViewTest, TabTextIsTakenFromTheActiveTabOnTheMainThread)
{
    SheetTestWindow host;
    auto* view = Gtk::make_managed<GeminiChatView>(services(), [] {});
    host.present(*view);
    test::click(view->tabTextButton());
    ASSERT_TRUE(test::iterateUntil([&] { return view->statusLabel().get_visible(); }));
    auto status = view->statusLabel().get_text().raw();
    // Either outcome is accepted, as it depends on whether the active tab has text to give. What
    // is checked is that status and chips agree: one chip with the success line, none with the
    // other.
    if (status == "Attached active tab text.") {
        ASSERT_EQ(view->chipTexts().size(), 1u);
        EXPECT_TRUE(view->chipTexts().front().starts_with("Webpage: "));
    } else {
        EXPECT_EQ(status, "No webpage text available on active tab.");
        EXPECT_TRUE(view->chipTexts().empty());
    }
    host.removeSheet();
}
