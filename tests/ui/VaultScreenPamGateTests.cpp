// The vault screen's gate with the app's own owner check: PAM for the account running the tests,
// asked through the password dialog the router gives the screen. PAM is pam_wrapper's, which a
// process must have preloaded from its start, so the test runs itself again in a child process
// started with it; the service lets the current account in with one password only.
#include "MainLoop.h"
#include "OpenMessageDialog.h"
#include "SheetTestWindow.h"
#include "VaultScreenFixture.h"
#include "engine/GLibMainExecutor.h"
#include "support/PamWrapperService.h"
#include "support/Subprocess.h"
#include "views/VaultPasswordAuthenticator.h"
#include "views/VaultScreenView.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::openMessageDialog;

namespace {

constexpr const char* kService = "sorvanite-test";
constexpr const char* kPassword = "owner secret";

bool underPamWrapper()
{
    const char* enabled = std::getenv("PAM_WRAPPER");
    return enabled && std::string_view(enabled) == "1";
}

// The first widget under `root` (itself included, depth first) for which `match` holds.
Gtk::Widget* findWidget(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& match)
{
    if (match(root))
        return &root;
    for (Gtk::Widget* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (Gtk::Widget* found = findWidget(*child, match))
            return found;
    }
    return nullptr;
}

Gtk::Label* labelShowing(Gtk::Widget& root, std::string_view text)
{
    return dynamic_cast<Gtk::Label*>(findWidget(root, [&](Gtk::Widget& widget) {
        auto* label = dynamic_cast<Gtk::Label*>(&widget);
        return label && label->get_text().raw() == text;
    }));
}

Gtk::Button* buttonLabelled(Gtk::Widget& root, std::string_view text)
{
    return dynamic_cast<Gtk::Button*>(findWidget(root, [&](Gtk::Widget& widget) {
        return dynamic_cast<Gtk::Button*>(&widget) && labelShowing(widget, text);
    }));
}

// Runs the current test again in a child process under pam_wrapper, with `service` as its PAM
// configuration, on the same display; passes when the child's run passed.
void runUnderPamWrapper(const test::PamWrapperService& service)
{
    const testing::TestInfo* current = testing::UnitTest::GetInstance()->current_test_info();
    auto environment = service.environment();
    // The sanitizer runtime must come first among the loaded libraries unless told otherwise;
    // with pam_wrapper preloaded it cannot.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    environment["ASAN_OPTIONS"] =
        std::string(sanitizerOptions ? sanitizerOptions : "") + (sanitizerOptions ? ":" : "") + "verify_asan_link_order=0";
    auto child = test::runProcess({"/proc/self/exe", std::string("--gtest_filter=") + current->test_suite_name() + "."
                                                         + current->name()},
                                  environment);
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test."), std::string::npos) << child.output;
}

} // namespace

// Through the screen's unlock button: the dialog asks with the screen's reason; a wrong password
// and a cancelled dialog leave the gate closed with their failure text shown in it; the right
// password opens it.
TEST(VaultScreenPamGateTest, OnlyTheAccountPasswordTypedIntoThePromptUnlocksTheScreen)
{
    if (!underPamWrapper()) {
        auto user = PamOwnerAuthenticator::currentUserName();
        ASSERT_TRUE(user);
        test::PamWrapperService service(kService, *user, kPassword);
        runUnderPamWrapper(service);
        return;
    }

    test::initializeToolkit();
    auto executor = std::make_shared<GLibMainExecutor>();
    test::VaultScreenFixture fixture(executor, true);
    Gtk::Widget* shown = nullptr;
    auto authenticator = std::make_shared<VaultPasswordAuthenticator>(
        executor, [&shown] { return shown ? VaultMessageDialog::windowOf(*shown) : nullptr; }, kService);
    auto services = fixture.services();
    services.authenticator = authenticator;
    auto presenter = VaultScreenPresenter::create(services);
    const auto& screen = presenter->state;
    VaultScreenView view(presenter, [] {});
    shown = &view;
    test::SheetTestWindow window;
    window.present(view);
    ASSERT_TRUE(screen.get().gateClosed);

    Gtk::Button* unlock = buttonLabelled(view, VaultScreenPresenter::unlockButtonTitle);
    ASSERT_NE(unlock, nullptr);

    struct Attempt {
        const char* name;
        std::optional<std::string> typed; // none: the dialog is cancelled
        std::optional<std::string> failureText;
    };
    const Attempt attempts[] = {
        {"wrong password", "not it", "Authentication failed: Authentication failure"},
        {"cancelled", std::nullopt, "Authentication failed: User cancelled authentication."},
        {"empty password", "", "Authentication failed: Authentication failure"},
        {"right password", kPassword, std::nullopt},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        test::click(*unlock);
        ASSERT_TRUE(iterateUntil([] { return openMessageDialog() != nullptr; }));
        AdwMessageDialog* dialog = openMessageDialog();
        EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Unlock Sorvanite ML-KEM-1024 Vault");
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), window.window().gobj());
        GtkWidget* entry = adw_message_dialog_get_extra_child(dialog);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(GTK_IS_PASSWORD_ENTRY(entry)) << "the password is typed masked";
        if (attempt.typed) {
            gtk_editable_set_text(GTK_EDITABLE(entry), attempt.typed->c_str());
            adw_message_dialog_response(dialog, "unlock");
        } else {
            gtk_editable_set_text(GTK_EDITABLE(entry), kPassword);
            adw_message_dialog_response(dialog, "cancel");
        }
        ASSERT_TRUE(iterateUntil([&] { return !screen.get().isAuthenticating; }));
        ASSERT_TRUE(iterateUntil([] { return openMessageDialog() == nullptr; }));
        window.waitForFrame();

        EXPECT_EQ(screen.get().authErrorText, attempt.failureText);
        EXPECT_EQ(screen.get().isUnlocked, !attempt.failureText);
        EXPECT_EQ(screen.get().gateClosed, attempt.failureText.has_value());
        EXPECT_FALSE(screen.get().statusBanner) << "a failed check is shown in the gate only";
        EXPECT_EQ(unlock->get_mapped(), attempt.failureText.has_value());
        if (attempt.failureText) {
            Gtk::Label* failure = labelShowing(view, *attempt.failureText);
            ASSERT_NE(failure, nullptr);
            EXPECT_TRUE(failure->get_mapped());
        }
    }
    // Open, the notes segment works.
    presenter->editNoteSecret("after the owner check");
    presenter->addNote();
    EXPECT_EQ(screen.get().notes.size(), 1u);
}
