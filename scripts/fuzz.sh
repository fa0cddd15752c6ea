#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (clang, in a build folder of their own).
#
#   scripts/fuzz.sh build [build-dir]                  configure and build (default build/fuzz)
#   scripts/fuzz.sh run <target> [libFuzzer options]   e.g. run server_hello -max_total_time=600
#
# Targets: server_hello, socks5_reply, http_connect_reply, stix2_bundle, plain_list, forensic_artifacts, frame_reader,
# proxy_request. A run starts
# from the seeds in fuzz/corpus/<target> and the saved regression inputs in
# tests/data/<label>/fuzz-regressions/<target>, keeps what it finds in a temporary folder, and leaves
# a crashing input as crash-* in the current folder: add it to that regressions folder so that the
# label's regression test keeps it.
# SORVANITE_FUZZ_BUILD_DIR chooses the build folder for both commands.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${SORVANITE_FUZZ_BUILD_DIR:-$source_dir/build/fuzz}"

command=${1:-}
case "$command" in
build)
  build_dir="${2:-$build_dir}"
  # clang 16 first: code on std::expected needs it (clang 14 cannot compile libstdc++'s).
  if command -v clang++-16 >/dev/null; then
    cc=clang-16 cxx=clang++-16
  else
    cc=clang cxx=clang++
  fi
  command -v "$cxx" >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/install-deps.sh --tests)" >&2; exit 1; }
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DSORVANITE_BUILD_FUZZ=ON >/dev/null
  cmake --build "$build_dir"
  ;;
run)
  target=${2:?target name}
  shift 2
  binary="$build_dir/fuzz/fuzz_$target"
  [[ -x "$binary" ]] || { echo "fuzz.sh: $binary is missing; run scripts/fuzz.sh build first" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  seeds=("$source_dir/fuzz/corpus/$target")
  for regressions in "$source_dir"/tests/data/*/fuzz-regressions/"$target"; do
    [[ -d "$regressions" ]] && seeds+=("$regressions")
  done
  "$binary" -max_len=4096 -print_final_stats=1 "$@" "$work" "${seeds[@]}"
  ;;
*)
  echo "usage: scripts/fuzz.sh build [build-dir] | run <target> [libFuzzer options]" >&2
  exit 2
  ;;
esac
