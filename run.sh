#!/usr/bin/env bash
# Installs what is missing, builds the browser (Release, no tests) and starts it. Arguments go to
# the browser. On a machine without a display: xvfb-run -a ./run.sh
set -euo pipefail
cd "$(dirname "$0")"

build_dir=build/app
browser="$build_dir/src/app/sorvanite"

# Without a display no window can open: say so before anything is installed or built. A browser
# built before still hands its address to one that runs in this session, or says the same itself.
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  if [[ -x $browser ]]; then
    exec "$browser" "$@"
  fi
  echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset); on a machine without a display: xvfb-run -a ./run.sh" >&2
  exit 1
fi

scripts/install-deps.sh

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANITE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target sorvanite

# GTK looks for a D-Bus session bus (and warns without one), WebKit's web processes for the
# accessibility bus that is found through it, and the one-browser rule lives on it. A machine
# without one (a bare xvfb-run) gets a bus of the browser's own, which ends with it.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} && ! -S ${XDG_RUNTIME_DIR:-/nonexistent}/bus ]]; then
  exec dbus-run-session --dbus-daemon="$PWD/scripts/session-bus-daemon.sh" -- "$browser" "$@"
fi
exec "$browser" "$@"
