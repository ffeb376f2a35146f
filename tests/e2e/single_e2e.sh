#!/usr/bin/env bash
# One spooler per settings hive, on a desktop with a tray and a notification server. A second
# launch exits 0 at once and the running spooler's window comes back from minimized, active;
# there is one window and one tray icon. A delivery into the watched folder is printed once
# (one notification). A "-t" with a relative path from another folder is shown by the running
# spooler, which stores its full path. A second launch while the spooler is stopped (SIGSTOP)
# gives up after its 30 s with exit code 1 and a line on standard error. A spooler killed with
# SIGKILL leaves its lock's file, which does not keep the next one from starting. Three
# launches at the same moment leave one spooler.
#
# Usage: single_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" single_e2e "$@"

backup=$(make_user Ann)
write_hive "$hive" '"print_to_screen"=hex:01,00,00,00'
# dunst stacks identical notifications into one unless told not to, and a job printed twice
# gives two identical ones.
mkdir -p "$XDG_CONFIG_HOME/dunst"
printf '[global]\n    stack_duplicates = false\n' >"$XDG_CONFIG_HOME/dunst/dunstrc"
start_desktop
start_session_bus
start_notification_server
start_tray

printf 'A job for the one spooler.\n' >"$work/page.txt"
"$bin/scrivonel-mkspool" -o "$work/job.pdb" --text "$work/page.txt" >/dev/null
printf 'Handed over.\n' >"$work/handed.txt"
mkdir "$work/elsewhere"
"$bin/scrivonel-mkspool" -o "$work/elsewhere/handed.pdb" --text "$work/page.txt" \
  --text "$work/handed.txt" >/dev/null

windows() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | wc -l; }
tray_icons() { xwininfo -tree -id "$panel" | grep -c '("scrivonel-spooler" ' || true; }
has_tray_icon() { [ "$(tray_icons)" -ge 1 ]; }
is_state() { [ "$(window_state "$wid")" = "$1" ]; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ]; }
summaries() {
  dunstctl close-all
  notification_field summary
}
spoolers() { pgrep -cf "^$bin/scrivonel-spooler" || true; }

# A second launch with the given arguments, from the given folder, within a time limit of
# its own: its exit code is $second_status, its standard error $work/second.err.
second_launch() {
  local folder=$1
  shift
  second_status=0
  (cd "$folder" && timeout 60 "$bin/scrivonel-spooler" "$@") >"$work/second.out" \
    2>"$work/second.err" || second_status=$?
}

# --- Two launches: the second shows the first's window and exits 0 ---
start_spooler_placed
poll 10 has_tray_icon || fail "no icon of the spooler in the tray"
xdotool windowminimize --sync "$wid"
poll 5 is_state Iconic || fail "the window did not minimize: $(window_state "$wid")"
launched=$(date +%s.%N)
second_launch "$work"
took=$(seconds_since "$launched")
[ "$second_status" = 0 ] ||
  fail "the second launch exited with $second_status: $(cat "$work/second.err")"
poll 5 is_state Normal || fail "the second launch left the first's window $(window_state "$wid")"
poll 5 active || fail "the first's window is not the active one after the second launch"
sleep 1
[ "$(windows)" = 1 ] || fail "$(windows) windows titled '$title' after two launches"
[ "$(tray_icons)" = 1 ] || fail "$(tray_icons) tray icons after two launches"
[ "$(spoolers)" = 1 ] || fail "$(spoolers) spoolers run after two launches"

# --- One delivery, one job ---
[ "$(notifications_shown)" = 0 ] || fail "notifications before any job: $(notifications_shown)"
cp "$work/job.pdb" "$backup/Scrivonel Spool File.pdb"
notified() { [ "$(notifications_shown)" -ge "$1" ]; }
poll 25 notified 1 || fail "no notification 25 s after the delivery; $(cat "$work/spooler.log")"
sleep 8  # a second spooler's job would follow within its own 5 s wait
[ "$(summaries)" = "Printed 1 page for Ann" ] ||
  fail "the delivery's notifications are '$(summaries)', not one 'Printed 1 page for Ann'"

# --- "-t" from the second, with a path relative to its own folder: the first shows it ---
find_client_area
expected_pages "$work/elsewhere/handed.pdb" "$work/want-handed"
second_launch "$work/elsewhere" -t handed.pdb
[ "$second_status" = 0 ] ||
  fail "the second launch with -t exited with $second_status: $(cat "$work/second.err")"
poll 15 notified 2 || fail "no notification for the handed-over job; $(cat "$work/spooler.log")"
poll 10 shows "$work/want-handed-2.png" 4% ||
  fail "the first's window differs from the handed-over job's last page in $last_difference pixels"
sleep 2
[ "$(summaries | sort)" = $'Printed 1 page for Ann\nPrinted 2 pages' ] ||
  fail "the notifications are '$(summaries)', not one more 'Printed 2 pages'"
[ "$(spoolers)" = 1 ] || fail "$(spoolers) spoolers run after the hand-over"

# --- A stopped spooler: the second launch gives up after its time limit ---
kill -STOP "$spooler_pid"
launched=$(date +%s.%N)
second_launch "$work"
waited=$(seconds_since "$launched")
kill -CONT "$spooler_pid"
[ "$second_status" = 1 ] || fail "the launch beside a stopped spooler exited with $second_status"
[ "$(wc -l <"$work/second.err")" = 1 ] && grep -q 'did not answer within 30 s' "$work/second.err" ||
  fail "the launch beside a stopped spooler said '$(cat "$work/second.err")'"
awk -v s="$waited" 'BEGIN { exit !(s >= 29 && s < 40) }' ||
  fail "the launch beside a stopped spooler gave up after $waited s, not 30 s"

quit_through_exit
[ "$(hive_text last_print_path)" = "$work/elsewhere/handed.pdb" ] ||
  fail "the hive's last job is '$(hive_text last_print_path)', not the handed-over file's full path"

# --- A spooler killed with SIGKILL: its lock's file stays and the next start is not kept off ---
start_spooler
kill -KILL "$spooler_pid"
wait "$spooler_pid" 2>/dev/null || true
spooler_pid=
ls "$work/runtime"/scrivonel-spooler-*.lock >/dev/null || fail "no lock file in the runtime folder"
start_spooler
second_launch "$work"
[ "$second_status" = 0 ] || fail "a launch beside the restarted spooler exited with $second_status"
[ "$(windows)" = 1 ] || fail "$(windows) windows after the restart and a second launch"
quit_through_exit

# --- Three launches at the same moment: one spooler ---
pids=()
for i in 1 2 3; do
  "$bin/scrivonel-spooler" >"$work/launch-$i.log" 2>&1 &
  pids+=($!)
done
background_pids+=("${pids[@]}")
find_window() { wid=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1); }
poll 15 find_window || fail "no window after three launches at once"
ended=0
for pid in "${pids[@]}"; do
  gone() { ! kill -0 "$pid" 2>/dev/null; }
  if poll 10 gone; then
    wait "$pid" || fail "a launch beside the one that runs exited with $?: $(cat "$work"/launch-*.log)"
    ended=$((ended + 1))
  else
    spooler_pid=$pid
  fi
done
[ "$ended" = 2 ] || fail "$ended of three launches at once ended, not two"
sleep 1
[ "$(windows)" = 1 ] || fail "$(windows) windows after three launches at once"
poll 10 has_tray_icon || fail "no tray icon after three launches at once"
[ "$(tray_icons)" = 1 ] || fail "$(tray_icons) tray icons after three launches at once"
quit_through_exit

passed "the second launch took $took s; one notification per delivery and per hand-over; \
the launch beside a stopped spooler gave up after $waited s"
