#!/usr/bin/env bash
# The installed spooler end to end on a private X display, driven as a user would drive it:
# a two-page job dropped into the watched HotSync folder shows its last page in the window
# pixel for pixel as scrivonel-render draws it; Print > Display status shows one job of two
# pages; Options > Use default printer is toggled; Print > Exit quits with code 0 and the hive
# holds the toggled option.
#
# Usage: xvfb_end_to_end.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
set -euo pipefail
cmake=$1
build=$2
install_bindir=$3
expected_status_view=$4

readonly title='Scrivonel PC Print Spooler'
readonly screen_w=1280 screen_h=1024  # the window (25,25 618x825) lies wholly on the screen
started=$(date +%s.%N)

work=$(mktemp -d -t scrivonel-xvfb-XXXXXX)
xvfb_pid=
spooler_pid=
cleanup() {
  for pid in $spooler_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "xvfb_end_to_end: FAILED: $*" >&2
  exit 1
}
seconds_since() { awk -v now="$(date +%s.%N)" -v then="$1" 'BEGIN { printf "%.1f", now - then }'; }

# Runs the command every 0.2 s until it succeeds; fails after the given seconds.
poll() {
  local seconds=$1
  shift
  local deadline=$(($(date +%s) + seconds))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# --- The installation: the build installed into a prefix, a home, a hive, a HotSync folder ---
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
bin="$work/prefix/$install_bindir"
palm="$work/Palm"
backup="$palm/Ann/backup"
spool_file="$backup/Scrivonel Spool File.pdb"
mkdir -p "$backup" "$work/home" "$work/config"
mkdir -m 700 "$work/runtime"
cat >"$work/registry.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]
"Path"="$palm"

[HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel\\v2.0]
"print_to_screen"=hex:01,00,00,00
REG

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export SCRIVONEL_REGISTRY="$work/registry.reg" QT_QPA_PLATFORM=xcb
# No session bus listens there: Qt's D-Bus lookups (the global menu bar) fail at once instead
# of falling back to libdbus's default bus, which leaks under the leak checker.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset WAYLAND_DISPLAY SESSION_MANAGER PRINTER LPDEST

# --- A private display, without a window manager ---
Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
poll 10 test -s "$work/display" || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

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

# --- The spooler ---
"$bin/scrivonel-spooler" >"$work/spooler.log" 2>&1 &
spooler_pid=$!
find_window() { wid=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1); }
poll 15 find_window || fail "no window titled '$title'; $(cat "$work/spooler.log")"
# The window appears at its creation size; startup then gives it the first run's placement.
placed() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"  # X, Y, WIDTH, HEIGHT
  [ "$X,$Y,$WIDTH,$HEIGHT" = "25,25,618,825" ]
}
poll 10 placed || fail "the window is at $X,$Y ${WIDTH}x${HEIGHT}, not at 25,25 618x825"

capture() { import -window "$wid" "$work/capture.png"; }
# The client area starts below the menu bar: at the first white row of the window's right edge.
find_client_top() {
  capture
  client_top=$(convert "$work/capture.png" -crop "1x${HEIGHT}+$((WIDTH - 1))+0" +repage \
    -depth 8 txt:- | awk -F'[,:]' '/#FFFFFF/ { print $2; exit }')
  [ -n "$client_top" ] && [ "$client_top" -ge 10 ] && [ "$client_top" -le 60 ]
}
poll 10 find_client_top || fail "no menu bar above a white client area"
client_size="${WIDTH}x$((HEIGHT - client_top))"

# Crops an image of the client's size from its origin (expected images are display-sized).
client_of() { convert "$1" -crop "${client_size}+0+$2" +repage "$3"; }
differing_pixels() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
# True when the window's client area equals the expected image, pixel for pixel.
shows() {
  capture
  client_of "$work/capture.png" "$client_top" "$work/client.png"
  last_difference=$(differing_pixels "$work/client.png" "$1")
  [ "$last_difference" = 0 ]
}
for view in start after; do client_of "$work/status-$view.png" 0 "$work/want-status-$view.png"; done
poll 10 shows "$work/want-status-start.png" ||
  fail "the start's status view differs in $last_difference pixels"

# --- The job, delivered as HotSync delivers it ---
cp "$work/job.pdb" "$spool_file"
dropped=$(date +%s.%N)
"$bin/scrivonel-render" --device window --window-width "$WIDTH" \
  --page "${screen_w}x${screen_h}" --png "$work/page-%d.png" "$work/job.pdb" >/dev/null
for page in 1 2; do client_of "$work/page-$page.png" 0 "$work/want-page-$page.png"; done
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
popups() { xdotool search --onlyvisible --pid "$spooler_pid" 2>/dev/null | grep -vc "^$wid\$"; }
popup_open() { [ "$(popups)" -ge 1 ]; }
popup_closed() { [ "$(popups)" -eq 0 ]; }
choose() {  # popup mnemonic, item mnemonic
  xdotool windowfocus --sync "$wid" key "alt+$1"
  poll 5 popup_open || fail "Alt+$1 opened no menu"
  xdotool key "$2"
  poll 5 popup_closed || fail "the menu stayed open after '$2'"
}
choose p d
poll 5 shows "$work/want-status-after.png" ||
  fail "the status view after the job differs in $last_difference pixels"
choose o d
choose p x
spooler_gone() { ! kill -0 "$spooler_pid" 2>/dev/null; }
poll 10 spooler_gone || fail "the spooler is still running 10 s after Exit"
status=0
wait "$spooler_pid" || status=$?
spooler_pid=
[ "$status" -eq 0 ] || fail "the spooler exited with code $status; $(cat "$work/spooler.log")"

# --- What the exit path stored ---
grep -qx '"show_dialog"=hex:00,00,00,00' "$work/registry.reg" ||
  fail "the hive does not hold the toggled show_dialog: $(grep show_dialog "$work/registry.reg")"
grep -qx '"print_to_screen"=hex:01,00,00,00' "$work/registry.reg" ||
  fail "the hive lost print_to_screen"

echo "xvfb_end_to_end: passed in $(seconds_since "$started") s; the job's last page showed $shown_after s after the drop"
