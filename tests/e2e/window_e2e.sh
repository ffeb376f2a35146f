#!/usr/bin/env bash
# The installed spooler on a desktop, driven as a user would drive it: a two-page job dropped
# into the watched HotSync folder shows its last page in the window pixel for pixel as
# scrivonel-render draws it; Print > Display status shows one job of two pages; Options > Use
# default printer is toggled; Print > Exit quits with code 0 and the hive holds the toggled
# option. With Open program minimized the next start shows the window iconified.
#
# Usage: window_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" window_e2e "$@"

backup=$(make_user Ann)
spool_file="$backup/Scrivonel Spool File.pdb"
write_hive "$SCRIVONEL_REGISTRY" '"print_to_screen"=hex:01,00,00,00'
start_desktop

# The status views expected at the start and after the job, drawn by the program's own code.
"$expected_status_view" "$work/status-start.png" 0 0 "" || fail "expected status view"
"$expected_status_view" "$work/status-after.png" 1 2 "$spool_file" || fail "expected status view"

# The job: a page of text, then a picture. The picture keeps to colours that the job palette
# holds exactly and that survive 5 bits per channel, because whenever the window repaints it
# shows its 16-bit shadow copy of the page.
printf 'Scrivonel end to end\n\nA page of text; a picture follows.\n' >"$work/page1.txt"
convert -size 120x90 xc:blue +antialias -fill red -draw 'rectangle 10,10 59,44' \
  -fill yellow -draw 'circle 85,60 85,80' -fill black -draw 'rectangle 0,80 119,89' \
  -fill lime -draw 'rectangle 70,5 110,20' "$work/picture.png"
"$bin/scrivonel-mkspool" -o "$work/job.pdb" --text "$work/page1.txt" --offset 20,20 \
  --image "$work/picture.png" >/dev/null

# The window appears at its creation size; startup then gives it the first run's placement.
start_spooler_placed
for view in start after; do client_of "$work/status-$view.png" 0 "$work/want-status-$view.png"; done
poll 10 shows "$work/want-status-start.png" ||
  fail "the start's status view differs in $last_difference pixels"

# --- The job, delivered as HotSync delivers it ---
cp "$work/job.pdb" "$spool_file"
dropped=$(date +%s.%N)
expected_pages "$work/job.pdb" "$work/want-page"
[ "$(differing_pixels "$work/want-page-1.png" "$work/want-page-2.png")" != 0 ] ||
  fail "the two pages look alike, so the last page could not be told"
# First tick within 5 s, the 5 s settling wait, half a second before each page.
poll 20 shows "$work/want-page-2.png" ||
  fail "20 s after the drop the window differs from the last page in $last_difference pixels"
shown_after=$(seconds_since "$dropped")
title_back() { [ "$(xdotool getwindowname "$wid")" = "$title" ]; }
poll 5 title_back || fail "the title stays '$(xdotool getwindowname "$wid")' after the job"
shows "$work/want-page-2.png" ||
  fail "once the job ended the window differs from the last page in $last_difference pixels"

# --- The menu, by its mnemonics ---
choose p d
poll 5 shows "$work/want-status-after.png" ||
  fail "the status view after the job differs in $last_difference pixels"
choose o d
quit_through_exit

# --- What the exit path stored ---
grep -qx '"show_dialog"=hex:00,00,00,00' "$SCRIVONEL_REGISTRY" ||
  fail "the hive does not hold the toggled show_dialog: $(grep show_dialog "$SCRIVONEL_REGISTRY")"
grep -qx '"print_to_screen"=hex:01,00,00,00' "$SCRIVONEL_REGISTRY" ||
  fail "the hive lost print_to_screen"

# --- Open program minimized: the window starts iconified, as the window manager shows it ---
write_hive "$SCRIVONEL_REGISTRY" '"open_minimized"=hex:01,00,00,00'
"$bin/scrivonel-spooler" >"$work/spooler.log" 2>&1 &
spooler_pid=$!
find_window() { wid=$(xdotool search --name "^$title\$" 2>/dev/null | head -1); [ -n "$wid" ]; }
poll 15 find_window || fail "no window titled '$title'; $(cat "$work/spooler.log")"
iconic() { [ "$(window_state "$wid")" = Iconic ]; }
poll 10 iconic || fail "with Open program minimized the window starts $(window_state "$wid")"
kill -TERM "$spooler_pid"
spooler_exits 10

passed "the job's last page showed $shown_after s after the drop"

