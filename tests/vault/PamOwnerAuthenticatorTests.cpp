#include "support/PamWrapperService.h"
#include "support/Subprocess.h"
#include "vault/PamOwnerAuthenticator.h"

#include <gtest/gtest.h>
#include <optional>

namespace sorvanite {
namespace {

constexpr const char* kService = "sorvanite-test";
constexpr const char* kPassword = "owner secret";

// PAM replaced by pam_wrapper: one service whose only account is the current user with kPassword.
class PamOwnerAuthenticatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto user = PamOwnerAuthenticator::currentUserName();
        ASSERT_TRUE(user);
        service.emplace(kService, *user, kPassword);
    }

    std::string probe(const std::string& serviceName, const std::string& answer, const std::string& checks = {})
    {
        std::vector<std::string> command{SORVANITE_PAM_PROBE, serviceName, answer};
        if (!checks.empty())
            command.push_back(checks);
        auto result = test::runProcess(command, service->environment());
        EXPECT_EQ(result.exitCode, 0);
        return result.output;
    }

    std::optional<test::PamWrapperService> service;
};

TEST_F(PamOwnerAuthenticatorTest, PamDecidesAndEveryOutcomeIsReported)
{
    struct Case {
        const char* name;
        std::string service;
        std::string answer;
        std::string lastLine;
        bool prompted;
    };
    const Case cases[] = {
        {"right password", kService, kPassword, "success", true},
        {"wrong password", kService, "not it", "failure: Authentication failure", true},
        {"empty password", kService, "", "failure: Authentication failure", true},
        {"cancelled", kService, "--cancel", "cancelled", true},
        {"no way to ask", kService, "--no-prompt", "unavailable: No way to ask for the account password.", false},
    };
    for (const auto& c : cases) {
        std::string output = probe(c.service, c.answer);
        EXPECT_TRUE(output.ends_with(c.lastLine + "\n")) << c.name << ":\n" << output;
        EXPECT_EQ(output.find("prompt: Unlock the vault|") != std::string::npos, c.prompted) << c.name;
        EXPECT_EQ(output.find("|echo"), std::string::npos) << "the password is never echoed";
    }
}

TEST_F(PamOwnerAuthenticatorTest, AServiceNobodyConfiguredLetsNobodyIn)
{
    std::string output = probe("sorvanite-no-such-service", kPassword);
    EXPECT_EQ(output.find("success"), std::string::npos) << output;
}

// Every check runs on a thread of its own. Many unlocks one after another must not leave a
// finished thread's stack behind each: the next check's thread takes over the stack of the one
// before, and the address space stays as it was after the first.
TEST_F(PamOwnerAuthenticatorTest, ManyChecksLeaveNoFinishedThreadsBehind)
{
    std::string output = probe(kService, kPassword, "32");
    constexpr std::string_view marker = "grown by thread stacks: ";
    auto at = output.find(marker);
    ASSERT_NE(at, std::string::npos) << output;
    EXPECT_NE(output.find("success\n"), std::string::npos) << output;
    int grown = std::stoi(output.substr(at + marker.size()));
    EXPECT_LE(grown, 1) << "31 further checks kept their threads' stacks:\n" << output;
}

} // namespace
} // namespace sorvanite
