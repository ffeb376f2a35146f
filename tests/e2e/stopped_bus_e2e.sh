#!/usr/bin/env bash
# A real session bus stopped with SIGSTOP, before the spooler starts (offscreen and on the
# display) and while it runs, once a notification has gone through: the spooler takes two jobs
# on time and ends within 2 s of its window's close.
#
# Usage: stopped_bus_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" stopped_bus_e2e "$@"
start_desktop
source "$(dirname "${BASH_SOURCE[0]}")/bus_faults.sh"
start_session_bus
bus_pid=${background_pids[-1]}
start_notification_server

stop_bus() { kill -STOP "$bus_pid"; }
go_on_bus() { kill -CONT "$bus_pid"; }
stop_bus
past_bus offscreen
offscreen_exit=$exit_seconds
past_bus xcb
xcb_exit=$exit_seconds
go_on_bus

# Ann's notification is shown; then the bus stops, and Bob's has no answer.
before=$(notifications_shown)
stop_after_notification() {
  notified() { [ "$(notifications_shown)" -gt "$before" ]; }
  poll 20 notified || fail "no notification for Ann's job; $(cat "$work/spooler.log")"
  stop_bus
}
past_bus xcb stop_after_notification
go_on_bus

passed "stopped before the start: ended ${offscreen_exit} s (offscreen) and ${xcb_exit} s (X) \
after the close; stopped while running: $exit_seconds s"
