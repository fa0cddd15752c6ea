// Drives PamOwnerAuthenticator and prints the outcome. Built without sanitizers, because
// pam_wrapper loads PAM in a way the sanitizer runtime refuses; the vault tests run it with
// pam_wrapper preloaded.
//
//   pam_gate_probe SERVICE ANSWER         answer the password prompt with ANSWER
//   pam_gate_probe SERVICE --cancel       cancel at the prompt
//   pam_gate_probe SERVICE --no-prompt    no way to ask at all
//   pam_gate_probe SERVICE ANSWER CHECKS  CHECKS checks one after another on one authenticator,
//                                         each started once the thread of the one before has
//                                         ended; after the last outcome, how many thread stacks
//                                         the address space grew by from the first check's end on
#include "vault/PamOwnerAuthenticator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>
#include <malloc.h>
#include <pthread.h>

using namespace sorvanite;

namespace {

// The process's virtual memory size (VmSize), in bytes.
std::size_t addressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmSize:"))
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    }
    return 0;
}

// Waits until the main thread is the only one left: a check's thread has returned from its last
// step, though it may not have been joined yet.
void waitForOtherThreadsToEnd()
{
    auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    };
    while (threads() > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The stack size a new thread gets.
std::size_t threadStackBytes()
{
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    std::string service = argv[1];
    std::string answer = argv[2];
    int checks = argc == 4 ? std::atoi(argv[3]) : 1;
    if (checks < 1)
        return 2;
    // One malloc arena for all threads, so that the address space grows by thread stacks alone.
    if (checks > 1)
        mallopt(M_ARENA_MAX, 1);

    PamOwnerAuthenticator::SecretPrompt prompt;
    if (answer != "--no-prompt") {
        prompt = [answer, checks](const PamOwnerAuthenticator::PromptRequest& request) -> std::optional<SecureBytes> {
            if (checks == 1)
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

    auto check = [&] {
        std::promise<OwnerAuthenticator::Outcome> done;
        authenticator.evaluate("Unlock the vault", [&](OwnerAuthenticator::Outcome outcome) { done.set_value(outcome); });
        auto outcome = done.get_future().get();
        if (checks > 1)
            waitForOtherThreadsToEnd();
        return outcome;
    };
    auto outcome = check();
    std::size_t afterFirst = addressSpaceBytes();
    for (int i = 1; i < checks; ++i)
        outcome = check();
    std::size_t afterLast = addressSpaceBytes();

    if (outcome.success)
        std::printf("success\n");
    else if (outcome.failureText)
        std::printf("failure: %s\n", outcome.failureText->c_str());
    else
        std::printf("cancelled\n");
    if (checks > 1) {
        std::size_t grown = afterLast > afterFirst ? afterLast - afterFirst : 0;
        std::size_t stack = threadStackBytes();
        std::printf("grown by thread stacks: %zu\n", stack ? grown / stack : grown);
    }
    return 0;
}
