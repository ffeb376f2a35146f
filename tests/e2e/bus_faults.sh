# What the session-bus suites share, sourced once the desktop has started: two users, a one-page
# job, and a run of the spooler beside a bus in a given state.
#
# past_bus PLATFORM [AFTER_FIRST_JOB]: starts the spooler (printing to the screen only) on the
# Qt platform given, with the session bus that DBUS_SESSION_BUS_ADDRESS names now, delivers a
# job to Ann at once and one to Bob 11 s later, and asks at 24 s for the window's picture, which
# closes the window. Bob's job must have started by then (the hive keeps its path as the last
# job's) and the program must end within 2 s of the close. AFTER_FIRST_JOB, when given, is a
# command run after Ann's delivery, which returns once her job has been shown; Bob's job then
# comes 1 s after it and the picture at 30 s. Sets $exit_seconds.

ann=$(make_user Ann)
bob=$(make_user Bob)
printf 'A job beside a session bus that may not answer.\n' >"$work/page.txt"
"$bin/scrivonel-mkspool" -o "$work/job.pdb" --text "$work/page.txt" >/dev/null

past_bus() {
  local platform=$1 after_first_job=${2:-}
  rm -f "$ann/Scrivonel Spool File.pdb" "$bob/Scrivonel Spool File.pdb" "$work/snapshot.png"
  write_hive "$hive" '"print_to_screen"=hex:01,00,00,00'
  local picture_after=24
  [ -z "$after_first_job" ] || picture_after=30
  QT_QPA_PLATFORM=$platform SCRIVONEL_SNAPSHOT="$work/snapshot.png" \
    SCRIVONEL_SNAPSHOT_AFTER=$picture_after \
    "$bin/scrivonel-spooler" >"$work/spooler.log" 2>&1 &
  spooler_pid=$!
  local begun
  begun=$(date +%s.%N)
  sleep 1
  cp "$work/job.pdb" "$ann/Scrivonel Spool File.pdb"
  if [ -n "$after_first_job" ]; then
    $after_first_job
    sleep 1
  else
    sleep 11
  fi
  cp "$work/job.pdb" "$bob/Scrivonel Spool File.pdb"
  snapshot_taken() { [ -s "$work/snapshot.png" ]; }
  poll 40 snapshot_taken ||
    fail "$platform: no picture of the window $(seconds_since "$begun") s after the start; \
$(cat "$work/spooler.log")"
  local closed
  closed=$(date +%s.%N)
  spooler_gone() { ! kill -0 "$spooler_pid" 2>/dev/null; }
  poll 2 spooler_gone || fail "$platform: the spooler still runs 2 s after its window closed"
  exit_seconds=$(seconds_since "$closed")
  wait "$spooler_pid" || fail "$platform: the spooler exited with code $?"
  spooler_pid=
  local last
  last=$(hive_text last_print_path)
  [ "$last" = "$bob/Scrivonel Spool File.pdb" ] ||
    fail "$platform: the last job was '$last', not Bob's"
}
