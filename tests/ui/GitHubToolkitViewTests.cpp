/*
 * Runs the GitHub toolkit view in a real window and checks what it shows. Most tests hand a
 * managed view to a `SheetTestWindow`, act on its widgets or its presenter, and read back labels,
 * visibility or presenter state. Network work is asynchronous, so results are read after the
 * fixture has finished the pending requests, and layout results after waited frames. The view
 * shares the token and the settings with the fixture's `browser`, which the tests both write and
 * inspect.
 */
#include "GitHubToolkitFixture.h"
#include "MainLoop.h"
#include "views/GitHubToolkitView.h"

#include <gtest/gtest.h>

using namespace sorvanite;
using sorvanite::test::GitHubToolkitFixture;
using sorvanite::test::SheetTestWindow;

namespace {

using GitHubToolkitViewTest = GitHubToolkitFixture;

} // namespace

// Walks one lookup from the untouched view to the opened issue, in order, since the later tabs
// show what the lookup loaded.
TEST_F(GitHubToolkitViewTest, TheLookupTabShowsMetadataAndIssues)
{
    int closes = 0;
    SheetTestWindow host;
    auto* view = Gtk::make_managed<GitHubToolkitView>(services(), [&] { ++closes; });
    host.present(*view);
    EXPECT_TRUE(view->tabButton(0).get_active());
    EXPECT_EQ(view->quotaLabel().get_text().raw(), "Quota: 60/hr · Public IP (Unauthenticated)");
    EXPECT_FALSE(view->showsClearPAT());
    EXPECT_TRUE(view->showsQuickOpen());
    EXPECT_FALSE(view->showsMetadata());
    EXPECT_FALSE(view->showsIssues());
    EXPECT_FALSE(view->statusLabel().get_visible());

    // An address on another host is no repository, so the quick-open part goes away; the plain
    // owner/name form is what the lookup then takes.
    view->repositoryField().set_text("https://example.com/a/b");
    EXPECT_FALSE(view->showsQuickOpen());
    view->repositoryField().set_text("AmnestyTech/investigations");
    test::click(view->inspectButton());
    EXPECT_FALSE(view->inspectButton().get_sensitive()) << "disabled while the lookup runs";
    EXPECT_FALSE(view->searchButton().get_sensitive());
    // Nothing is loaded until the queued requests have reported back, which is why the disabled
    // buttons can be observed before this call.
    finishRequests(view->presenter());
    EXPECT_TRUE(view->inspectButton().get_sensitive());

    EXPECT_EQ(view->statusLabel().get_text().raw(), "Loaded AmnestyTech/investigations.");
    EXPECT_TRUE(view->showsMetadata());
    EXPECT_EQ(view->metadataHeader().raw(), "Metadata · AmnestyTech/investigations");
    EXPECT_TRUE(view->showsIssues());
    EXPECT_EQ(view->issuesHeader().raw(), "Open Issues & PRs (2)");
    EXPECT_EQ(view->issueButtons().size(), 2u);
    // The fixed 60/hr text gives way to remaining and total counts once replies have arrived.
    EXPECT_EQ(view->quotaLabel().get_text().raw(), "Quota: 57/60 · Public IP");
    host.waitForFrame();
    EXPECT_FALSE(host.savePicture("ui-github-toolkit-lookup.png").empty());

    // The other tabs.
    view->tabButton(2).set_active(true);
    EXPECT_EQ(view->presenter().state.get().selectedTab, 2);
    EXPECT_EQ(view->assetButtons().size(), 1u);
    EXPECT_FALSE(view->shareDownloadButton().get_visible());
    host.waitForFrame();
    EXPECT_FALSE(host.savePicture("ui-github-toolkit-downloads.png").empty());
    view->tabButton(3).set_active(true);
    EXPECT_NE(view->snippetLabel().get_text().raw().find("git config user.name"), std::string::npos);
    EXPECT_EQ(view->statusLabel().get_text().raw(), "Loaded AmnestyTech/investigations.") << "kept across tabs";

    // An issue row opens its page in a new tab and closes the sheet from the main loop.
    view->tabButton(0).set_active(true);
    test::click(*view->issueButtons().front());
    // The callback does not run inside the click, so the loop has to be iterated before the count
    // can reach one.
    ASSERT_TRUE(test::iterateUntil([&] { return closes == 1; }));
    EXPECT_EQ(browser->activeTab()->lastRequestedURL.get()->absoluteString(),
              "https://github.com/AmnestyTech/investigations/pull/42");
    host.removeSheet();
}

// Destroys the view while two requests are pending; their late replies must not touch it.
TEST_F(GitHubToolkitViewTest, ASheetClosedMidLoadChangesNothingAndDoesNotCrash)
{
    SheetTestWindow host;
    {
        // Owned here rather than managed, so the end of this block is certain to destroy the view
        // before the replies are drained.
        auto view = std::make_unique<GitHubToolkitView>(services(), [] {});
        host.present(*view);
        test::click(view->inspectButton());
        view->presenter().runRawAPI();
        host.removeSheet();
    }
    // Each request reports back once, to nobody.
    for (std::size_t ran = 0; ran < 2;) {
        auto count = executor->waitAndDrain(std::chrono::minutes(1));
        ASSERT_GT(count, 0u) << "a request never reported back";
        ran += count;
    }
    host.waitForFrame();
}

// Sets a token through the field, then tries to get it out by copy and cut.
TEST_F(GitHubToolkitViewTest, TheTokenFieldWritesTheBrowsersTokenButNeverTheClipboard)
{
    SheetTestWindow host;
    auto* view = Gtk::make_managed<GitHubToolkitView>(services(), [] {});
    host.present(*view);
    view->tabButton(1).set_active(true);
    EXPECT_FALSE(view->sealPATButton().get_visible());
    view->tokenField().set_text("ghp_NeverCopied");
    EXPECT_EQ(browser->ramGitHubPAT.get(), "ghp_NeverCopied");
    EXPECT_TRUE(view->sealPATButton().get_visible());
    EXPECT_TRUE(view->showsClearPAT());
    EXPECT_EQ(view->quotaLabel().get_text().raw(), "RAM PAT Loaded (5,000/hr)");

    auto clipboard = view->get_clipboard();
    gdk_clipboard_set_text(clipboard->gobj(), "before");
    // The provider's address serves as the mark of an untouched clipboard: a copy would install
    // another provider, even for equal text.
    GdkContentProvider* before = gdk_clipboard_get_content(clipboard->gobj());
    // Copy and cut are signals of the inner GtkText, not of the entry around it.
    GtkWidget* text = gtk_widget_get_first_child(GTK_WIDGET(view->tokenField().gobj()));
    ASSERT_TRUE(GTK_IS_TEXT(text));
    // From 0 to -1 selects the whole token. Without a selection the signals would have nothing to
    // copy and the check would prove nothing.
    gtk_editable_select_region(GTK_EDITABLE(text), 0, -1);
    g_signal_emit_by_name(text, "copy-clipboard");
    g_signal_emit_by_name(text, "cut-clipboard");
    EXPECT_EQ(gdk_clipboard_get_content(clipboard->gobj()), before) << "the masked field copies nothing";
    // The cut must not have deleted the token either.
    EXPECT_EQ(browser->ramGitHubPAT.get(), "ghp_NeverCopied");

    // A burn-like clear from the banner empties the field too.
    test::click(view->clearPATButton());
    EXPECT_EQ(view->tokenField().get_text().raw(), "");
    EXPECT_FALSE(view->sealPATButton().get_visible());
    host.removeSheet();
}

TEST_F(GitHubToolkitViewTest, AppearingAgainDoesNotRefillTheIdentity)
{
    // Saved before the view exists, so that its first appearance picks the handle up.
    browser->settingsManager->update([](AppSettings& settings) { settings.pseudonymousGitHubHandle = "saved"; });
    SheetTestWindow host;
    auto* view = Gtk::make_managed<GitHubToolkitView>(services(), [] {});
    host.present(*view);
    EXPECT_EQ(view->presenter().state.get().pseudoHandle, "saved");
    view->presenter().setPseudoHandle("typed");
    // Hiding and showing makes the view appear a second time; a refill at that point would turn
    // "typed" back into "saved".
    view->set_visible(false);
    host.waitForFrame();
    view->set_visible(true);
    host.waitForFrame();
    EXPECT_EQ(view->presenter().state.get().pseudoHandle, "typed");
    host.removeSheet();
}

TEST_F(GitHubToolkitViewTest, TheBannerKeepsItsHeightWhenClearPATComesAndGoes)
{
    SheetTestWindow host;
    auto* view = Gtk::make_managed<GitHubToolkitView>(services(), [] {});
    host.present(*view);
    host.waitForFrame();
    int without = view->banner().get_height();
    // Set on the browser rather than through the field, so the banner has to react to the shared
    // token.
    browser->ramGitHubPAT.set("ghp_Banner");
    // Heights change with layout, not with the token itself, so frames must pass before the new
    // height can be read.
    host.waitForFrame();
    host.waitForFrame();
    EXPECT_TRUE(view->showsClearPAT());
    EXPECT_EQ(view->banner().get_height(), without);
    test::click(view->clearPATButton());
    host.waitForFrame();
    host.waitForFrame();
    EXPECT_FALSE(view->showsClearPAT());
    EXPECT_EQ(view->banner().get_height(), without);
    host.removeSheet();
}
