# A desktop session for the end-to-end suites, sourced by each of them: a private X display
# with a window manager that frames windows (openbox), the build installed into a prefix, a
# home, a settings hive and a Palm Desktop folder, and the installed spooler driven as a user
# drives it, through its menu with xdotool.
#
# SCRIVONEL_E2E_KEEP=1 keeps the suite's folder (captures, logs, hive) for a look afterwards.
#
# A suite sources this file with its name and the arguments ctest gives every suite:
#   source desktop_session.sh NAME CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
# and then has: $work (removed at exit), $bin, fail, poll, seconds_since, start_desktop,
# start_session_bus, start_notification_server, notifications_shown, notification_field,
# window_state, start_tray, wait_for_tray_icon, make_user,
# write_hive, hive_int, hive_text, hive_placement, start_spooler, start_spooler_placed,
# expected_pages, outer_rect, find_client_area, client_of, shows, popups, press_for_popup,
# choose, spooler_exits and quit_through_exit;
# $hive names the hive that hive_int reads.

set -euo pipefail
e2e_name=$1
cmake=$2
build=$3
install_bindir=$4
expected_status_view=$5

readonly title='Scrivonel PC Print Spooler'
readonly screen_w=1280 screen_h=1024  # the default placement (25,25 618x825) fits
started=$(date +%s.%N)

work=$(mktemp -d -t "scrivonel-$e2e_name-XXXXXX")
chmod 755 "$work"  # CUPS's filters, which run as lp, reach spool files under it
background_pids=()
spooler_pid=
cleanup() {
  local pid
  for pid in $spooler_pid "${background_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    kill -CONT "$pid" 2>/dev/null || true  # a stopped process takes its SIGTERM only then
    # The spooler ends a job under way first; one that does not end is killed.
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "${SCRIVONEL_E2E_KEEP:-}" ]; then
    echo "$e2e_name: kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "$e2e_name: FAILED: $*" >&2
  exit 1
}
seconds_since() { awk -v now="$(date +%s.%N)" -v then="$1" 'BEGIN { printf "%.1f", now - then }'; }
passed() { echo "$e2e_name: passed in $(seconds_since "$started") s${1:+; $1}"; }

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

# --- The installation: the build in a prefix, a home, the user's folders ---
"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
bin="$work/prefix/$install_bindir"
palm="$work/Palm"
mkdir -p "$palm" "$work/home" "$work/config"
mkdir -m 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
unset XDG_DATA_HOME  # the Trash that the start's sweep fills is the home's
export SCRIVONEL_REGISTRY="$work/registry.reg" QT_QPA_PLATFORM=xcb
hive=$SCRIVONEL_REGISTRY  # where the suite's hive is read; a suite may move it
# No session bus listens there: Qt's D-Bus lookups (the global menu bar) fail at once instead
# of falling back to libdbus's default bus, which leaks under the leak checker.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
unset WAYLAND_DISPLAY SESSION_MANAGER PRINTER LPDEST

# A user folder with its backup folder, as Palm Desktop lays it out; prints the backup path.
make_user() {
  mkdir -p "$palm/$1/backup"
  echo "$palm/$1/backup"
}

# The text the hive's binary value name holds up to its first zero byte (the registry editor
# wraps a long hex list over lines ending in a backslash).
hive_text() {
  local hex
  hex=$(awk -v name="\"$1\"=hex:" '
    index($0, name) == 1 { on = 1; $0 = substr($0, length(name) + 1) }
    on { line = $0; sub(/\\$/, "", line); gsub(/[ \r]/, "", line); all = all line
         if ($0 !~ /\\$/) { print all; exit } }' "$hive")
  local byte text=
  for byte in ${hex//,/ }; do
    [ "$byte" != 00 ] || break
    text+="\\x$byte"
  done
  printf "$text"
}

# The placement the hive holds, as "X,Y,W,H".
hive_placement() {
  echo "$(hive_int window_x),$(hive_int window_y),$(hive_int window_w),$(hive_int window_h)"
}

# Writes the hive at the given path: Palm Desktop's path, then the settings key with the given
# value lines ('"print_to_screen"=hex:01,00,00,00').
write_hive() {
  local file=$1 line
  shift
  {
    printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\U.S. Robotics\\Pilot Desktop\\Core]\n'
    printf '"Path"="%s"\n' "$palm"
    printf '\n[HKEY_CURRENT_USER\\Software\\Orrinvale Software\\Scrivonel\\v2.0]\n'
    for line in "$@"; do printf '%s\n' "$line"; done
  } >"$file"
}

# The 4-byte value name of the hive as a signed number; empty when it is not there.
hive_int() {
  local bytes
  bytes=$(sed -n "s/^\"$1\"=hex:\\([0-9a-f,]*\\)\$/\\1/p" "$hive")
  [ -n "$bytes" ] || return 0
  IFS=, read -r b0 b1 b2 b3 <<<"$bytes"
  local value=$((0x$b3 << 24 | 0x$b2 << 16 | 0x$b1 << 8 | 0x$b0))
  ((value < 2147483648)) || value=$((value - 4294967296))
  echo "$value"
}

# --- The display and its window manager ---
start_desktop() {
  Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -nolisten tcp \
    3>"$work/display" 2>"$work/xvfb.log" &
  background_pids+=($!)
  poll 10 test -s "$work/display" || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(cat "$work/display")"
  openbox >"$work/openbox.log" 2>&1 &
  background_pids+=($!)
  wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  poll 10 wm_running || fail "openbox did not start: $(cat "$work/openbox.log")"
}

# A private session bus in $work, which the programs started after it use.
start_session_bus() {
  local pid
  pid=$(dbus-daemon --session --address="unix:path=$work/session-bus" --fork --print-pid) ||
    fail "dbus-daemon did not start"
  background_pids+=("$pid")
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session-bus"
}

# dunst serving org.freedesktop.Notifications on the session bus; dunstctl reads what it shows.
start_notification_server() {
  dunst >"$work/dunst.log" 2>&1 &
  background_pids+=($!)
  dunst_up() { dunstctl count >/dev/null 2>&1; }
  poll 10 dunst_up || fail "dunst did not start: $(cat "$work/dunst.log")"
}

# How many notifications dunst has shown: those on screen and those in its history.
notifications_shown() { echo $(($(dunstctl count displayed) + $(dunstctl count history))); }

# The given field (summary, body, timeout, ...) of every notification in dunst's history, one
# a line, newest first. One still on screen joins the history once closed.
notification_field() {
  dunstctl history | awk -v field="\"$1\"" '$1 == field { on = 1 } on && /"data"/ {
    sub(/^[^:]*: "?/, ""); sub(/",?$/, ""); print; on = 0 }'
}

# The window's state as the window manager keeps it in WM_STATE: Normal, Iconic, Withdrawn.
window_state() { xprop -id "$1" WM_STATE | awk '/window state/ { print $3 }'; }

# trayer, an XEmbed tray along the bottom of the screen: $panel is its window.
start_tray() {
  trayer --edge bottom --align left --widthtype request >"$work/trayer.log" 2>&1 &
  background_pids+=($!)
  find_panel() { panel=$(xdotool search --classname '^panel$' 2>/dev/null | head -1); }
  poll 10 find_panel || fail "trayer did not start: $(cat "$work/trayer.log")"
}

# Waits for the spooler's icon in trayer's panel: $tray_wid, as xdotool lists windows.
wait_for_tray_icon() {
  find_tray_icon() {
    tray_wid=$(xwininfo -tree -id "$panel" | awk '/\("scrivonel-spooler" / { print $1; exit }')
    [ -n "$tray_wid" ]
  }
  poll 10 find_tray_icon || fail "no icon of the spooler in the tray: $(xwininfo -tree -id "$panel")"
  tray_wid=$((tray_wid))
}

# --- The spooler ---
# Starts the installed spooler with the given arguments and waits for its window: $wid.
start_spooler() {
  "$bin/scrivonel-spooler" "$@" >"$work/spooler.log" 2>&1 &
  spooler_pid=$!
  find_window() { wid=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1); }
  poll 15 find_window || fail "no window titled '$title'; $(cat "$work/spooler.log")"
}

# Starts the spooler as start_spooler does and waits until the window stands at the first run's
# placement, frame included; then finds its client area.
start_spooler_placed() {
  start_spooler "$@"
  placed() { outer=$(outer_rect "$wid") && [ "$outer" = "25,25,618,825" ]; }
  poll 10 placed || fail "the window's outer rectangle is $outer, not 25,25,618,825"
  find_client_area
}

# The pages of a spool file as the window draws them (8 inches across its outer width of 618),
# each cropped to the client area: expected_pages JOB PREFIX makes PREFIX-1.png, PREFIX-2.png...
expected_pages() {
  "$bin/scrivonel-render" --device window --window-width 618 --page "${screen_w}x${screen_h}" \
    --png "$work/drawn-%d.png" "$1" >/dev/null || fail "scrivonel-render cannot draw $1"
  local page
  for page in "$work"/drawn-*.png; do
    page=${page##*/drawn-}
    client_of "$work/drawn-$page" 0 "$2-$page"
    rm "$work/drawn-$page"
  done
}

# The window's outer rectangle as "X,Y,W,H": its client area and the frame the window manager
# drew around it (_NET_FRAME_EXTENTS: left, right, top, bottom).
outer_rect() {
  local info x y w h extents l=0 r=0 t=0 b=0
  info=$(xwininfo -id "$1")
  x=$(awk '/Absolute upper-left X/ { print $4 }' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ { print $4 }' <<<"$info")
  w=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
  h=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ' ')
  [ -z "$extents" ] || IFS=, read -r l r t b <<<"$extents"
  echo "$((x - l)),$((y - t)),$((w + l + r)),$((h + t + b))"
}

# What the window shows. find_client_area finds where the client area starts below the menu
# bar (at the first white row of the window's right edge) and its size; then client_of crops a
# display-sized image to the client area, and shows tells whether the window's client area
# equals an image so cropped, pixel for pixel ($last_difference: the pixels that differ), or
# within a given fuzz (a window repainted from its 16-bit copy of the page keeps 5 bits of
# each channel of the anti-aliased text).
capture() { import -window "$wid" "$work/capture.png"; }
find_client_area() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"  # WIDTH, HEIGHT of the client window
  client_top_found() {
    capture
    client_top=$(convert "$work/capture.png" -crop "1x${HEIGHT}+$((WIDTH - 1))+0" +repage \
      -depth 8 txt:- | awk -F'[,:]' '/#FFFFFF/ { print $2; exit }')
    [ -n "$client_top" ] && [ "$client_top" -ge 10 ] && [ "$client_top" -le 60 ]
  }
  poll 10 client_top_found || fail "no menu bar above a white client area"
  client_size="${WIDTH}x$((HEIGHT - client_top))"
}
client_of() { convert "$1" -crop "${client_size}+0+$2" +repage "$3"; }
differing_pixels() { compare -metric AE ${3:+-fuzz "$3"} "$1" "$2" null: 2>&1 || true; }
shows() {
  capture
  client_of "$work/capture.png" "$client_top" "$work/client.png"
  last_difference=$(differing_pixels "$work/client.png" "$1" "${2:-}")
  [ "$last_difference" = 0 ]
}

# Opens a popup of the menu bar and chooses an item, both by their mnemonics. popups lists the
# spooler's open popups (its windows but the main window and the tray icon, $tray_wid).
popups() {
  xdotool search --onlyvisible --pid "$spooler_pid" 2>/dev/null |
    grep -vx -e "$wid" -e "${tray_wid:-$wid}" || true
}
popup_open() { [ -n "$(popups)" ]; }
popup_closed() { [ -z "$(popups)" ]; }
focus_window() { xdotool windowfocus --sync "$wid" 2>/dev/null; }
# A key pressed while a job holds the spooler is dropped, as the disabled window takes none,
# so the menu's key is pressed again until a popup opens.
press_for_popup() {
  xdotool key "$1"
  poll 3 popup_open
}
choose() {
  poll 5 focus_window || fail "the window cannot be focused"
  poll 15 press_for_popup "alt+$1" || fail "Alt+$1 opened no menu"
  xdotool key "$2"
  poll 5 popup_closed || fail "the menu stayed open after '$2'"
}

# Waits for the spooler to end by itself; fails unless it exits with code 0.
spooler_exits() {
  spooler_gone() { ! kill -0 "$spooler_pid" 2>/dev/null; }
  poll "${1:-10}" spooler_gone || fail "the spooler is still running"
  local status=0
  wait "$spooler_pid" || status=$?
  spooler_pid=
  [ "$status" -eq 0 ] || fail "the spooler exited with code $status; $(cat "$work/spooler.log")"
}

# Print > Exit, and the program's end with code 0.
quit_through_exit() {
  choose p x
  spooler_exits 10
}
