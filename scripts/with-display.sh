#!/usr/bin/env bash
# Runs a command on a display of its own (a fresh Xvfb that picks a free display number itself, so
# parallel runs never race for one) and with a private, temporary home: HOME, the XDG folders and
# TMPDIR point into it, so nothing the command writes reaches the real user's files or stays in
# /tmp; with a D-Bus session bus of its own; and in an empty working folder of its own.
#   scripts/with-display.sh <command> [arguments...]
set -euo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sorvanite-display.XXXXXX")
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

mkfifo "$scratch/display"
# Xvfb gets SIGKILL when this script ends, also when it is killed before its clean-up can run.
# -noreset: by default an X server resets when its last client leaves, and a client that connects
# meanwhile is refused ("cannot open display"); a test's browsers and web processes come and go.
setpriv --pdeathsig KILL \
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -nolisten unix-abstract -noreset 3>"$scratch/display" \
  >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
display=
if ! read -r -t 30 display <"$scratch/display" || [[ -z $display ]]; then
  echo "with-display: Xvfb did not start" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi

mkdir -m 0700 -p "$scratch/home" "$scratch/runtime" "$scratch/tmp" "$scratch/work"
export DISPLAY=":$display"
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_STATE_HOME="$scratch/home/.local/state"
export XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DOWNLOAD_DIR="$scratch/home/Downloads"
# Temporary files too (WebKit's content-rule compiler writes its own there).
export TMPDIR="$scratch/tmp"
# Xvfb has no GL; the web views and GTK draw in software, and are told so up front: GTK draws with
# cairo and WebKit never asks GTK for GL (it would warn that it was refused).
export GDK_DEBUG=${GDK_DEBUG:-gl-disable}
export GSK_RENDERER=${GSK_RENDERER:-cairo}
export WEBKIT_DISABLE_COMPOSITING_MODE=${WEBKIT_DISABLE_COMPOSITING_MODE:-1}
# No accessibility bus is started on the private session bus: GTK 4 is told so, WebKit's GTK 3
# parts by NO_AT_BRIDGE.
export GTK_A11Y=${GTK_A11Y:-none}
export NO_AT_BRIDGE=1
export GSETTINGS_BACKEND=memory

# A session bus of its own, as a desktop has one: GTK and GIO look for it (and warn without one),
# and nothing the command does on it reaches the real user's session.
unset DBUS_SESSION_BUS_ADDRESS

# A file chooser opens in the working folder. Nothing else writes there: where tests run side by
# side, others write into the folder they were started in (pictures beside the test programs), and
# GTK's chooser loses what it keeps for a file that leaves the folder it shows, which the leak
# checker would report against the test whose chooser was open. A command named by a relative
# path is still found from where this script was started.
if [[ ${1:-} == */* && ${1:-} != /* ]]; then
  set -- "$PWD/$1" "${@:2}"
fi
cd "$scratch/work"
status=0
dbus-run-session -- "$@" || status=$?
# A failed command's display server may say why a client could not open the display.
if ((status != 0)) && [[ -s $scratch/xvfb.log ]]; then
  echo "with-display: the log of Xvfb on :$display:" >&2
  awk '{ print "  " $0 }' "$scratch/xvfb.log" >&2
fi
exit "$status"
