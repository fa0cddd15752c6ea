#!/usr/bin/env bash
# Prints, after a failed ctest run, what each failed test said of its failure: the failing gtest
# cases with their messages and any sanitizer report. ctest prints a failed test's whole output
# when it ends, which a long parallel run buries far above its summary.
# Usage: scripts/ctest-failures.sh BUILD_DIR
set -uo pipefail
log="$1/Testing/Temporary/LastTest.log"
[[ -r $log ]] || exit 0
awk '
    # A test section opens with "N/M Testing: NAME" and closes with "Test Passed." or "Test Failed.".
    /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, ": ") + 2); n = 0; after = 0; lines = 0; next }
    /^Test Passed\./ { n = 0; next }
    /^Test Failed\./ {
        if (!printed[name]++) {
            print "=== " name
            if (n > 0) {
                for (i = 1; i <= n; ++i) print kept[i]
            } else {
                # Nothing said what failed (a timeout, a signal): the last lines it wrote.
                for (i = (lines > 15 ? lines - 14 : 1); i <= lines; ++i) print tail[i % 15]
            }
        }
        n = 0; next
    }
    { tail[++lines % 15] = $0 }
    {
        # The lines that say what failed, and a few after each failure for its values.
        keep = after > 0
        if ($0 ~ /Failure$|\[  FAILED  \]|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:/) { keep = 1; after = 6 }
        else if (after > 0) --after
        if (keep && n < 40) kept[++n] = $0
    }
' "$log"
