#!/usr/bin/env bash
# The window's placement on a desktop whose window manager frames windows, with the settings
# hive kept in a dotfiles folder behind a symbolic link: three runs quit through Exit each
# store the first run's placement, frame included, and restore it exactly; a window moved by
# the window manager is stored where it was left and comes back there, also when the run is
# ended by SIGTERM, as a session's end ends it. The link stays a link
# and its target holds the settings.
#
# Usage: placement_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" placement_e2e "$@"

make_user Ann >/dev/null
# The hive in its default place, a link into the user's dotfiles.
unset SCRIVONEL_REGISTRY
hive="$HOME/dotfiles/scrivonel.reg"
link="$XDG_CONFIG_HOME/scrivonel/registry.reg"
mkdir -p "$HOME/dotfiles" "$XDG_CONFIG_HOME/scrivonel"
write_hive "$hive"
ln -s ../../home/dotfiles/scrivonel.reg "$link"
start_desktop

# One run: the window shows at the placement given, is moved (when a place is given), and the
# run quits through Exit; the hive then holds where the window was left.
run() {
  local want=$1 move_to=${2:-} quit=${3:-exit}
  start_spooler
  placed() { outer=$(outer_rect "$wid") && [ "$outer" = "$want" ]; }
  poll 10 placed || fail "run $runs: the window's outer rectangle is $outer, not $want"
  if [ -n "$move_to" ]; then
    xdotool windowmove --sync "$wid" ${move_to/,/ } 2>/dev/null || true
    moved() { outer=$(outer_rect "$wid") && [ "$outer" != "$want" ]; }
    poll 5 moved || fail "run $runs: xdotool did not move the window"
  fi
  if [ "$quit" = term ]; then
    kill -TERM "$spooler_pid"
    spooler_exits 10
  else
    quit_through_exit
  fi
  [ -L "$link" ] || fail "run $runs: the hive's link was replaced by a file"
  stored=$(hive_placement)
  [ "$stored" = "$outer" ] ||
    fail "run $runs: the hive holds $stored for a window left at $outer"
  runs=$((runs + 1))
}

runs=1
for _ in 1 2 3; do run 25,25,618,825; done
run 25,25,618,825 300,150
left_at=$outer
run "$left_at"
# The session ends (logout): SIGTERM saves as Exit does.
run "$left_at" 200,100 term
ended_at=$outer
run "$ended_at"

passed "three runs stored 25,25,618,825; a fourth, moved, stored $left_at, which the fifth \
restored; a sixth, moved and ended by SIGTERM, stored $ended_at, which the seventh restored"
