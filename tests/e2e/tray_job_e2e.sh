#!/usr/bin/env bash
# The tray follows the window on a desktop with a tray and notifications. Reprint chosen from
# the tray's menu while a job runs, and a click on the icon during a job, do nothing once the
# job is over: the job runs once and the window stays as it was.
# A Reprint that fails is notified, critically and without a trailing line break, while its
# box is still open, and the tray's menu offers nothing while the box is open.
#
# Usage: tray_job_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" tray_job_e2e "$@"

backup=$(make_user Ann)
write_hive "$hive" '"print_to_screen"=hex:01,00,00,00'
start_desktop
start_session_bus
start_notification_server
start_tray

printf 'A page of a job the tray must leave alone.\n' >"$work/page.txt"
pages=()
for _ in 1 2 3 4 5 6; do pages+=(--text "$work/page.txt"); done
"$bin/scrivonel-mkspool" -o "$work/job.pdb" "${pages[@]}" >/dev/null

start_spooler_placed
wait_for_tray_icon
summaries() {
  dunstctl close-all
  notification_field summary
}

# --- The menu's Print popup open, then a job; Reprint chosen during it ---
xdotool mousemove --window "$tray_wid" 10 10 click 3
poll 5 popup_open || fail "a right click on the icon opened no menu"
sleep 0.5
xdotool key p
sleep 0.5
cp "$work/job.pdb" "$backup/Scrivonel Spool File.pdb"
# A tick within 5 s starts the job, which holds the program for its 5 s wait and 3 s of pages.
sleep 5.5
xdotool key r
notified() { [ "$(notifications_shown)" -ge "$1" ]; }
poll 20 notified 1 || fail "no notification for the job; $(cat "$work/spooler.log")"
sleep 6  # a Reprint would be over by now
xdotool key Escape Escape
poll 5 popup_closed || fail "the tray's menu stayed open"
jobs=$(summaries)
[ "$jobs" = "Printed 6 pages for Ann" ] ||
  fail "the notifications are '$jobs', not one 'Printed 6 pages for Ann'"

# --- A click on the icon during the next job, which would minimize the window ---
cp "$work/job.pdb" "$backup/Scrivonel Spool File.pdb"
sleep 5.5
xdotool mousemove --window "$tray_wid" 10 10 click 1
poll 20 notified 2 || fail "no notification for the second job; $(cat "$work/spooler.log")"
sleep 1
[ "$(window_state "$wid")" = Normal ] ||
  fail "a click during the job left the window $(window_state "$wid")"

# --- A Reprint of a job that is gone: notified while its box is open ---
quit_through_exit
gone="$work/gone.pdb"
hex=$(printf '%s' "$gone" | od -An -tx1 -v | tr -s ' \n' ',' | sed 's/^,//; s/,$//')
write_hive "$hive" '"print_to_screen"=hex:01,00,00,00' "\"last_print_path\"=hex:$hex,00"
start_spooler
poll 5 focus_window || fail "the window cannot be focused"
xdotool key alt+p
poll 5 popup_open || fail "Alt+P opened no menu"
xdotool key r
find_box() { box=$(xdotool search --onlyvisible --name "^$gone\$" 2>/dev/null | head -1); }
poll 10 find_box || fail "no box for the missing job; $(cat "$work/spooler.log")"
poll 5 notified 3 || fail "no notification while the box is open"
xdotool mousemove --window "$tray_wid" 10 10 click 3
poll 5 popup_open || fail "a right click on the icon opened no menu while the box was open"
sleep 0.5
xdotool key p r  # greyed: Reprint would start a job with a box of its own
sleep 1
boxes=$({ xdotool search --onlyvisible --name "^$gone\$" 2>/dev/null || true; } | wc -l)
[ "$boxes" = 1 ] || fail "$boxes boxes for the missing job after a Reprint from the tray"
dunstctl close-all
# Each notification's body and timeout: dunst keeps a critical one (timeout 0) until dismissed.
timeouts=$(dunstctl history | awk '/"body"/ { field = "body" } /"timeout"/ { field = "timeout" }
  /"data"/ && field { sub(/^[^:]*: /, ""); if (field == "body") body = $0; else print body, $0
                      field = "" }')
grep -qxF '"The spooling queue file is empty or no longer exists." 0' <<<"$timeouts" ||
  fail "the failure is not notified critically with the box's text, whole and alone: $timeouts"
xdotool key Escape Escape
box_closed() { ! xdotool search --onlyvisible --name "^$gone\$" >/dev/null 2>&1; }
box_closed || xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
poll 5 box_closed || fail "the box for the missing job stays open"
poll 5 popup_closed || fail "the tray's menu stays open: $(popups)"
quit_through_exit

passed "one notification for a job during which Reprint was chosen from the tray; the failure \
notified while its box was open"
