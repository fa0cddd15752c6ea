#!/usr/bin/env bash
# Builds the parsers' libFuzzer targets with clang and runs each for a few seconds, starting from
# the seed corpus under fuzz/corpus. Usage: scripts/fuzz-smoke.sh [build-dir] [clang++]
# SORVANITE_FUZZ_SECONDS sets the time per target (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/fuzz}
cxx=${2:-clang++}
cc=${cxx%++}
seconds=${SORVANITE_FUZZ_SECONDS:-5}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DSORVANITE_BUILD_FUZZ=ON -DSORVANITE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_stix2_bundle fuzz_plain_list

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in stix2_bundle plain_list; do
  mkdir -p "$work/$name"
  echo "fuzz-smoke: $name for ${seconds}s"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -dict="$root/fuzz/$name.dict" -artifact_prefix="$work/" -print_final_stats=1 \
    "$work/$name" "$root/fuzz/corpus/$name"
done
