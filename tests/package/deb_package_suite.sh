#!/usr/bin/env bash
# The Debian package as scripts/package makes it: its control fields, its file list, lintian's
# verdict, and the package installed into and removed from a throw-away root with dpkg --root,
# its programs run from there on the system's libraries. The machine's own package database is
# never touched.
# Usage: deb_package_suite.sh PACKAGE_SCRIPT TREE VERSION
set -uo pipefail
package_script=$1
tree=$2
version=$3
work=$(mktemp -d -t scrivonel-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

check() {
  local name=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1))
    echo "ok: $name"
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
    sed 's/^/    /' "$work/check.log"
  fi
}

if ! SCRIVONEL_PACKAGE_DIR=$tree "$package_script" >"$work/package.log" 2>&1; then
  tail -n 30 "$work/package.log"
  echo "0 passed, 1 failed"
  exit 1
fi
deb=$(tail -n 1 "$work/package.log")
programs=(scrivonel-spooler scrivonel-setup scrivonel-render scrivonel-mkspool)

fields_are_the_projects() {
  [ "$(dpkg-deb -f "$deb" Package)" = scrivonel ] &&
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] &&
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] &&
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] &&
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] &&
    [ "$(basename "$deb")" = "scrivonel_${version}_$(dpkg --print-architecture).deb" ] ||
    { dpkg-deb -f "$deb"; return 1; }
}

# dpkg-shlibdeps gives every library the programs link, each with the least version their
# symbols need; none of these is written by hand.
depends_are_computed() {
  local depends lib
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 \
    libcups2; do
    [[ ", $depends" == *", $lib (>= "[0-9]* ]] || { echo "no versioned $lib"; return 1; }
  done
  [[ ", $depends," == *", libqt6svg6,"* ]] || { echo "no libqt6svg6"; return 1; }
}

# Exactly the programs, the CUPS filter and its MIME files, the desktop entry, its icon, the
# gzipped manual pages and the doc files.
holds_exactly_its_files() {
  local program
  {
    for program in "${programs[@]}"; do
      echo "./usr/bin/$program"
      echo "./usr/share/man/man1/$program.1.gz"
    done
    echo ".$(cups-config --serverbin)/filter/scrivonel-cupsfilter"
    echo ".$(cups-config --datadir)/mime/scrivonel.convs"
    echo ".$(cups-config --datadir)/mime/scrivonel.types"
    echo ./usr/share/man/man8/scrivonel-cupsfilter.8.gz
    echo ./usr/share/applications/scrivonel-spooler.desktop
    echo ./usr/share/icons/hicolor/scalable/apps/scrivonel-spooler.svg
    echo ./usr/share/doc/scrivonel/copyright
    echo ./usr/share/doc/scrivonel/changelog.gz
  } | sort >"$work/expected"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort >"$work/found"
  diff "$work/expected" "$work/found"
}

no_lintian_errors() {
  lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1
  cat "$work/lintian"
  ! grep -q '^E: ' "$work/lintian"
}

installs_into_a_throwaway_root() {
  mkdir -p "$work/root/var/lib/dpkg/info" "$work/root/var/lib/dpkg/updates"
  : >"$work/root/var/lib/dpkg/status"
  dpkg --root="$work/root" --force-depends --force-script-chrootless -i "$deb" >/dev/null 2>&1 ||
    return 1
  dpkg --root="$work/root" -L scrivonel >"$work/listed"
  local program
  for program in "${programs[@]}"; do
    [ -x "$work/root/usr/bin/$program" ] || { echo "no $program"; return 1; }
  done
}

# Stripped, and running from the system's own libraries: no LD_LIBRARY_PATH, no display.
programs_run_from_the_root() {
  local program out
  for program in "${programs[@]}"; do
    file -L "$work/root/usr/bin/$program" | grep -q ', stripped' || { file "$program"; return 1; }
    out=$(env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
      "$work/root/usr/bin/$program" --version) || return 1
    [ "$out" = "$program $version" ] || { echo "$program --version: $out"; return 1; }
  done
}

manual_pages_render_cleanly() {
  local program err
  for program in "${programs[@]}"; do
    err=$(zcat "$work/root/usr/share/man/man1/$program.1.gz" | groff -man -ww -z 2>&1)
    [ -z "$err" ] || { echo "$program: $err"; return 1; }
  done
  err=$(zcat "$work/root/usr/share/man/man8/scrivonel-cupsfilter.8.gz" | groff -man -ww -z 2>&1)
  [ -z "$err" ] || { echo "scrivonel-cupsfilter: $err"; return 1; }
}

# The CUPS filter where the system's CUPS looks, stripped, turning a spool file that the
# package's own scrivonel-mkspool writes into a PDF, as the scheduler runs it.
cups_filter_prints_from_the_root() {
  local filter=$work/root$(cups-config --serverbin)/filter/scrivonel-cupsfilter
  file -L "$filter" | grep -q ', stripped' || { file -L "$filter"; return 1; }
  echo "one line" >"$work/page.txt"
  env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$work/root/usr/bin/scrivonel-mkspool" -o "$work/job.pdb" --text "$work/page.txt" || return 1
  env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$filter" 1 user title 1 "" <"$work/job.pdb" >"$work/job.pdf" 2>"$work/filter.log" ||
    { cat "$work/filter.log"; return 1; }
  [ "$(head -c 5 "$work/job.pdf")" = "%PDF-" ]
}

removal_leaves_no_file() {
  dpkg --root="$work/root" --force-script-chrootless -r scrivonel >/dev/null 2>&1 || return 1
  local path left=0
  while read -r path; do
    [ -e "$work/root$path" ] && [ ! -d "$work/root$path" ] && { echo "left: $path"; left=1; }
  done <"$work/listed"
  [ -z "$(find "$work/root" -path "$work/root/var" -prune -o -print | grep -v "^$work/root$")" ] ||
    { find "$work/root" -path "$work/root/var" -prune -o -print; return 1; }
  [ "$left" -eq 0 ]
}

check "control fields are the project's" fields_are_the_projects
check "Depends is computed from the programs" depends_are_computed
check "the package holds exactly its files" holds_exactly_its_files
check "lintian reports no error" no_lintian_errors
check "it installs into a throw-away root" installs_into_a_throwaway_root
check "its programs are stripped and run from the system's libraries" programs_run_from_the_root
check "its manual pages render cleanly" manual_pages_render_cleanly
check "its CUPS filter lies in CUPS's ServerBin and prints" cups_filter_prints_from_the_root
check "removing it leaves no file or folder" removal_leaves_no_file
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
