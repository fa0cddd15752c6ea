/*
 * Drives the tunnel sheet through its real widgets in a test window and proves its QR codes by
 * decoding them with the external zbarimg program. The view tests share one course: start the
 * toolkit, create a browser model, present the view, act through clicks or the presenter, then let
 * the main loop run before reading the widgets. Where a choice must reach beyond the sheet, the
 * model's settings and tunnel manager are read as well. The sheet is taken out of the window
 * before the view is destroyed.
 */
#include "MainLoop.h"
#include "OpenMessageDialog.h"
#include "WidgetTree.h"
#include "base/UnicodeText.h"
#include "SheetTestWindow.h"
#include "engine/BrowserViewModel.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "views/TunnelScreenQRCode.h"
#include "views/TunnelScreenView.h"
#include "webkit/GObjectPointer.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::SheetTestWindow;

namespace {

// What zbarimg reads from a PNG: the symbol's text, without the line break it adds.
std::string decodeQR(const std::filesystem::path& png)
{
    // With --raw, zbarimg leaves out the symbology prefix, so its output is the payload itself.
    test::ProcessResult result = test::runProcess({"zbarimg", "--quiet", "--raw", png.string()});
    EXPECT_EQ(result.exitCode, 0);
    std::string text = result.output;
    // Only one line break goes, so a payload's own would survive: "a\n" is printed as "a\n\n" and
    // comes back as "a\n".
    if (text.ends_with('\n'))
        text.pop_back();
    return text;
}

} // namespace

TEST(TunnelScreenQRCode, RendersTheTrimmedTextThatZbarimgReadsBack)
{
    test::TemporaryDirectory folder;
    // The first text has white space at both ends and a blank line inside, which must stay; the
    // second has characters outside ASCII.
    for (std::string text : {std::string("\n  [Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n"
                                         "Address = 10.8.0.2/32\n\n[Peer]\nEndpoint = 192.0.2.1:51820\n  \n"),
                             std::string("wg · ünïcode")}) {
        auto code = TunnelScreenQRCode::generateQRCodeImage(text);
        ASSERT_TRUE(code.has_value());
        auto png = folder.path() / "code.png";
        ASSERT_TRUE(code->writePNG(png));
        EXPECT_EQ(decodeQR(png), UnicodeText::trimmed(text));
    }
    // Nothing is left of the first text after trimming. The second is too long for any QR symbol,
    // since the largest holds 2953 bytes.
    EXPECT_FALSE(TunnelScreenQRCode::generateQRCodeImage(" \n\t \n").has_value());
    EXPECT_FALSE(TunnelScreenQRCode::generateQRCodeImage(std::string(8000, 'x')).has_value());
}

TEST(TunnelScreenView, ShowsTheStatusStartsTheTunnelAndDrawsTheCompanionCode)
{
    test::initializeToolkit();
    auto browser = BrowserViewModel::create();
    SheetTestWindow window;
    int closes = 0;
    auto view = std::make_unique<TunnelScreenView>(browser, [&] { ++closes; });
    window.present(*view);
    auto& presenter = view->presenter();

    EXPECT_EQ(view->statusTitle(), "Quantum VPN Inactive");
    EXPECT_FALSE(view->showsVerifyButton());
    EXPECT_FALSE(view->showsQRCode());
    EXPECT_FALSE(view->showsCompanionActions());
    EXPECT_FALSE(view->showsResult());
    EXPECT_FALSE(view->showsError());

    // The promotion moves the picker without the picker's handler refreshing again: one refresh
    // for the start, none for the picker.
    std::int64_t revision = browser->vpnStatusRevision.get();
    test::click(view->builtInToggle());
    // Read straight after the click, with no wait between: the toggle stays disabled until the
    // start is over, and is expected to be enabled again below.
    EXPECT_FALSE(view->builtInToggle().get_sensitive());
    // Starting the tunnel and probing the relay have separate flags, and both must be clear before
    // the outcome is read.
    iterateUntil([&] {
        const auto& state = presenter.state.get();
        return !state.isStartingTunnel && !state.isProbingRelay;
    });
    window.waitForFrame();
    // From a revision of 4 the start leads to 5; a second refresh by the picker's handler would
    // make it 6.
    EXPECT_EQ(browser->vpnStatusRevision.get(), revision + 1);
    EXPECT_EQ(view->modePicker().get_selected(), 2u);
    EXPECT_EQ(view->statusTitle(), "Quantum Protected (ML-KEM Tunnel)");
    EXPECT_TRUE(view->showsVerifyButton());
    EXPECT_TRUE(view->builtInToggle().get_sensitive());
    EXPECT_EQ(view->builtInToggle().get_label(), "Stop Built-In Tunnel");
    EXPECT_EQ(view->connectButton().get_label(), "Disconnect");
    EXPECT_TRUE(view->showsResult());
    // Only the beginning is compared; what follows "in " is left open.
    EXPECT_TRUE(view->resultText().raw().starts_with("✅ Verified live ML-KEM-1024 + X25519 PING/PONG handshake in "));

    presenter.setWgConfText("[Interface]\nAddress = 10.8.0.2/32\n");
    window.waitForFrame();
    EXPECT_TRUE(view->showsQRCode());
    EXPECT_TRUE(view->showsCompanionActions());
    // The editor keeps the final line break, which the drawn code further down must not contain.
    EXPECT_EQ(view->companionEditor().text(), "[Interface]\nAddress = 10.8.0.2/32\n");
    EXPECT_FALSE(window.savePicture("tunnel-screen-status.png").empty());

    // The code as the sheet draws it reads back as the companion text without its white space.
    auto& scroll = *view->scroller().get_vadjustment();
    // The adjustment limits the value to its upper bound less the page size, so with 1200 and 700
    // this scrolls to 500, the end of the form.
    scroll.set_value(scroll.get_upper());
    window.waitForFrame();
    window.waitForFrame();
    auto companion = window.savePicture("tunnel-screen-companion.png");
    // Without a picture there is nothing to decode, so the test stops here.
    ASSERT_FALSE(companion.empty());
    EXPECT_EQ(decodeQR(companion), "[Interface]\nAddress = 10.8.0.2/32");

    // The user's own choice of a mode commits it.
    view->modePicker().set_selected(0);
    // The settings and the manager are read before another frame, so the picker's handler must
    // have committed the mode by the time set_selected() returns. The widgets are given a frame
    // first.
    EXPECT_EQ(browser->settingsManager->settings().quantumVPNMode, QuantumVPNMode::off);
    EXPECT_FALSE(browser->quantumVPNManager->activeTunnelProfile().has_value());
    window.waitForFrame();
    EXPECT_EQ(view->statusTitle(), "Quantum VPN Inactive");
    EXPECT_FALSE(view->showsVerifyButton());

    test::click(view->doneButton());
    iterateUntil([&] { return closes == 1; });
    // The window lets go of the sheet while the view still exists; the view is destroyed after
    // that.
    window.removeSheet();
    view.reset();
}

namespace {

// Whether all of `line` lies within the part of the form that the scroller shows.
bool inView(TunnelScreenView& view, GtkWidget* line)
{
    graphene_rect_t bounds;
    // A hidden line never counts as in view, and the bounds are read only if GTK could compute
    // them.
    if (!gtk_widget_get_visible(line) ||
        !gtk_widget_compute_bounds(line, GTK_WIDGET(view.scroller().gobj()), &bounds))
        return false;
    return bounds.origin.y >= 0 && bounds.origin.y + bounds.size.height <= view.scroller().get_height();
}

} // namespace

TEST(TunnelScreenView, EverySectionHeaderIsDrawnAsWritten)
{
    test::initializeToolkit();
    auto browser = BrowserViewModel::create();
    SheetTestWindow window;
    auto view = std::make_unique<TunnelScreenView>(browser, [] {});
    window.present(*view);
    using P = TunnelScreenPresenter;
    // The texts are the presenter's own constants, so rewording one keeps the test valid, while a
    // header the view drops or alters fails it.
    for (auto header : {P::statusHeader, P::modeHeader, P::tunnelHeader, P::companionHeader})
        EXPECT_TRUE(test::showsLabel(GTK_WIDGET(view->gobj()), header)) << header;
    window.removeSheet();
}

TEST(TunnelScreenView, CopyAndSaveAsSayHowTheyWentAndEveryReportIsBroughtIntoView)
{
    test::initializeToolkit();
    auto browser = BrowserViewModel::create();
    test::TemporaryDirectory folder;
    SheetTestWindow window;
    auto view = std::make_unique<TunnelScreenView>(browser, [] {});
    window.present(*view);
    auto& presenter = view->presenter();
    presenter.setWgConfText("[Interface]\nPrivateKey = yAup8SN+mJEFao15oed8vzBId+xv2aVTQvLJtJ7mBbs=\n");
    window.waitForFrame();
    auto& scroll = *view->scroller().get_vadjustment();
    // In a form that fits the window every line would be in view without scrolling, and the cases
    // below would prove nothing.
    ASSERT_GT(scroll.get_upper(), scroll.get_page_size()) << "the form is longer than the window";

    // `isError` picks the line to watch, and `text` is just the start of the expected report,
    // because some reports end in a detail such as the reason for a failure.
    struct Case {
        std::string action;
        std::function<void()> run;
        bool isError;
        std::string text;
    };
    auto saveAs = [&](const std::filesystem::path& file) {
        // Nothing is saved yet: the returned function runs later in the loop. It holds its own
        // copy of `file`, as the parameter may be gone by then.
        return [&, file] {
            test::click(view->saveButton());
            GtkFileChooserDialog* chooser = nullptr;
            // A failure here leaves only this function, and the loop below then waits for the
            // report itself.
            ASSERT_TRUE(iterateUntil([&] {
                return (chooser = test::openFileChooserDialog()) != nullptr && gtk_widget_get_mapped(GTK_WIDGET(chooser));
            }));
            // The chooser has read its first folder before it is given another.
            window.waitForFrame();
            window.waitForFrame();
            GObjectPointer<GFile> target(g_file_new_for_path(file.parent_path().c_str()));
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), target.get(), nullptr);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), file.filename().c_str());
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        };
    };
    auto saved = folder.path() / "wg0.conf";
    // The cases run in this order on one view, and "Copy again" relies on the report that "Copy"
    // left on the line.
    const std::vector<Case> cases{
        // An action at the top of the form, its line at the bottom.
        {"Refresh", [&] { presenter.refreshInterfaces(); }, false, "Detected routable VPN utun: "},
        {"Copy", [&] { test::click(view->copyButton()); }, false,
         "Copied the WireGuard configuration to the clipboard."},
        // The same report again is brought into view again.
        {"Copy again", [&] { test::click(view->copyButton()); }, false,
         "Copied the WireGuard configuration to the clipboard."},
        {"Save As", saveAs(saved), false, "Saved the WireGuard configuration to " + saved.string() + "."},
        // A save that fails says why, on the error line.
        {"Save into no folder", [&] { presenter.saveCompanion(folder.path() / "missing" / "wg0.conf"); }, true,
         "Save failed: "},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.action);
        // Each case starts at the top, with the report lines out of view, so only the new report
        // can bring its line back.
        scroll.set_value(0);
        window.waitForFrame();
        GtkWidget* line = each.isError ? view->errorLine() : view->resultLine();
        each.run();
        // Text and position must hold together. For a repeated report the text matches from the
        // start, which leaves the scrolling as the real check.
        ASSERT_TRUE(iterateUntil([&] {
            const auto& shown = each.isError ? view->errorText() : view->resultText();
            return shown.raw().starts_with(each.text) && inView(*view, line);
        })) << (each.isError ? view->errorText() : view->resultText());
    }
    struct stat info {};
    ASSERT_EQ(::stat(saved.c_str(), &info), 0);
    // The mask drops the file type bits, so 0100600 becomes 0600: the file with the private key is
    // open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    window.removeSheet();
}
