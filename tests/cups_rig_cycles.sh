#!/usr/bin/env bash
# The private CUPS started and stopped COUNT times in a row in a folder of its own: every start
# succeeds without the scheduler having to be started again, leaves both queues accepting jobs
# and scrivonel-color the default, and every stop leaves none of the rig's processes running.
# A scheduler that dies now and then while starting fails this, where a single start would
# most often pass.
#
# Usage: cups_rig_cycles.sh CUPS_RIG DIR COUNT
set -euo pipefail
[ $# -eq 3 ] || {
  echo "usage: cups_rig_cycles.sh CUPS_RIG DIR COUNT" >&2
  exit 2
}
rig=$1 dir=$2 count=$3
log=$(mktemp)
trap '"$rig" stop "$dir" >/dev/null 2>&1 || true; rm -f "$log"' EXIT

fail() {
  echo "cups_rig_cycles: cycle $cycle of $count: $*" >&2
  [ -s "$log" ] && sed 's/^/  | /' "$log" >&2
  exit 1
}

client() {
  env -u PRINTER -u LPDEST -u CUPS_USER HOME="$dir/home" CUPS_SERVER="$dir/cups.sock" \
    timeout 30 "$@"
}

# A recorded process that still runs what the rig started under that name (a zombie is gone).
running() {
  local pid=$1 program=$2 state
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$program" ] || return 1
  state=$(ps -o stat= -p "$pid" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

declare -A programs=([cupsd]=cupsd [dbus]=dbus-daemon [scrivonel-color]=ippeveprinter
  [scrivonel-grey]=ippeveprinter)
started=$(date +%s)
for ((cycle = 1; cycle <= count; cycle++)); do
  "$rig" start "$dir" >"$log" 2>&1 || fail "the start failed"
  # The rig says so on standard error when its scheduler had to be started once more.
  [ ! -s "$log" ] || fail "the start was not clean"
  queues=$(client lpstat -a) || fail "lpstat -a failed"
  for queue in scrivonel-color scrivonel-grey; do
    grep -q "^$queue accepting" <<<"$queues" || fail "$queue does not accept jobs: $queues"
  done
  default=$(client lpstat -d) || fail "lpstat -d failed"
  [ "$default" = "system default destination: scrivonel-color" ] ||
    fail "the default is not scrivonel-color: $default"

  declare -A pids=()
  for name in "${!programs[@]}"; do
    pids[$name]=$(<"$dir/$name.pid")
  done
  "$rig" stop "$dir" >"$log" 2>&1 || fail "the stop failed"
  for name in "${!pids[@]}"; do
    ! running "${pids[$name]}" "${programs[$name]}" ||
      fail "$name (PID ${pids[$name]}) still runs after the stop"
  done
  unset pids
done
echo "cups_rig_cycles: $count starts and stops in $(($(date +%s) - started)) s"
