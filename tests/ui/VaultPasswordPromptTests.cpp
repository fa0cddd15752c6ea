/*
 * Exercises the vault's password prompt from both sides: a second thread asks and waits, while the
 * test on the main thread runs the loop and plays the user in the dialog. The answer returns
 * through a future, empty if the dialog was cancelled or closed. After each test the loop is run
 * until idle, and no complaint from GObject or GTK may have been logged.
 */
#include "MainLoop.h"
#include "OpenMessageDialog.h"
#include "engine/GLibMainExecutor.h"
#include "views/VaultPasswordPrompt.h"

#include <adwaita.h>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace sorvanite;
using sorvanite::test::iterateUntil;
using sorvanite::test::openMessageDialog;

namespace {

// Counts what GObject and GTK report about objects that are gone (a cast of a freed instance, a
// failed precondition on it) while it is in scope.
class ToolkitComplaints {
public:
    ToolkitComplaints()
    {
        m_handlers.emplace_back("GLib-GObject", g_log_set_handler("GLib-GObject", levels, count, this));
        // For GTK only critical messages count, while GObject's warnings count too.
        m_handlers.emplace_back("Gtk", g_log_set_handler("Gtk", G_LOG_LEVEL_CRITICAL, count, this));
    }
    ~ToolkitComplaints()
    {
        for (const auto& [domain, id] : m_handlers)
            g_log_remove_handler(domain, id);
    }
    // The log handlers hold this object's address, and a copy would remove the same handler ids
    // twice.
    ToolkitComplaints(const ToolkitComplaints&) = delete;
    ToolkitComplaints& operator=(const ToolkitComplaints&) = delete;

    int count() const { return m_count; }

private:
    static constexpr auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);

    static void count(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self)
    {
        // The count serves the check in TearDown(); the failure added next puts the message itself
        // in the test's output.
        ++static_cast<ToolkitComplaints*>(self)->m_count;
        ADD_FAILURE() << domain << ": " << message;
    }

    std::vector<std::pair<const char*, guint>> m_handlers;
    int m_count = 0;
};

class VaultPasswordPromptTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gtk_init();
        adw_init();
    }

    // A dialog that closed, however it closed, leaves nothing behind that GTK later trips over.
    void TearDown() override
    {
        // Work still queued by a closing dialog runs first, so that its complaints arrive before
        // the count is read.
        iterateUntil([] { return !g_main_context_pending(nullptr); });
        EXPECT_EQ(complaints.count(), 0);
    }

    // Asks on a thread of its own, as the owner check does, and hands the answer back.
    std::future<std::optional<std::string>> askAside()
    {
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto result = answer->get_future();
        // The thread gets its own shared references to the prompt and the promise, so neither can
        // go away while it waits.
        m_askers.emplace_back([prompt = prompt, answer] {
            auto typed = prompt->ask({"Unlock Sorvanite ML-KEM-1024 Vault", "Password: ", false});
            answer->set_value(typed ? std::optional<std::string>(asText(typed->view())) : std::nullopt);
        });
        return result;
    }

    // Declared first and so destroyed last, it also hears complaints made while the prompt and the
    // executor are torn down.
    ToolkitComplaints complaints;
    std::shared_ptr<GLibMainExecutor> executor = std::make_shared<GLibMainExecutor>();
    std::shared_ptr<VaultPasswordPrompt> prompt = VaultPasswordPrompt::create(executor, nullptr);

private:
    // Destroyed before the prompt, and each thread is joined then, so a question left unanswered
    // would block the test here.
    std::vector<std::jthread> m_askers;
};

} // namespace

TEST_F(VaultPasswordPromptTest, TheTypedPasswordOrNothingReachesTheWaitingCheck)
{
    auto typed = askAside();
    ASSERT_TRUE(iterateUntil([] { return openMessageDialog() != nullptr; }));
    AdwMessageDialog* dialog = openMessageDialog();
    EXPECT_STREQ(adw_message_dialog_get_heading(dialog), "Unlock Sorvanite ML-KEM-1024 Vault");
    EXPECT_STREQ(adw_message_dialog_get_body(dialog), "Password: ");
    gtk_editable_set_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(dialog)), "hunter2 \u00e9");
    adw_message_dialog_response(dialog, "unlock");
    // get() blocks the main thread and with it the loop, so it comes only after the dialog has its
    // response.
    EXPECT_EQ(typed.get(), "hunter2 \u00e9");
    // The first dialog must be gone, or the next wait would find it instead of the new one.
    ASSERT_TRUE(iterateUntil([] { return openMessageDialog() == nullptr; }));

    auto cancelled = askAside();
    ASSERT_TRUE(iterateUntil([] { return openMessageDialog() != nullptr; }));
    // Text typed before cancelling must not reach the asker.
    gtk_editable_set_text(GTK_EDITABLE(adw_message_dialog_get_extra_child(openMessageDialog())), "not sent");
    adw_message_dialog_response(openMessageDialog(), "cancel");
    EXPECT_EQ(cancelled.get(), std::nullopt);
}

TEST_F(VaultPasswordPromptTest, ClosingAnswersTheOpenQuestionAndEveryLaterOne)
{
    auto waiting = askAside();
    ASSERT_TRUE(iterateUntil([] { return openMessageDialog() != nullptr; }));
    prompt->close();
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_TRUE(iterateUntil([] { return openMessageDialog() == nullptr; }));
    // The loop doesn't run during this get(), so a closed prompt has to answer without a dialog;
    // one that needed the main thread would hang.
    EXPECT_EQ(askAside().get(), std::nullopt);
}
