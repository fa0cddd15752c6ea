/*
 * Joins a PAM check to the dialog prompt through a callback, and closes the prompt when destroyed,
 * before either member goes.
 */
#include "views/VaultPasswordAuthenticator.h"

namespace sorvanite {

VaultPasswordAuthenticator::VaultPasswordAuthenticator(std::shared_ptr<MainExecutor> mainExecutor,
                                                       std::function<GtkWindow*()> parent, std::string serviceName)
    : m_prompt(VaultPasswordPrompt::create(std::move(mainExecutor), std::move(parent)))
    , m_pam(
          [prompt = std::weak_ptr<VaultPasswordPrompt>(m_prompt)](const PamOwnerAuthenticator::PromptRequest& request)
              -> std::optional<SecureBytes> {
              // Only a weak reference is held, so the callback does not prolong the prompt's life;
              // after its end a question gets no answer.
              auto asker = prompt.lock();
              return asker ? asker->ask(request) : std::nullopt;
          },
          std::move(serviceName))
{
}

VaultPasswordAuthenticator::~VaultPasswordAuthenticator()
{
    m_prompt->close();
}

} // namespace sorvanite
