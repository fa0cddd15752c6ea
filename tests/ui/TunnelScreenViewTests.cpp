#include "MainLoop.h"
#include "WidgetTree.h"
#include "base/UnicodeText.h"
#include "SheetTestWindow.h"
#include "engine/BrowserViewModel.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "views/TunnelScreenQRCode.h"
#include "views/TunnelScreenView.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::SheetTestWindow;

namespace {

// What zbarimg reads from a PNG: the symbol's text, without the line break it adds.
std::string decodeQR(const std::filesystem::path& png)
{
    test::ProcessResult result = test::runProcess({"zbarimg", "--quiet", "--raw", png.string()});
    EXPECT_EQ(result.exitCode, 0);
    std::string text = result.output;
    if (text.ends_with('\n'))
        text.pop_back();
    return text;
}

} // namespace

TEST(TunnelScreenQRCode, RendersTheTrimmedTextThatZbarimgReadsBack)
{
    test::TemporaryDirectory folder;
    for (std::string text : {std::string("\n  [Interface]\nPrivateKey = yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\n"
                                         "Address = 10.8.0.2/32\n\n[Peer]\nEndpoint = 192.0.2.1:51820\n  \n"),
                             std::string("wg · ünïcode")}) {
        auto code = TunnelScreenQRCode::generateQRCodeImage(text);
        ASSERT_TRUE(code.has_value());
        auto png = folder.path() / "code.png";
        ASSERT_TRUE(code->writePNG(png));
        EXPECT_EQ(decodeQR(png), UnicodeText::trimmed(text));
    }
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
    EXPECT_FALSE(view->builtInToggle().get_sensitive());
    iterateUntil([&] {
        const auto& state = presenter.state.get();
        return !state.isStartingTunnel && !state.isProbingRelay;
    });
    window.waitForFrame();
    EXPECT_EQ(browser->vpnStatusRevision.get(), revision + 1);
    EXPECT_EQ(view->modePicker().get_selected(), 2u);
    EXPECT_EQ(view->statusTitle(), "Quantum Protected (ML-KEM Tunnel)");
    EXPECT_TRUE(view->showsVerifyButton());
    EXPECT_TRUE(view->builtInToggle().get_sensitive());
    EXPECT_EQ(view->builtInToggle().get_label(), "Stop Built-In Tunnel");
    EXPECT_EQ(view->connectButton().get_label(), "Disconnect");
    EXPECT_TRUE(view->showsResult());
    EXPECT_TRUE(view->resultText().raw().starts_with("✅ Verified live ML-KEM-1024 + X25519 PING/PONG handshake in "));

    presenter.setWgConfText("[Interface]\nAddress = 10.8.0.2/32\n");
    window.waitForFrame();
    EXPECT_TRUE(view->showsQRCode());
    EXPECT_TRUE(view->showsCompanionActions());
    EXPECT_EQ(view->companionEditor().text(), "[Interface]\nAddress = 10.8.0.2/32\n");
    EXPECT_FALSE(window.savePicture("tunnel-screen-status.png").empty());

    // The code as the sheet draws it reads back as the companion text without its white space.
    auto& scroll = *view->scroller().get_vadjustment();
    scroll.set_value(scroll.get_upper());
    window.waitForFrame();
    window.waitForFrame();
    auto companion = window.savePicture("tunnel-screen-companion.png");
    ASSERT_FALSE(companion.empty());
    EXPECT_EQ(decodeQR(companion), "[Interface]\nAddress = 10.8.0.2/32");

    // The user's own choice of a mode commits it.
    view->modePicker().set_selected(0);
    EXPECT_EQ(browser->settingsManager->settings().quantumVPNMode, QuantumVPNMode::off);
    EXPECT_FALSE(browser->quantumVPNManager->activeTunnelProfile().has_value());
    window.waitForFrame();
    EXPECT_EQ(view->statusTitle(), "Quantum VPN Inactive");
    EXPECT_FALSE(view->showsVerifyButton());

    test::click(view->doneButton());
    iterateUntil([&] { return closes == 1; });
    window.removeSheet();
    view.reset();
}

TEST(TunnelScreenView, EverySectionHeaderIsDrawnAsWritten)
{
    test::initializeToolkit();
    auto browser = BrowserViewModel::create();
    SheetTestWindow window;
    auto view = std::make_unique<TunnelScreenView>(browser, [] {});
    window.present(*view);
    using P = TunnelScreenPresenter;
    for (auto header : {P::statusHeader, P::modeHeader, P::tunnelHeader, P::companionHeader})
        EXPECT_TRUE(test::showsLabel(GTK_WIDGET(view->gobj()), header)) << header;
    window.removeSheet();
}
