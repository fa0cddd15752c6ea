#pragma once

#include "views/VaultPasswordPrompt.h"

namespace sorvanite {

// The app's owner check: PAM for the account running the browser, with what PAM asks put to the
// user by a VaultPasswordPrompt while the check's own thread waits. Destroying it closes the
// prompt first, so no check is left waiting for a dialog that will never answer, and then waits
// for the checks to end. Made, used and destroyed on the main thread.
class VaultPasswordAuthenticator final : public OwnerAuthenticator {
public:
    VaultPasswordAuthenticator(std::shared_ptr<MainExecutor> mainExecutor, std::function<GtkWindow*()> parent,
                               std::string serviceName = "sorvanite");
    ~VaultPasswordAuthenticator() override;
    VaultPasswordAuthenticator(const VaultPasswordAuthenticator&) = delete;
    VaultPasswordAuthenticator& operator=(const VaultPasswordAuthenticator&) = delete;

    Availability canEvaluate() override { return m_pam.canEvaluate(); }
    void evaluate(const std::string& reason, Completion completion) override { m_pam.evaluate(reason, std::move(completion)); }

private:
    std::shared_ptr<VaultPasswordPrompt> m_prompt;
    // Declared last, so it is destroyed (and its checks joined) after the prompt was closed.
    PamOwnerAuthenticator m_pam;
};

} // namespace sorvanite
