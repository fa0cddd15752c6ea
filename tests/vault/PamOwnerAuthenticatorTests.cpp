#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"
#include "vault/HxSessionVault.h"
#include "vault/PamOwnerAuthenticator.h"

#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

namespace sorvanite {
namespace {

constexpr const char* kPamWrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
constexpr const char* kPamMatrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
constexpr const char* kService = "sorvanite-test";
constexpr const char* kPassword = "owner secret";

// The checks below run in a child of this test binary that has PAM replaced by pam_wrapper, with
// a service whose only account is the current user with kPassword. This runs the child and
// reports its result.
bool runUnderPamWrapper(const std::string& filter)
{
    test::TemporaryDirectory directory;
    auto user = PamOwnerAuthenticator::currentUserName();
    EXPECT_TRUE(user);
    auto passdb = directory.path() / "passdb";
    std::ofstream(passdb) << *user << ":" << kPassword << ":" << kService << "\n";
    auto services = directory.path() / "services";
    std::filesystem::create_directory(services);
    std::ofstream(services / kService) << "auth required " << kPamMatrix << " passdb=" << passdb.string() << "\n"
                                      << "account required " << kPamMatrix << " passdb=" << passdb.string() << "\n";

    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(length, 0);
    self[length] = 0;
    auto result = test::runProcess({self, "--gtest_filter=" + filter},
                                   {{"LD_PRELOAD", kPamWrapper},
                                    {"PAM_WRAPPER", "1"},
                                    {"PAM_WRAPPER_SERVICE_DIR", services.string()},
                                    {"SORVANITE_UNDER_PAM_WRAPPER", "1"},
                                    {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}});
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
    return result.exitCode == 0;
}

bool underPamWrapper() { return std::getenv("SORVANITE_UNDER_PAM_WRAPPER") != nullptr; }

// Asks the owner gate with a prompt that answers `answer` (none: the user cancels).
std::expected<void, HxVaultError> askGate(std::optional<std::string> answer, int* prompts = nullptr)
{
    PamOwnerAuthenticator authenticator(
        [&](const PamOwnerAuthenticator::PromptRequest& request) -> std::optional<SecureBytes> {
            if (prompts)
                ++*prompts;
            EXPECT_EQ(request.reason, "Unlock the vault");
            EXPECT_FALSE(request.echo);
            if (!answer)
                return std::nullopt;
            return SecureBytes(asBytes(*answer));
        },
        kService);
    std::promise<std::expected<void, HxVaultError>> done;
    HxSessionVault::authenticateUser(authenticator, "Unlock the vault",
                                     [&](std::expected<void, HxVaultError> result) { done.set_value(result); });
    return done.get_future().get();
}

TEST(PamOwnerAuthenticator, RightPasswordOpensTheGate)
{
    if (!underPamWrapper()) {
        EXPECT_TRUE(runUnderPamWrapper("PamOwnerAuthenticator.RightPasswordOpensTheGate"));
        return;
    }
    int prompts = 0;
    EXPECT_TRUE(askGate(kPassword, &prompts));
    EXPECT_EQ(prompts, 1);
}

TEST(PamOwnerAuthenticator, WrongPasswordFailsWithPamsText)
{
    if (!underPamWrapper()) {
        EXPECT_TRUE(runUnderPamWrapper("PamOwnerAuthenticator.WrongPasswordFailsWithPamsText"));
        return;
    }
    auto result = askGate("not it");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), HxVaultError::Case::authenticationFailed);
    EXPECT_EQ(result.error().errorDescription(), "Authentication failed: Authentication failure");
}

TEST(PamOwnerAuthenticator, CancelledPromptFailsAsCancelled)
{
    if (!underPamWrapper()) {
        EXPECT_TRUE(runUnderPamWrapper("PamOwnerAuthenticator.CancelledPromptFailsAsCancelled"));
        return;
    }
    auto result = askGate(std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().errorDescription(), "Authentication failed: User cancelled authentication.");
}

TEST(PamOwnerAuthenticator, UnknownServiceOrNoPromptIsUnavailableOrRefused)
{
    if (!underPamWrapper()) {
        EXPECT_TRUE(runUnderPamWrapper("PamOwnerAuthenticator.UnknownServiceOrNoPromptIsUnavailableOrRefused"));
        return;
    }
    PamOwnerAuthenticator noPrompt(nullptr, kService);
    auto availability = noPrompt.canEvaluate();
    EXPECT_FALSE(availability.available);

    // A service pam_wrapper does not know falls back to nothing that lets anyone in.
    PamOwnerAuthenticator unknown([](const auto&) { return std::optional<SecureBytes>(SecureBytes(asBytes(kPassword))); },
                                  "sorvanite-no-such-service");
    std::promise<std::expected<void, HxVaultError>> done;
    HxSessionVault::authenticateUser(unknown, "Unlock the vault", [&](auto result) { done.set_value(result); });
    EXPECT_FALSE(done.get_future().get());
}

} // namespace
} // namespace sorvanite
