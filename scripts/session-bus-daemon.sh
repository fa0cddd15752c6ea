#!/usr/bin/env bash
# The daemon of the session bus that ./run.sh gives the browser where the machine has none
# (dbus-run-session --dbus-daemon=...). It talks to dbus-run-session through the descriptor named
# in its arguments; its own log (the services it starts, a file-descriptor limit it cannot raise)
# and the output of those services (the accessibility bus) are environment chatter a user of the
# browser need not act on, and stay out of the browser's output.
exec dbus-daemon "$@" >/dev/null 2>&1
