/*
 * Checks the noreply address built from a handle and an account number, and the shell snippet that
 * sets up Git with them. The address tests compare strings; the snippet tests split the text with
 * linesOf() and pick lines by index, so they depend on the order in which the snippet is written.
 * The last test goes further and runs the quoted words through real shells, which needs both sh
 * and bash on the machine.
 */
#include "github/GitHubToolkit.h"
#include "github/PseudonymousGitIdentity.h"
#include "support/Subprocess.h"

#include <gtest/gtest.h>

namespace sorvanite {
namespace {

// Splits at each newline and keeps what follows the last one, so n newlines give n + 1 lines and a
// text ending in a newline yields a final empty line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

TEST(PseudonymousGitIdentity, NoreplyAddress)
{
    struct Case {
        std::string handle, identifier, email;
    };
    // Both parts are trimmed. The number is used only when it consists wholly of numeric
    // characters, including those of other scripts; "12a45" and "-1" are left out and the address
    // is the handle alone. A blank handle gives no address, whatever the number is.
    std::vector<Case> cases = {
        {"  ghost-writer \n", "12345", "12345+ghost-writer@users.noreply.github.com"},
        {"ghost", " 42 ", "42+ghost@users.noreply.github.com"},
        {"ghost", "12a45", "ghost@users.noreply.github.com"},
        {"ghost", "", "ghost@users.noreply.github.com"},
        {"ghost", "-1", "ghost@users.noreply.github.com"},
        {"ghost", "\xD9\xA1\xD9\xA2", "\xD9\xA1\xD9\xA2+ghost@users.noreply.github.com"}, // Arabic-Indic digits
        {"ghost", "\xE2\x85\xA0", "\xE2\x85\xA0+ghost@users.noreply.github.com"},         // Roman numeral one
        {"   ", "12345", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        PseudonymousGitIdentity identity(c.handle, c.identifier);
        EXPECT_EQ(identity.noreplyEmail(), c.email) << c.handle << "/" << c.identifier;
        EXPECT_EQ(identity.isConfigured(), !c.email.empty());
    }
    // The handle is assigned after construction and still comes out trimmed, so the address is
    // worked out from the current field when it is asked for.
    PseudonymousGitIdentity changed;
    changed.handle = " later ";
    EXPECT_EQ(changed.noreplyEmail(), "later@users.noreply.github.com");
}

TEST(PseudonymousGitIdentity, SetupSnippetLines)
{
    // Without Tor the proxy host and port are ignored. The snippet has five lines and no final
    // newline, which linesOf() would otherwise count as a sixth.
    auto plain = GitHubToolkit::generatePseudonymousSetupSnippet({"ghost", "7"}, false, "127.0.0.1", 9050);
    EXPECT_EQ(plain, "# Per-repo pseudonymous Git setup (never alters global ~/.gitconfig)\n"
                     "export GIT_TERMINAL_PROMPT=0\n"
                     "git config user.name 'ghost'\n"
                     "git config user.email '7+ghost@users.noreply.github.com'\n"
                     "git config credential.helper \"\"");

    auto tor = GitHubToolkit::generatePseudonymousSetupSnippet({"ghost", ""}, true, " tor.lan", 9150);
    auto lines = linesOf(tor);
    // Routing through Tor adds the proxy export as the second line and moves the later ones down
    // by one: the user name is at index 2 without it and at index 3 with it.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "export ALL_PROXY='socks5h:// tor.lan:9150'");

    // With a blank handle the whole identity is replaced by a placeholder, so the number 99 that
    // was passed in does not appear either.
    auto unset = GitHubToolkit::generatePseudonymousSetupSnippet({"  ", "99"}, false, "", 0);
    lines = linesOf(unset);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "git config user.name 'pseudo-handle'");
    EXPECT_EQ(lines[3], "git config user.email '12345678+pseudo-handle@users.noreply.github.com'");
}

// The shells themselves are the judges: each quoted word of the snippet, handed to printf, must
// come back exactly as the user typed it, with nothing run or expanded on the way: by sh, and by
// bash with history expansion on, as an interactive bash has it (where "!" inside double quotes
// still names an earlier command).
TEST(PseudonymousGitIdentity, SetupSnippetKeepsEveryHandleOneLiteralWord)
{
    // Covers quotes of both kinds, command and variable substitution, a trailing backslash,
    // history references, globs, repeated spaces and operators. None has outer whitespace, so
    // trimming plays no part in the comparison.
    std::vector<std::string> handles = {
        "ghost",
        "a\"; touch /nonexistent/pwned; echo \"",
        "$(echo pwned)",
        "`echo pwned`",
        "${HOME}",
        "$HOME and $1",
        "back\\slash\\",
        "tab\tand 'single' quotes",
        "'",
        "''\\''",
        "it's",
        "bang!",
        "!!",
        "!-1 !$ !# ^a^b",
        "two  spaces * ? [a] ~ # ; & | < > ( )",
    };
    // The last element of each list is the start of a script, to which the test appends its
    // command. Bash expands history line by line as it reads, so the "set" has to stand on a line
    // of its own before the command it is to affect.
    std::vector<std::vector<std::string>> shells = {
        {"sh", "-c", ""},
        {"bash", "--norc", "--noprofile", "-c", "set -H -o history\n"},
    };
    for (const auto& handle : handles) {
        PseudonymousGitIdentity identity(handle, "");
        // The proxy host carries substitutions, history marks and a single quote too, so that its
        // quoting is tested along with the handle's.
        auto lines = linesOf(GitHubToolkit::generatePseudonymousSetupSnippet(identity, true, "$(id)`id`!!'", 9050));
        ASSERT_EQ(lines.size(), 6u) << handle;
        struct Word {
            std::string line, prefix, expected;
        };
        for (const auto& [line, prefix, expected] : std::vector<Word>{
                 {lines[1], "export ALL_PROXY=", "socks5h://$(id)`id`!!':9050"},
                 {lines[3], "git config user.name ", identity.handle},
                 {lines[4], "git config user.email ", identity.noreplyEmail()}}) {
            // Guards the substr() below, which cuts the prefix off and leaves just the quoted
            // word.
            ASSERT_TRUE(line.starts_with(prefix)) << line;
            // Taken by value, because the command is appended to the last element; a reference
            // would pile up commands from word to word.
            for (auto shell : shells) {
                // The format adds no newline, so the output is the word alone. If the word were
                // split, printf would reuse the format for each piece and the spaces between them
                // would vanish, which the comparison notices.
                shell.back() += "printf '%s' " + line.substr(prefix.size());
                auto run = test::runProcess(shell);
                EXPECT_EQ(run.exitCode, 0) << shell.front() << ": " << line;
                EXPECT_EQ(run.output, expected) << shell.front() << ": " << line;
            }
        }
    }
}

} // namespace
} // namespace sorvanite
