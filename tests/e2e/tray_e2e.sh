#!/usr/bin/env bash
# The tray icon and the desktop notifications on a desktop with a private session bus, dunst
# serving notifications on it and trayer as the tray. Before the tray runs the spooler has no
# window but its main window; once trayer starts the icon is embedded in it. A left click on the
# icon minimizes the window and the next restores it. A two-page job delivered into the watched
# folder gives exactly one notification, "Printed 2 pages for Ann", and a click on it shows the
# window minimized meanwhile. "Use default printer" chosen from the icon's menu moves the check
# mark of the window's menu, one chosen from the window's menu moves the tray menu's, and the
# hive stores the option as the last command left it. A start without Palm Desktop's path shows
# the Registry Error box, then a notification naming scrivonel-setup.
#
# Usage: tray_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" tray_e2e "$@"

backup=$(make_user Ann)
write_hive "$hive" '"print_to_screen"=hex:01,00,00,00'
start_desktop
start_session_bus
start_notification_server

printf 'A job for the tray.\n' >"$work/page.txt"
"$bin/scrivonel-mkspool" -o "$work/job.pdb" --text "$work/page.txt" --text "$work/page.txt" \
  >/dev/null

# --- Without a tray the spooler shows its window and nothing else ---
start_spooler_placed
sleep 1
[ -z "$(popups)" ] || fail "without a tray the spooler shows windows besides its own: $(popups)"

# --- The tray appears; the icon is embedded in it ---
start_tray
wait_for_tray_icon

# --- A left click minimizes the window, the next restores it ---
is_state() { [ "$(window_state "$wid")" = "$1" ]; }
xdotool mousemove --window "$tray_wid" 10 10 click 1
poll 5 is_state Iconic || fail "a click on the icon left the window $(window_state "$wid")"
sleep 1  # past the double-click interval, so that the next press is a click of its own
xdotool mousemove --window "$tray_wid" 10 10 click 1
poll 5 is_state Normal || fail "a second click on the icon left the window $(window_state "$wid")"

# --- A job gives one notification with the user and the page count ---
[ "$(notifications_shown)" = 0 ] || fail "notifications before any job: $(notifications_shown)"
cp "$work/job.pdb" "$backup/Scrivonel Spool File.pdb"
notified() { [ "$(notifications_shown)" -ge 1 ]; }
poll 25 notified || fail "no notification 25 s after the delivery; $(cat "$work/spooler.log")"
# A click on it (its default action) shows the window minimized meanwhile.
xdotool windowminimize "$wid"
poll 5 is_state Iconic || fail "the window was not minimized: $(window_state "$wid")"
dunstctl action 0
poll 5 is_state Normal || fail "a click on the notification left the window $(window_state "$wid")"
sleep 2  # a second notification for the job would come at once
dunstctl close-all
summaries=$(notification_field summary)
[ "$summaries" = "Printed 2 pages for Ann" ] ||
  fail "the job's notifications are '$summaries', not one 'Printed 2 pages for Ann'"

# --- Commands from the icon's menu and the window's menu, and their check marks ---
# Each capture is of the open popups, one picture each: the window's Options popup, or the
# icon's menu with its Options popup.
capture_popups() {
  local id i=0
  for id in $(popups); do
    import -window "$id" "$work/$1-$i.png"
    i=$((i + 1))
  done
  [ "$i" -ge "$2" ] || fail "$1: $i popups open, not $2"
}
same_popups() {
  local picture
  for picture in "$work/$1"-*.png; do
    [ "$(differing_pixels "$picture" "$work/$2-${picture##*-}")" = 0 ] || return 1
  done
}
window_options() {
  poll 5 focus_window || fail "the window cannot be focused"
  xdotool key alt+o
  poll 5 popup_open || fail "Alt+O opened no menu"
  sleep 0.5
  capture_popups "$1" 1
  xdotool key Escape
  poll 5 popup_closed || fail "the window's Options popup stayed open"
}
tray_menu() {
  xdotool mousemove --window "$tray_wid" 10 10 click 3
  poll 5 popup_open || fail "a right click on the icon opened no menu"
  sleep 0.5
  xdotool key o
  sleep 0.5
  if [ "$1" = capture ]; then
    capture_popups "$2" 2
    xdotool key Escape Escape
  else
    xdotool key "$1"
  fi
  poll 5 popup_closed || fail "the icon's menu stayed open"
}

window_options window-before
tray_menu capture tray-before
tray_menu d  # Use default printer
window_options window-after-tray
! same_popups window-after-tray window-before ||
  fail "the window's check mark did not move with the command from the tray"
tray_menu capture tray-after-tray
! same_popups tray-after-tray tray-before || fail "the tray's check mark did not move"
choose o d
window_options window-after-window
same_popups window-after-window window-before ||
  fail "the window menu's check mark did not come back with the command from the window"
tray_menu capture tray-after-window
same_popups tray-after-window tray-before ||
  fail "the tray's check mark did not follow the window menu's"
tray_menu d

quit_through_exit
grep -qx '"show_dialog"=hex:00,00,00,00' "$hive" ||
  fail "the hive does not hold the option as the tray left it: $(grep show_dialog "$hive")"

# --- A start without Palm Desktop's path: the Registry Error box, then a notification that
# names the set-up program, since a desktop user sees no standard error ---
printf 'REGEDIT4\n' >"$hive"
before=$(notifications_shown)
"$bin/scrivonel-spooler" >"$work/spooler.log" 2>&1 &
spooler_pid=$!
find_box() { box=$(xdotool search --onlyvisible --name '^Registry Error$' 2>/dev/null | head -1); }
poll 15 find_box || fail "no Registry Error box without a Palm path; $(cat "$work/spooler.log")"
[ "$(notifications_shown)" = "$before" ] ||
  fail "a notification came before the Registry Error box was answered"
xdotool windowfocus --sync "$box" key Return
spooler_gone() { ! kill -0 "$spooler_pid" 2>/dev/null; }
poll 10 spooler_gone || fail "the spooler did not end after the Registry Error box"
spooler_pid=
hinted() { [ "$(notifications_shown)" -gt "$before" ]; }
poll 10 hinted || fail "no notification after the Registry Error box"
dunstctl close-all
dunstctl history | grep -q 'scrivonel-setup' ||
  fail "the notification does not name scrivonel-setup: $(dunstctl history)"

passed "one notification for the job; tray and window menus agreed after each command; \
the set-up program named after a Registry Error"
