#!/usr/bin/env bash
# Jobs delivered while the spooler was not running, on a desktop with a private session bus and
# dunst serving notifications on it. Ann has a spool file under both names and Bob one; Cy has
# none. The start moves all three to the home trash, each with its .trashinfo, prints none of
# them and gives exactly one notification, naming Ann and Bob and `scrivonel-spooler -t PATH`.
# A second start with -t naming one of the trashed files shows its page and notifies nothing of
# the Trash (only the job's end), since nothing stale is left; a trashed file of Ann's moved
# back into her backup folder, as a file manager restores it, is printed as a new job.
#
# Usage: trash_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" trash_e2e "$@"

ann=$(make_user Ann)
bob=$(make_user Bob)
make_user Cy >/dev/null
write_hive "$hive" '"print_to_screen"=hex:01,00,00,00'
trash="$HOME/.local/share/Trash"
start_desktop
start_session_bus
start_notification_server

printf 'Delivered while nobody was watching.\n' >"$work/page.txt"
"$bin/scrivonel-mkspool" -o "$work/job.pdb" --text "$work/page.txt" >/dev/null
for file in "$ann/Scrivonel Spool File.pdb" "$ann/Scrivonel_Spool_File.pdb" \
  "$bob/Scrivonel Spool File.pdb"; do
  cp "$work/job.pdb" "$file"
done

# --- The start: everything stale to the Trash, and one notification ---
started_at=$(date +%s.%N)
start_spooler_placed
notified() { [ "$(notifications_shown)" -ge 1 ]; }
poll 15 notified || fail "no notification 15 s after the start; $(cat "$work/spooler.log")"
notified_after=$(seconds_since "$started_at")
sleep 3  # a second notification would have come by now
dunstctl close-all
summaries=$(notification_field summary)
[ "$summaries" = "Old jobs moved to the Trash" ] ||
  fail "the start's notifications are '$summaries', not one 'Old jobs moved to the Trash'"
tail=" arrived while the spooler was not running. Print one with scrivonel-spooler -t PATH."
body=$(notification_field body)
[ "$body" = "Jobs for Ann and Bob$tail" ] || [ "$body" = "Jobs for Bob and Ann$tail" ] ||
  fail "the notification's body is '$body'"

for user in Ann Bob Cy; do
  left=$(ls -A "$palm/$user/backup")
  [ -z "$left" ] || fail "$user's backup folder still holds $left"
done
# Each trashed file with its record: the path it had, percent-encoded, and the local time.
encoded_path() { echo "${1// /%20}"; }
expected_paths=$(for file in "$ann/Scrivonel Spool File.pdb" "$ann/Scrivonel_Spool_File.pdb" \
  "$bob/Scrivonel Spool File.pdb"; do encoded_path "$file"; done | sort)
recorded_paths=$(sed -n 's/^Path=//p' "$trash"/info/*.trashinfo | sort)
[ "$recorded_paths" = "$expected_paths" ] ||
  fail "the Trash's records name '$recorded_paths', not '$expected_paths'"
for file in "$trash"/files/*; do
  cmp -s "$file" "$work/job.pdb" || fail "$file is not the delivered job"
  date_line=$(sed -n 2,3p "$trash/info/${file##*/}.trashinfo" | grep '^DeletionDate=')
  [[ $date_line =~ ^DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}$ ]] ||
    fail "the record of $file says '$date_line'"
done
trashed=("$trash"/files/*)
[ "${#trashed[@]}" = 3 ] || fail "the Trash holds ${trashed[*]}"
quit_through_exit

# --- A job from the Trash prints with -t; no notification of the Trash this time ---
job="$trash/files/Scrivonel Spool File.pdb"
start_spooler_placed -t "$job"
expected_pages "$job" "$work/want-page"
poll 15 shows "$work/want-page-1.png" 4% ||
  fail "15 s after the start with -t the window differs from the page in $last_difference pixels"
sleep 1
dunstctl close-all
[ "$(notification_field summary | grep -c 'to the Trash$')" = 1 ] ||
  fail "a start with nothing stale notified of the Trash: $(notification_field summary)"

# --- A job restored from the Trash into its folder is printed as one delivered ---
for record in "$trash"/info/*.trashinfo; do
  grep -q '^Path=.*/Ann/backup/' "$record" && break
done
original=$(sed -n 's/^Path=//p' "$record")
original=${original//%20/ }
before=$(notification_field summary | grep -c '^Printed 1 page for Ann$' || true)
entry=${record##*/}
mv "$trash/files/${entry%.trashinfo}" "$original"
rm "$record"
restored_at=$(date +%s.%N)
# dunst lists a notification in its history once it is closed.
printed() {
  dunstctl close-all
  [ "$(notification_field summary | grep -c '^Printed 1 page for Ann$')" -gt "$before" ]
}
poll 20 printed || fail "20 s after the restore no job for Ann: $(notification_field summary)"
printed_after=$(seconds_since "$restored_at")
sleep 1  # keys given just as a job ends are dropped
quit_through_exit

passed "the notification came $notified_after s after the start; a trashed job prints with -t, \
and one restored into its folder was printed $printed_after s after the restore"
