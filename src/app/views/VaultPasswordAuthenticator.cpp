#include "views/VaultPasswordAuthenticator.h"

#include "views/VaultMessageDialog.h"

#include <future>
#include <list>
#include <mutex>
#include <openssl/crypto.h>

namespace sorvanite {

// The prompts that are open: each has one answer, given once (by the user or by close()).
class VaultPasswordAuthenticator::Prompts {
public:
    using Answer = std::optional<SecureBytes>;

    struct Prompt {
        std::promise<Answer> promise;
        std::once_flag answered;
        std::unique_ptr<VaultMessageDialog> dialog; // main thread only

        void answer(Answer value)
        {
            std::call_once(answered, [&] { promise.set_value(std::move(value)); });
        }
    };

    explicit Prompts(std::function<GtkWindow*()> parent) : m_parent(std::move(parent)) {}

    // A new prompt, or none once closed.
    std::shared_ptr<Prompt> open()
    {
        std::lock_guard lock(m_lock);
        if (m_closed)
            return nullptr;
        auto prompt = std::make_shared<Prompt>();
        m_open.push_back(prompt);
        return prompt;
    }

    // Main thread: shows the dialog of `prompt`, unless it was answered already.
    void show(const std::shared_ptr<Prompt>& prompt, const PamOwnerAuthenticator::PromptRequest& request)
    {
        {
            std::lock_guard lock(m_lock);
            if (m_closed)
                return;
        }
        GtkWidget* entry = request.echo ? gtk_entry_new() : gtk_password_entry_new();
        g_object_set(entry, "activates-default", TRUE, nullptr);
        std::weak_ptr<Prompt> weakPrompt = prompt;
        std::weak_ptr<Prompts> weakSelf = m_self;
        auto answer = [weakPrompt, weakSelf, entry](const std::string& response) {
            auto prompt = weakPrompt.lock();
            if (!prompt)
                return;
            // The dialog goes here, on the main thread, never with the check's thread's reference.
            auto dialog = std::move(prompt->dialog);
            if (response == "unlock") {
                std::string typed = gtk_editable_get_text(GTK_EDITABLE(entry));
                prompt->answer(SecureBytes(asBytes(typed)));
                if (!typed.empty())
                    OPENSSL_cleanse(typed.data(), typed.size());
            } else {
                prompt->answer(std::nullopt);
            }
            gtk_editable_set_text(GTK_EDITABLE(entry), "");
            if (auto self = weakSelf.lock())
                self->forget(prompt);
        };
        prompt->dialog = std::make_unique<VaultMessageDialog>(
            m_parent ? m_parent() : nullptr, request.reason, request.pamMessage,
            std::vector<VaultMessageDialog::Response>{
                {"cancel", std::string(cancelTitle)},
                {"unlock", std::string(unlockTitle), ADW_RESPONSE_SUGGESTED},
            },
            "cancel", answer, entry);
        prompt->dialog->present();
    }

    // Answers every open prompt as cancelled, closes their dialogs and opens no more.
    void close()
    {
        std::list<std::shared_ptr<Prompt>> open;
        {
            std::lock_guard lock(m_lock);
            m_closed = true;
            open.swap(m_open);
        }
        for (auto& prompt : open) {
            prompt->answer(std::nullopt);
            prompt->dialog.reset();
        }
    }

    void setSelf(std::weak_ptr<Prompts> self) { m_self = std::move(self); }

private:
    void forget(const std::shared_ptr<Prompt>& prompt)
    {
        std::lock_guard lock(m_lock);
        m_open.remove(prompt);
    }

    std::function<GtkWindow*()> m_parent;
    std::weak_ptr<Prompts> m_self;
    std::mutex m_lock;
    bool m_closed = false;
    std::list<std::shared_ptr<Prompt>> m_open;
};

VaultPasswordAuthenticator::VaultPasswordAuthenticator(std::shared_ptr<MainExecutor> mainExecutor,
                                                       std::function<GtkWindow*()> parent, std::string serviceName)
    : m_prompts(std::make_shared<Prompts>(std::move(parent)))
    , m_pam(
          // On the check's thread: ask on the main thread and wait for the answer.
          [prompts = std::weak_ptr<Prompts>(m_prompts),
           executor = std::weak_ptr<MainExecutor>(mainExecutor)](const PamOwnerAuthenticator::PromptRequest& request)
              -> std::optional<SecureBytes> {
              auto owner = prompts.lock();
              auto target = executor.lock();
              auto prompt = owner && target ? owner->open() : nullptr;
              if (!prompt)
                  return std::nullopt;
              auto answer = prompt->promise.get_future();
              target->post([prompts, prompt, request] {
                  if (auto owner = prompts.lock())
                      owner->show(prompt, request);
              });
              target.reset();
              owner.reset();
              return answer.get();
          },
          std::move(serviceName))
{
    m_prompts->setSelf(m_prompts);
}

VaultPasswordAuthenticator::~VaultPasswordAuthenticator()
{
    m_prompts->close();
}

void VaultPasswordAuthenticator::evaluate(const std::string& reason, Completion completion)
{
    m_pam.evaluate(reason, std::move(completion));
}

} // namespace sorvanite
