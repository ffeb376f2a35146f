#!/usr/bin/env bash
# The set-up program as the desktop's menu runs it, on a desktop with a private session bus and
# dunst serving notifications on it. With no HotSync backups it exits 1 and a critical
# notification says what to do (back up with J-Pilot, or name a pilot-xfer folder); once J-Pilot
# has a backup folder, a notification names the user now watched. Beside a bus that never
# answers, and with none at all, it ends within 3 s and launches no bus. The autostart entry
# written by the installed set-up is valid and starts the spooler installed beside it, whose
# icon comes into the tray.
#
# Usage: setup_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" setup_e2e "$@"

# The command the desktop entry's action "Find HotSync Backup Folders" runs.
menu_action=("$bin/scrivonel-setup" --notify)

start_desktop
start_session_bus
start_notification_server

# Runs the menu's action; $status and $action_seconds tell how it ended.
run_action() {
  local begun
  begun=$(date +%s.%N)
  status=0
  timeout 20 "${menu_action[@]}" >"$work/setup.out" 2>"$work/setup.err" || status=$?
  action_seconds=$(seconds_since "$begun")
}

# Waits for the notification number $1 and closes it; $summary, $body and $timeout are its
# (dunst's history has no urgency, but keeps a critical one on screen: timeout 0).
last_notification() {
  has() { [ "$(notifications_shown)" -ge "$1" ]; }
  poll 5 has "$1" || fail "notification $1 never came; $(cat "$work/setup.err")"
  dunstctl close-all
  summary=$(notification_field summary | head -1)
  body=$(notification_field body | head -1)
  timeout=$(notification_field timeout | head -1)
}

# --- No backups anywhere: exit 1, and the desktop says what to do ---
run_action
[ "$status" = 1 ] || fail "without backups the action exited $status, not 1"
last_notification 1
[ "$summary" = "HotSync backup folders not set up" ] || fail "summary '$summary'"
case $body in
*J-Pilot*pilot-xfer*) ;;
*) fail "the notification does not say what to do: '$body'" ;;
esac
[ "$timeout" = 0 ] || fail "a failed set-up is not notified as critical: it goes after $timeout"
[ ! -e "$HOME/.local" ] || fail "a set-up without backups made $(find "$HOME/.local")"

# --- J-Pilot's backups: exit 0, and the desktop names the user now watched ---
mkdir -p "$HOME/.jpilot/backup_2026-12-30"
ln -s backup_2026-12-30 "$HOME/.jpilot/backup"
login=$(id -un)
run_action
[ "$status" = 0 ] || fail "with J-Pilot's backups the action exited $status; $(cat "$work/setup.err")"
last_notification 2
[ "$summary" = "HotSync backup folders set up" ] || fail "summary '$summary'"
case $body in
*"backups of $login."*) ;;
*) fail "the notification does not name $login: '$body'" ;;
esac
[ "$timeout" != 0 ] || fail "a set-up that worked is notified as critical"
[ "$(notifications_shown)" = 2 ] || fail "$(notifications_shown) notifications after two runs"

# --- A bus that never answers, and none at all: the action ends on time, launches no bus ---
socat -u UNIX-LISTEN:"$work/silent-bus",fork OPEN:/dev/null,wronly 2>"$work/socat.log" &
background_pids+=($!)
silent_up() { [ -S "$work/silent-bus" ]; }
poll 5 silent_up || fail "the silent bus did not start: $(cat "$work/socat.log")"
on_time() { awk -v s="$action_seconds" 'BEGIN { exit !(s < 3) }'; }
DBUS_SESSION_BUS_ADDRESS="unix:path=$work/silent-bus" run_action
[ "$status" = 0 ] && on_time || fail "beside a silent bus: exit $status after $action_seconds s"
silent_seconds=$action_seconds
launched() { { pgrep -f -- '--autolaunch' || true; } | wc -l; }
before=$(launched)
(unset DBUS_SESSION_BUS_ADDRESS && run_action && on_time && [ "$status" = 0 ]) ||
  fail "without a bus the action did not end on time with exit 0"
[ "$(launched)" = "$before" ] || fail "a bus was launched: $(pgrep -af -- '--autolaunch')"

# --- At login: the autostart entry starts the installed spooler, which comes into the tray ---
"$bin/scrivonel-setup" --autostart >"$work/autostart.out" 2>&1 ||
  fail "--autostart failed: $(cat "$work/autostart.out")"
entry="$XDG_CONFIG_HOME/autostart/scrivonel-spooler.desktop"
desktop-file-validate "$entry" || fail "the autostart entry is not valid"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "$bin/scrivonel-spooler" ] ||
  fail "the entry runs '$exec_line', not the spooler installed beside set-up ($bin)"
make_user Ann >/dev/null  # with no user the spooler shows a box to say so
write_hive "$hive" '"print_to_screen"=hex:01,00,00,00'
start_tray
$exec_line >"$work/spooler.log" 2>&1 &
spooler_pid=$!
wait_for_tray_icon
find_window() { xdotool search --name "^$title\$" >/dev/null 2>&1; }
poll 10 find_window || fail "the spooler started at login has no window; $(cat "$work/spooler.log")"
kill "$spooler_pid"
wait "$spooler_pid" 2>/dev/null || true
spooler_pid=
"$bin/scrivonel-setup" --no-autostart >/dev/null || fail "--no-autostart failed"
[ ! -e "$entry" ] || fail "--no-autostart left $entry"

passed "one notification for each run of the menu's action; beside a silent bus it ended in \
$silent_seconds s; the autostart entry started the installed spooler"
