#!/usr/bin/env bash
# Builds the test suites that need no web view with ThreadSanitizer (build/tsan) and runs them.
#
#   scripts/tsan.sh                 every suite without a web view
#   scripts/tsan.sh tls threat      only these labels
#
# A report fails its test (halt_on_error). scripts/tsan-suppressions.txt names only libraries that
# are not instrumented (ICU, GLib), each with its reason. Left out: the libFuzzer runs (*.fuzz.*),
# which build and run clang targets of their own, and the shields label's WebKit tests
# (shields.webkit.*), which need web views. Too slow for CI (see README.md for how long it takes).
# SORVANITE_TSAN_BUILD_DIR chooses the build folder, SORVANITE_TSAN_JOBS the parallelism (3).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SORVANITE_TSAN_BUILD_DIR:-$source_dir/build/tsan}"
jobs="${SORVANITE_TSAN_JOBS:-3}"
labels=("$@")
if [[ ${#labels[@]} -eq 0 ]]; then
  labels=(base settings crypto vault tls threat forensics shields search tunnel assistant github)
fi

suites=()
for label in "${labels[@]}"; do
  suites+=("sorvanite_tests_$label")
done
label_regex="^($(IFS='|'; echo "${labels[*]}"))\$"

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVANITE_SANITIZE_THREAD=ON -DSORVANITE_BUILD_TESTS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs" --target "${suites[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$source_dir/scripts/tsan-suppressions.txt ${TSAN_OPTIONS:-}"
started=$(date +%s)
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" -L "$label_regex" -E '\.fuzz\.|^shields\.webkit\.' || status=$?
echo "tsan.sh: tests ran for $(( $(date +%s) - started )) s"
exit "$status"
