#include "base/TerminalLine.h"

#include <gtest/gtest.h>

using namespace sorvanite;

// What a line shown on a terminal keeps: printable text in any script; what it shows as '?': every
// control character, in its 7-bit or 8-bit form, and bytes that are no UTF-8.
TEST(TerminalLine, KeepsTextAndShowsControlsAndStrayBytesAsQuestionMarks)
{
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text", "--unknown", "--unknown"},
        {"text of other scripts", "pr\xC3\xB3" "ba \xC4\x99 \xE2\x82\xAC \xF0\x9F\x98\x80", "pr\xC3\xB3" "ba \xC4\x99 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"an escape sequence and a line break", "a\x1B[31mb\nc\x7F", "a?[31mb?c?"},
        {"the 8-bit CSI alone", "x\x9B" "31m", "x?31m"},
        {"the 8-bit CSI as UTF-8", "x\xC2\x9B" "31m", "x?31m"},
        {"an overlong form and a surrogate", "\xC0\xAF\xED\xA0\x80", "?????"},
        {"a sequence cut short", "ab\xE2\x82", "ab??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(terminalLineOf(c.text, 256), c.shown) << c.name;
}

TEST(TerminalLine, KeepsAtMostTheLimitsBytes)
{
    EXPECT_EQ(terminalLineOf(std::string(300, 'a'), 256), std::string(256, 'a'));
    EXPECT_EQ(terminalLineOf("ab\xC3\xB3", 3), "ab?") << "a character the limit cuts is shown as '?'";
}
