#!/usr/bin/env bash
# Installs what is missing, builds the browser (Release, no tests) and starts it. Arguments go to
# the browser, and so do SIGTERM, SIGINT and SIGHUP: the launch becomes the browser's process. On a
# machine without a display: scripts/install-deps.sh && xvfb-run -a ./run.sh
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
  # The advice works as printed: where xvfb-run (or the xauth it runs) is missing, as on a fresh
  # machine, it first installs the browser's packages, which bring both.
  if command -v xvfb-run >/dev/null && command -v xauth >/dev/null; then
    echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset); on a machine without a display: xvfb-run -a ./run.sh" >&2
  else
    echo "run.sh: no display found (DISPLAY and WAYLAND_DISPLAY are unset) and xvfb-run is not installed" \
      "(the browser's packages bring it); on a machine without a display:" \
      "scripts/install-deps.sh && xvfb-run -a ./run.sh" >&2
  fi
  exit 1
fi

scripts/install-deps.sh

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANITE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target sorvanite

# GTK looks for a D-Bus session bus (and warns without one), WebKit's web processes for the
# accessibility bus that is found through it, and the one-browser rule lives on it. A machine
# without one (a bare xvfb-run) gets a bus of the browser's own, which ends with it.
#
# This process becomes the browser (exec), so every signal sent to ./run.sh (a supervisor's or
# timeout's SIGTERM, Ctrl+C, a logout's SIGHUP) reaches the browser itself, which ends as closing
# its window does. The bus's daemon is a child of this process, and so of the browser: the kernel
# sends it SIGTERM when the browser's process ends, however it ends (a crash and SIGKILL included).
# In a session of its own, it gets none of the signals meant for the browser's terminal or process
# group, so the browser never loses its bus while it closes. Its address comes on descriptor 3;
# its log and the output of the services it starts (the accessibility bus) are environment chatter
# that a user of the browser need not act on, and stay out of the browser's output. The daemon
# starts only while this process is still its parent; were it gone before the daemon asked for
# the signal, nothing would end the daemon.
if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} && ! -S ${XDG_RUNTIME_DIR:-/nonexistent}/bus ]]; then
  exec {bus}< <(
    exec setsid setpriv --pdeathsig TERM bash -c '[[ $PPID == "$1" ]] && exec dbus-daemon --session --nofork --nopidfile --print-address=3' \
      session-bus "$$" 3>&1 </dev/null >/dev/null 2>&1
  )
  address=
  read -r -t 30 -u "$bus" address || true
  exec {bus}<&-
  if [[ -z $address ]]; then
    echo "run.sh: the browser's session bus did not start (dbus-daemon --session)" >&2
    exit 1
  fi
  export DBUS_SESSION_BUS_ADDRESS=$address
fi
exec "$browser" "$@"
