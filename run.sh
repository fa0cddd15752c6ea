#!/usr/bin/env bash
# Installs what is missing, builds the browser (Release, no tests) and starts it. Arguments go to
# the browser. On a machine without a display: xvfb-run -a ./run.sh
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

build_dir=build/app
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANITE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target sorvanite

exec "$build_dir/src/app/sorvanite" "$@"
