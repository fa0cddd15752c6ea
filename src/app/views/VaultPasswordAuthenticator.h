#pragma once

#include "base/MainExecutor.h"
#include "vault/PamOwnerAuthenticator.h"

#include <functional>
#include <memory>

typedef struct _GtkWindow GtkWindow;

namespace sorvanite {

// The app's owner check: PAM for the account running the browser, with what PAM asks (usually
// the password) asked in a message dialog on the main thread while the check's own thread waits.
// Destroying it answers every open prompt as cancelled first, so no check's thread is left waiting
// for a dialog that will never answer, and then waits for the checks to end. Made, used and
// destroyed on the main thread.
class VaultPasswordAuthenticator final : public OwnerAuthenticator {
public:
    static constexpr std::string_view unlockTitle = "Unlock";
    static constexpr std::string_view cancelTitle = "Cancel";

    // `parent` gives the window the dialog is shown over (none: a window of its own).
    VaultPasswordAuthenticator(std::shared_ptr<MainExecutor> mainExecutor, std::function<GtkWindow*()> parent,
                               std::string serviceName = "sorvanite");
    ~VaultPasswordAuthenticator() override;
    VaultPasswordAuthenticator(const VaultPasswordAuthenticator&) = delete;
    VaultPasswordAuthenticator& operator=(const VaultPasswordAuthenticator&) = delete;

    Availability canEvaluate() override { return m_pam.canEvaluate(); }
    void evaluate(const std::string& reason, Completion completion) override;

private:
    class Prompts;

    std::shared_ptr<Prompts> m_prompts;
    // Declared last, so it is destroyed (and its checks joined) after the prompts were closed.
    PamOwnerAuthenticator m_pam;
};

} // namespace sorvanite
