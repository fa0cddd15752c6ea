#pragma once

#include "base/MainExecutor.h"
#include "vault/PamOwnerAuthenticator.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>

typedef struct _GtkWindow GtkWindow;

namespace sorvanite {

class VaultMessageDialog;

// Asks what the owner check needs (usually the account's password) in a message dialog on the
// main thread, for a check that waits on a thread of its own. Each question has one answer: the
// typed text on "Unlock", none on "Cancel", on dismissal, or once close() ran. After close() no
// dialog opens and every question is answered at once with none.
class VaultPasswordPrompt final : public std::enable_shared_from_this<VaultPasswordPrompt> {
public:
    static constexpr std::string_view unlockTitle = "Unlock";
    static constexpr std::string_view cancelTitle = "Cancel";

    // `parent` gives the window the dialog is shown over (none: a window of its own).
    static std::shared_ptr<VaultPasswordPrompt> create(std::shared_ptr<MainExecutor> mainExecutor,
                                                       std::function<GtkWindow*()> parent);
    ~VaultPasswordPrompt();
    VaultPasswordPrompt(const VaultPasswordPrompt&) = delete;
    VaultPasswordPrompt& operator=(const VaultPasswordPrompt&) = delete;

    // Any thread but the main one: shows the question and waits for its answer.
    std::optional<SecureBytes> ask(const PamOwnerAuthenticator::PromptRequest& request);

    // Main thread: answers every open question with none and closes its dialog.
    void close();

private:
    struct Question;

    VaultPasswordPrompt(std::shared_ptr<MainExecutor> mainExecutor, std::function<GtkWindow*()> parent);
    void show(const std::shared_ptr<Question>& question, const PamOwnerAuthenticator::PromptRequest& request);
    void forget(const std::shared_ptr<Question>& question);

    std::weak_ptr<MainExecutor> m_mainExecutor;
    std::function<GtkWindow*()> m_parent;
    std::mutex m_lock;
    bool m_closed = false;
    std::list<std::shared_ptr<Question>> m_open;
};

} // namespace sorvanite
