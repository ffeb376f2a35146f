#!/usr/bin/env bash
# A spool file that another program keeps opening for writing while the spooler examines it,
# over many examinations (ticks, and scans for missed jobs from the menu): the spooler lives
# through every one, and the file is printed once, by the time the writer has stopped. (An
# examination that falls between two of the writer's opens finds the file free and prints it.)
#
# Usage: writer_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" writer_e2e "$@"

backup=$(make_user Ann)
spool_file="$backup/Scrivonel Spool File.pdb"
write_hive "$hive" '"print_to_screen"=hex:01,00,00,00'
start_desktop
"$expected_status_view" "$work/status.png" 1 1 "$spool_file" || fail "expected status view"

printf 'Written while the spooler looked.\n' >"$work/page.txt"
"$bin/scrivonel-mkspool" -o "$work/job.pdb" --text "$work/page.txt" >/dev/null

start_spooler_placed
expected_pages "$work/job.pdb" "$work/want-page"
client_of "$work/status.png" 0 "$work/want-status.png"

# The writer: the file held open for writing 2 ms at a time, closed and opened again at once.
cp "$work/job.pdb" "$spool_file"
mkfifo "$work/never"
(
  exec 4<>"$work/never"
  opens=0
  while [ ! -e "$work/stop" ]; do
    exec 3>>"$spool_file"
    read -r -t 0.002 -u 4 || true
    exec 3>&-
    opens=$((opens + 1))
  done
  echo "$opens" >"$work/opens"
) &
writer_pid=$!
background_pids+=("$writer_pid")

# Scans from the menu while it writes: each examines the file and tells that there is nothing
# to print, or prints it.
alive() { kill -0 "$spooler_pid" 2>/dev/null || fail "the spooler ended: $(cat "$work/spooler.log")"; }
find_box() { box=$(xdotool search --onlyvisible --name '^Nothing to Print$' | head -1); }
box_or_job() {
  find_box
  [ -n "$box" ] || [ "$(xdotool getwindowname "$wid")" != "$title" ]
}
title_back() { [ "$(xdotool getwindowname "$wid")" = "$title" ]; }
# A tick may start the job just as the scan is chosen; the scan then runs after it and tells
# that nothing is left, so every box is answered until the window has stayed quiet for a second.
answer_box() {
  find_box
  [ -z "$box" ] || xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
}
quiet() { answer_box; title_back && popup_closed; }
settled() { quiet && sleep 1 && quiet; }
scans=0
deadline=$(($(date +%s) + 25))
while [ "$(date +%s)" -lt "$deadline" ]; do
  alive
  poll 5 focus_window || fail "the window cannot be focused"
  poll 15 press_for_popup alt+p || fail "Alt+P opened no menu"
  xdotool key m
  poll 10 box_or_job || { alive; fail "the scan neither told nothing to print nor printed"; }
  poll 20 settled || {
    title_back || fail "the title stays '$(xdotool getwindowname "$wid")'"
    fail "the scan's message box stays open"
  }
  scans=$((scans + 1))
done
alive

touch "$work/stop"
wait "$writer_pid"
stopped=$(date +%s.%N)
poll 20 shows "$work/want-page-1.png" 4% ||
  fail "20 s after the writer stopped the window differs from the job's page in $last_difference pixels"
shown_after=$(seconds_since "$stopped")
choose p d
poll 5 shows "$work/want-status.png" ||
  fail "the status view, which should count one job of one page, differs in $last_difference pixels"
quit_through_exit

passed "$scans scans and the ticks of 25 s during $(cat "$work/opens") opens by the writer; the job showed $shown_after s after it stopped"
