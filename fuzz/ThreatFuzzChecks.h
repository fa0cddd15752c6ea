/*
 * Aborts the process when a parsed indicator breaks a rule for its type, which libFuzzer reports
 * as a crash with the input that caused it.
 */
#pragma once

#include "base/UnicodeText.h"
#include "threat/SpywareIoC.h"

#include <cstdlib>

namespace sorvanite::fuzz {

// What every indicator a parser returns must satisfy, whatever the input.
inline void checkIndicator(const SpywareIoC& indicator)
{
    bool valid = !indicator.value().empty() && indicator.type() != IoCType::heuristic
        && UnicodeText::isValidUtf8(indicator.value());
    if (indicator.type() == IoCType::sha256) {
        // Upper-case digits fail as well, so parsers must lower-case a hash before returning it.
        valid = valid && indicator.value().size() == 64
            && indicator.value().find_first_not_of("0123456789abcdef") == std::string::npos;
    }
    if (indicator.type() == IoCType::domain)
        valid = valid && !indicator.value().ends_with('.');
    if (!valid)
        std::abort();
}

} // namespace sorvanite::fuzz
