#pragma once

#include "crypto/SecureBytes.h"
#include "vault/OwnerAuthenticator.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorvanite {

// The owner check through PAM for the account running the browser. PAM decides: an account it
// lets in without a password passes. What PAM asks for (usually the password) comes from
// `prompt`, which returns no value when the user cancels. The check runs on a thread of its own;
// the completion runs there.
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
    Outcome authenticate(const std::string& reason);

    SecretPrompt m_prompt;
    std::string m_serviceName;
    std::mutex m_threadsLock;
    std::vector<std::jthread> m_threads;
};

} // namespace sorvanite
