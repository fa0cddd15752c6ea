#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, checks that everything the build
# and the tests use comes from a package scripts/install-deps.sh brings, and runs every test.
# Extra arguments go to ctest (for example: ./test.sh -L settings).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh --tests

build_dir=build/test
jobs=$(nproc)

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSORVANITE_SANITIZE=ON \
  -DSORVANITE_BUILD_TESTS=ON \
  -DSORVANITE_UNITY_BUILD=ON \
  -DSORVANITE_PRECOMPILED_TEST_HEADERS=ON >/dev/null
cmake --build "$build_dir" -j "$jobs"

# A machine that already has a package hides a missing install step: fail here, naming it.
/usr/bin/python3 scripts/check-deps.py "$build_dir"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Two CTest slots per core: a display test claims one slot and spends much of its time waiting
# (for a web process, a loopback peer, a frame); every other test claims two, and these never run
# more than one per core (tests/CMakeLists.txt).
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$((2 * jobs))" "$@" || status=$?
if ((status != 0)); then
  echo "test: what the failed tests said"
  scripts/ctest-failures.sh "$build_dir" || true
fi
exit "$status"
