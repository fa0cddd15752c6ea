// Drives PamOwnerAuthenticator once and prints the outcome. Built without sanitizers, because
// pam_wrapper loads PAM in a way the sanitizer runtime refuses; the vault tests run it with
// pam_wrapper preloaded.
//
//   pam_gate_probe SERVICE ANSWER      answer the password prompt with ANSWER
//   pam_gate_probe SERVICE --cancel    cancel at the prompt
//   pam_gate_probe SERVICE --no-prompt no way to ask at all
#include "vault/PamOwnerAuthenticator.h"

#include <cstdio>
#include <cstring>
#include <future>

using namespace sorvanite;

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::string service = argv[1];
    std::string answer = argv[2];

    PamOwnerAuthenticator::SecretPrompt prompt;
    if (answer != "--no-prompt") {
        prompt = [answer](const PamOwnerAuthenticator::PromptRequest& request) -> std::optional<SecureBytes> {
            std::printf("prompt: %s|%s|%s\n", request.reason.c_str(), request.pamMessage.c_str(),
                        request.echo ? "echo" : "hidden");
            if (answer == "--cancel")
                return std::nullopt;
            return SecureBytes(asBytes(answer));
        };
    }
    PamOwnerAuthenticator authenticator(prompt, service);
    auto availability = authenticator.canEvaluate();
    if (!availability.available) {
        std::printf("unavailable: %s\n", availability.reason.value_or("-").c_str());
        return 0;
    }
    std::promise<OwnerAuthenticator::Outcome> done;
    authenticator.evaluate("Unlock the vault", [&](OwnerAuthenticator::Outcome outcome) { done.set_value(outcome); });
    auto outcome = done.get_future().get();
    if (outcome.success)
        std::printf("success\n");
    else if (outcome.failureText)
        std::printf("failure: %s\n", outcome.failureText->c_str());
    else
        std::printf("cancelled\n");
    return 0;
}
