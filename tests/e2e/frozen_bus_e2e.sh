#!/usr/bin/env bash
# A session bus that accepts connections and never answers (a frozen desktop), and no session
# bus at all on an X display: the spooler starts, takes two jobs on time and ends within 2 s of
# its window's close, without the display and offscreen, and launches no bus of its own.
#
# Usage: frozen_bus_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" frozen_bus_e2e "$@"
start_desktop
source "$(dirname "${BASH_SOURCE[0]}")/bus_faults.sh"

# It reads what it is sent and never writes.
socat -u UNIX-LISTEN:"$work/silent-bus",fork OPEN:/dev/null,wronly 2>"$work/socat.log" &
background_pids+=($!)
silent_up() { [ -S "$work/silent-bus" ]; }
poll 5 silent_up || fail "the silent bus did not start: $(cat "$work/socat.log")"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/silent-bus"
past_bus offscreen
offscreen_exit=$exit_seconds
past_bus xcb
xcb_exit=$exit_seconds

# No bus at all: libdbus would launch one for an X display, and it would outlive the spooler.
launched() { { pgrep -f -- '--autolaunch' || true; } | wc -l; }
before=$(launched)
unset DBUS_SESSION_BUS_ADDRESS
past_bus xcb
[ "$(launched)" = "$before" ] || fail "a bus was launched: $(pgrep -af -- '--autolaunch')"

passed "a silent bus: ended ${offscreen_exit} s (offscreen) and ${xcb_exit} s (X) after the \
close; no bus: ended $exit_seconds s after it, none launched"
