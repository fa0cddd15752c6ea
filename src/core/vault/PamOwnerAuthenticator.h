#pragma once

#include "crypto/SecureBytes.h"
#include "vault/OwnerAuthenticator.h"

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sorvanite {

// The owner check through PAM for the account running the browser. PAM decides: an account it
// lets in without a password passes. What PAM asks for (usually the password) comes from
// `prompt`, which returns no value when the user cancels. The check runs on a thread of its own;
// the completion runs there. Threads whose check has finished are joined when the next check
// starts, so however many checks run, only the ones still going hold a thread.
class PamOwnerAuthenticator final : public OwnerAuthenticator {
public:
    struct PromptRequest {
        std::string reason;     // why the browser asks
        std::string pamMessage; // what PAM asks ("Password: ")
        bool echo = false;      // whether the answer may be shown while typed
    };
    using SecretPrompt = std::function<std::optional<SecureBytes>(const PromptRequest&)>;

    explicit PamOwnerAuthenticator(SecretPrompt prompt, std::string serviceName = "sorvanite");
    ~PamOwnerAuthenticator() override;

    Availability canEvaluate() override;
    void evaluate(const std::string& reason, Completion completion) override;

    // The name of the account that is checked.
    static std::optional<std::string> currentUserName();

private:
    // One check's thread; `finished` is set once its completion has returned.
    struct Check {
        std::atomic<bool> finished = false;
        std::jthread thread;
    };

    Outcome authenticate(const std::string& reason);

    SecretPrompt m_prompt;
    std::string m_serviceName;
    std::mutex m_checksLock;
    std::list<Check> m_checks;
};

} // namespace sorvanite
