/*
 * Carries a question from a waiting thread to a dialog on the main thread and brings the answer
 * back through a promise. ask() enters the question in m_open, posts show() and blocks on the
 * future; the dialog's response handler or close() fulfils it. m_lock guards m_open and m_closed,
 * which are reached from both sides.
 */
#include "views/VaultPasswordPrompt.h"

#include "views/VaultMessageDialog.h"

#include <future>
#include <openssl/crypto.h>

namespace sorvanite {

// One question: answered once, by the user or by close(). Its dialog is made, used and destroyed
// on the main thread only.
struct VaultPasswordPrompt::Question {
    std::promise<std::optional<SecureBytes>> promise;
    std::once_flag answered;
    std::unique_ptr<VaultMessageDialog> dialog;

    // The first call wins and a later one is dropped, since a second set_value() on the same
    // promise would throw.
    void answer(std::optional<SecureBytes> value)
    {
        std::call_once(answered, [&] { promise.set_value(std::move(value)); });
    }
};

std::shared_ptr<VaultPasswordPrompt> VaultPasswordPrompt::create(std::shared_ptr<MainExecutor> mainExecutor,
                                                                 std::function<GtkWindow*()> parent)
{
    return std::shared_ptr<VaultPasswordPrompt>(new VaultPasswordPrompt(std::move(mainExecutor), std::move(parent)));
}

VaultPasswordPrompt::VaultPasswordPrompt(std::shared_ptr<MainExecutor> mainExecutor, std::function<GtkWindow*()> parent)
    : m_mainExecutor(std::move(mainExecutor))
    , m_parent(std::move(parent))
{
}

VaultPasswordPrompt::~VaultPasswordPrompt()
{
    close();
}

std::optional<SecureBytes> VaultPasswordPrompt::ask(const PamOwnerAuthenticator::PromptRequest& request)
{
    auto question = std::make_shared<Question>();
    auto answer = question->promise.get_future();
    {
        // Testing m_closed and adding the question under one lock means that close() either finds
        // it in the list or has already set the flag.
        std::lock_guard lock(m_lock);
        if (m_closed)
            return std::nullopt;
        m_open.push_back(question);
    }
    auto executor = m_mainExecutor.lock();
    if (!executor) {
        forget(question);
        return std::nullopt;
    }
    executor->post([weakSelf = weak_from_this(), question, request] {
        if (auto self = weakSelf.lock())
            self->show(question, request);
    });
    // Let go before the wait, so that a blocked check does not keep the executor alive.
    executor.reset();
    return answer.get();
}

void VaultPasswordPrompt::show(const std::shared_ptr<Question>& question,
                               const PamOwnerAuthenticator::PromptRequest& request)
{
    {
        // The prompt may have been closed between the post and this call; close() has then
        // answered the question already.
        std::lock_guard lock(m_lock);
        if (m_closed)
            return;
    }
    GtkWidget* entry = request.echo ? gtk_entry_new() : gtk_password_entry_new();
    g_object_set(entry, "activates-default", TRUE, nullptr);
    // Weak references, because the question owns the dialog that is given this handler; a strong
    // one would close a cycle.
    std::weak_ptr<Question> weakQuestion = question;
    std::weak_ptr<VaultPasswordPrompt> weakSelf = weak_from_this();
    auto respond = [weakQuestion, weakSelf, entry](const std::string& response) {
        auto question = weakQuestion.lock();
        if (!question)
            return;
        // The dialog goes here, on the main thread, never with the waiting thread's reference.
        auto dialog = std::move(question->dialog);
        if (response == "unlock") {
            std::string typed = gtk_editable_get_text(GTK_EDITABLE(entry));
            question->answer(SecureBytes(asBytes(typed)));
            if (!typed.empty())
                OPENSSL_cleanse(typed.data(), typed.size());
        } else {
            question->answer(std::nullopt);
        }
        gtk_editable_set_text(GTK_EDITABLE(entry), "");
        if (auto self = weakSelf.lock())
            self->forget(question);
    };
    question->dialog = std::make_unique<VaultMessageDialog>(
        m_parent ? m_parent() : nullptr, request.reason, request.pamMessage,
        std::vector<VaultMessageDialog::Response>{
            {"cancel", std::string(cancelTitle)},
            {"unlock", std::string(unlockTitle), ADW_RESPONSE_SUGGESTED},
        },
        "cancel", respond, entry);
    question->dialog->present();
}

void VaultPasswordPrompt::close()
{
    std::list<std::shared_ptr<Question>> open;
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        // The list is emptied under the lock but worked through after it, so answering and dialog
        // teardown run without m_lock held.
        open.swap(m_open);
    }
    for (auto& question : open) {
        question->answer(std::nullopt);
        question->dialog.reset();
    }
}

void VaultPasswordPrompt::forget(const std::shared_ptr<Question>& question)
{
    std::lock_guard lock(m_lock);
    m_open.remove(question);
}

} // namespace sorvanite
