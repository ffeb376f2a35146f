#!/usr/bin/env bash
# J-Pilot's backup layout, as the README tells users to link it: the Palm Desktop user folder's
# backup is a link to ~/.jpilot/backup, itself a link to a dated folder that J-Pilot replaces at
# every full backup. After the inner link is moved onto a new dated folder (mv -T, as J-Pilot
# renames a new link over the old one), a job delivered there is printed by itself: the window
# shows its page, and the exit path stores its path as the last job.
#
# Usage: jpilot_e2e.sh CMAKE BUILD_DIR INSTALL_BINDIR EXPECTED_STATUS_VIEW
source "$(dirname "${BASH_SOURCE[0]}")/desktop_session.sh" jpilot_e2e "$@"

jpilot="$HOME/.jpilot"
mkdir -p "$jpilot/backup-20261201" "$palm/Ann"
ln -s backup-20261201 "$jpilot/backup"
ln -s "$jpilot/backup" "$palm/Ann/backup"
write_hive "$hive" '"print_to_screen"=hex:01,00,00,00'
start_desktop

printf 'Delivered into the new dated backup folder.\n' >"$work/page.txt"
"$bin/scrivonel-mkspool" -o "$work/job.pdb" --text "$work/page.txt" >/dev/null

start_spooler_placed
expected_pages "$work/job.pdb" "$work/want-page"

# A full backup: a new dated folder, and the link renamed over the old one.
mkdir "$jpilot/backup-20261225"
ln -s backup-20261225 "$jpilot/backup.new"
mv -T "$jpilot/backup.new" "$jpilot/backup"
sleep 6  # a tick or more passes with nothing to print

# HotSync's delivery: the file written in one go, then given the database's date.
new_file="$jpilot/backup-20261225/Scrivonel Spool File.pdb"
cp "$work/job.pdb" "$new_file"
touch -d '2026-12-25 09:30:00' "$new_file"
dropped=$(date +%s.%N)
# Within the fuzz of a repaint from the window's 16-bit copy, which the restored window may get.
poll 20 shows "$work/want-page-1.png" 4% ||
  fail "20 s after the delivery the window differs from the job's page in $last_difference pixels"
shown_after=$(seconds_since "$dropped")

quit_through_exit
last_job=$(hive_text last_print_path)
[ "$last_job" = "$palm/Ann/backup/Scrivonel Spool File.pdb" ] ||
  fail "the hive's last job is '$last_job', not the delivered file"

passed "the job in the new dated folder showed $shown_after s after its delivery"
