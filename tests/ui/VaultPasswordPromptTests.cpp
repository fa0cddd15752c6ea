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

class VaultPasswordPromptTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gtk_init();
        adw_init();
    }

    // Asks on a thread of its own, as the owner check does, and hands the answer back.
    std::future<std::optional<std::string>> askAside()
    {
        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto result = answer->get_future();
        m_askers.emplace_back([prompt = prompt, answer] {
            auto typed = prompt->ask({"Unlock Sorvanite ML-KEM-1024 Vault", "Password: ", false});
            answer->set_value(typed ? std::optional<std::string>(asText(typed->view())) : std::nullopt);
        });
        return result;
    }

    std::shared_ptr<GLibMainExecutor> executor = std::make_shared<GLibMainExecutor>();
    std::shared_ptr<VaultPasswordPrompt> prompt = VaultPasswordPrompt::create(executor, nullptr);

private:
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
    EXPECT_EQ(typed.get(), "hunter2 \u00e9");
    ASSERT_TRUE(iterateUntil([] { return openMessageDialog() == nullptr; }));

    auto cancelled = askAside();
    ASSERT_TRUE(iterateUntil([] { return openMessageDialog() != nullptr; }));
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
    EXPECT_EQ(askAside().get(), std::nullopt);
}
