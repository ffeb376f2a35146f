#!/usr/bin/env bash
# The Debian package as scripts/package makes it: its control fields, its file list, its
# AppStream metadata and icons, lintian's verdict, its times and a second build's sameness, and
# the package installed into and removed from a throw-away root with dpkg --root, its programs
# run from there on the system's libraries. The machine's own package database is never
# touched. The second build starts afresh in TREE-again, while TREE is kept from run to run.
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
icon_sizes=(16 22 24 32 48 64 128 256)
metainfo=usr/share/metainfo/com.orrinvale.scrivonel.spooler.metainfo.xml
dpkg-deb -x "$deb" "$work/data"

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

# Exactly the programs, the CUPS filter and its MIME files, the desktop entries, the icons, the
# AppStream metadata, the MIME type, the thumbnailer, the gzipped manual pages and the doc files.
holds_exactly_its_files() {
  local program size
  {
    for program in "${programs[@]}"; do
      echo "./usr/bin/$program"
      echo "./usr/share/man/man1/$program.1.gz"
    done
    echo ./usr/share/applications/scrivonel-spool-print.desktop
    echo ./usr/share/mime/packages/scrivonel.xml
    echo ./usr/share/thumbnailers/scrivonel.thumbnailer
    echo ".$(cups-config --serverbin)/filter/scrivonel-cupsfilter"
    echo ".$(cups-config --datadir)/mime/scrivonel.convs"
    echo ".$(cups-config --datadir)/mime/scrivonel.types"
    echo ./usr/share/man/man8/scrivonel-cupsfilter.8.gz
    echo ./usr/share/applications/scrivonel-spooler.desktop
    echo ./usr/share/icons/hicolor/scalable/apps/scrivonel-spooler.svg
    for size in "${icon_sizes[@]}"; do
      echo "./usr/share/icons/hicolor/${size}x$size/apps/scrivonel-spooler.png"
    done
    echo "./$metainfo"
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

# Each PNG is as large as the folder it lies in says.
png_icons_have_their_folders_sizes() {
  local size kind
  for size in "${icon_sizes[@]}"; do
    kind=$(file -b "$work/data/usr/share/icons/hicolor/${size}x$size/apps/scrivonel-spooler.png")
    [[ "$kind" == "PNG image data, $size x $size, "* ]] || { echo "${size}px: $kind"; return 1; }
  done
}

# What software centres read: valid for appstreamcli without an error or a warning, launching
# the packaged desktop entry, naming every program, with the package's version as its release.
metainfo_is_valid_and_names_it() {
  local xml=$work/data/$metainfo program desktop
  appstreamcli validate --no-net "$xml" >"$work/appstream" 2>&1
  local status=$?
  cat "$work/appstream"
  [ "$status" -eq 0 ] && ! grep -q '^[EW]: ' "$work/appstream" || return 1
  desktop=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$xml")
  [ -n "$desktop" ] && [ -f "$work/data/usr/share/applications/$desktop" ] ||
    { echo "launchable '$desktop' is not in the package"; return 1; }
  for program in "${programs[@]}"; do
    grep -q "<binary>$program</binary>" "$xml" || { echo "no binary $program"; return 1; }
  done
  [ "$(grep -m 1 -o '<release version="[^"]*"' "$xml")" = "<release version=\"$version\"" ] ||
    { grep '<release ' "$xml"; return 1; }
}

# Every time in the package is SOURCE_DATE_EPOCH, by default the last commit's: the ar
# members' (read from their headers) and those of every entry of both tar members.
times_are_the_source_date() {
  local epoch stamp offset=8 total header name size
  epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$package_script")" log -1 --format=%ct)}
  total=$(stat -c %s "$deb")
  while [ "$offset" -lt "$total" ]; do
    header=$(tail -c +$((offset + 1)) "$deb" | head -c 60)
    name=${header:0:16}
    size=${header:48:10}
    [ "${header:16:12}" -eq "$epoch" ] || { echo "ar member $name: ${header:16:12}"; return 1; }
    offset=$((offset + 60 + size + size % 2))
  done
  stamp=$(TZ=UTC date -d "@$epoch" '+%F %T')
  dpkg-deb --fsys-tarfile "$deb" | TZ=UTC tar -tv --full-time >"$work/data.list"
  dpkg-deb --ctrl-tarfile "$deb" | TZ=UTC tar -tv --full-time >"$work/control.list"
  [ -s "$work/data.list" ] && [ -s "$work/control.list" ] || return 1
  ! grep -v -F " $stamp " "$work/data.list" "$work/control.list"
}

# A second build of the same tree, later, from scratch in another folder, gives the same bytes
# as the first, which may have been built on top of an earlier commit's.
a_second_build_is_the_same() {
  local again
  rm -rf "$tree-again"
  SCRIVONEL_PACKAGE_DIR=$tree-again "$package_script" >"$work/again.log" 2>&1 ||
    { tail -n 30 "$work/again.log"; return 1; }
  again=$(tail -n 1 "$work/again.log")
  sha256sum "$deb" "$again"
  [ "$(sha256sum <"$deb")" = "$(sha256sum <"$again")" ] || {
    dpkg-deb -x "$again" "$work/again"
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again")
    diff -rq "$work/data" "$work/again"
    return 1
  }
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
check "its PNG icons have their folders' sizes" png_icons_have_their_folders_sizes
check "its AppStream metadata is valid and names the package" metainfo_is_valid_and_names_it
check "every time in it is the source's date" times_are_the_source_date
check "a second build into another folder is the same package" a_second_build_is_the_same
check "it installs into a throw-away root" installs_into_a_throwaway_root
check "its programs are stripped and run from the system's libraries" programs_run_from_the_root
check "its manual pages render cleanly" manual_pages_render_cleanly
check "its CUPS filter lies in CUPS's ServerBin and prints" cups_filter_prints_from_the_root
check "removing it leaves no file or folder" removal_leaves_no_file
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
