#!/usr/bin/env bash
# Installs a build into an empty DESTDIR and checks what it holds: exactly
# the files of tests/installed_files.txt, every program answering
# --version, the manual pages of man/ free of warnings and installed
# gzipped as Debian does, each package's copyright and changelog, the
# desktop entry valid, the MIME type telling flics by name and content;
# then that cpack -G DEB packs exactly those files into the packages
# kineshow (the programs), libkineshow1 (the shared library), libkineshow-dev
# (what builds against it) and python3-kineshow (the Python module), each
# file in its own, with the dependencies found and the library's shlibs
# and ldconfig trigger, and that lintian finds no error in them. Last, the
# packages are installed into a scratch dpkg root and purged again.
#
#   install_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

grep -v '^#' "$source/tests/installed_files.txt" | grep . | sort >"$scratch/expected"

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
# The CMake package's targets file is named after the build type.
(cd "$scratch/root/usr" && find . -type f -o -type l | sed 's|^\./||' |
  sed 's|\(cmake/kineshow/kineshowTargets-\).*\.cmake$|\1BUILDTYPE.cmake|' |
  sort) >"$scratch/installed"
diff -u "$scratch/expected" "$scratch/installed" || fail "installed files (- expected, + installed)"

for program in "$scratch"/root/usr/bin/*; do
  name=$(basename "$program")
  version=$("$program" --version) || fail "$name --version exits with $?"
  [[ "$version" == "$name 1.0.0" ]] || fail "$name --version says '$version'"
done

for page in "$source"/man/*.[13]; do
  out=$(mandoc -T lint -W warning "$page" 2>&1) || true
  [[ -z "$out" ]] || fail "mandoc on $page: $out"
  out=$(groff -man -ww -z "$page" 2>&1) || true
  [[ -z "$out" ]] || fail "groff on $page: $out"
done

# The manual pages installed are those of man/ gzipped as Debian wants
# them: -9, with no name and no time in the header (its bytes 4 to 7 zero).
for page in "$scratch"/root/usr/share/man/man*/*; do
  name=$(basename "$page")
  [[ "$name" == *.gz ]] || { fail "$page is not gzipped"; continue; }
  [[ "$(od -An -tx1 -j3 -N5 "$page" | tr -d ' ')" == 0000000000 ]] ||
    fail "$page holds a name or a time"
  [[ "$(od -An -tx1 -j8 -N1 "$page" | tr -d ' ')" == 02 ]] || fail "$page is not gzip -9"
  source_page=$source/man/${name%.gz}
  if [[ -f "$source_page" ]]; then
    zcat "$page" | cmp -s - "$source_page" || fail "$page is not $source_page"
  else
    zcat "$page" | grep -q '^\.so man3/' || fail "$page is neither a page of man/ nor a link"
  fi
done

# Each package's copyright file is in Debian's machine-readable form: the
# MIT licence of LICENSE for every file, and, in the programs' package, the
# GPL-3+ of the flicmake binary, which links libimagequant.
mit=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")
for copyright in "$scratch"/root/usr/share/doc/*/copyright; do
  package=$(basename "$(dirname "$copyright")")
  head -n 1 "$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$copyright: not in the machine-readable format"
  grep -qx 'Files: \*' "$copyright" || fail "$copyright: no Files: * stanza"
  text=$(sed -n '/^License: MIT$/,/^$/p' "$copyright" | sed '1d;/^$/d;s/^ //;s/^\.$//')
  [[ "$text" == "$mit" ]] || fail "$copyright: the MIT text is not that of LICENSE"
  if [[ $package == kineshow ]]; then
    grep -qx 'Files: usr/bin/flicmake' "$copyright" && grep -qx 'License: GPL-3+' "$copyright" &&
      grep -q "/usr/share/common-licenses/GPL-3'" "$copyright" ||
      fail "$copyright: no GPL-3+ stanza for flicmake"
  elif grep -q flicmake "$copyright"; then
    fail "$copyright names flicmake, which $package does not hold"
  fi
  zcat "$(dirname "$copyright")/changelog.gz" | head -n 1 | grep -q '^kineshow (1\.0\.0) ' ||
    fail "$package: no changelog.gz of version 1.0.0"
done

# The MIME type: a file manager knows a flic by its content under any name
# (through GIO, as file managers do, over a database made from our file
# alone), and by its name *.fli or *.flc in either case; what file(1) calls
# FLI and FLC files are its aliases.
mime=$scratch/mime/share
mkdir -p "$mime/mime/packages"
cp "$scratch/root/usr/share/mime/packages/kineshow.xml" "$mime/mime/packages/"
XDG_DATA_HOME="$mime" XDG_DATA_DIRS="$mime" update-mime-database "$mime/mime" 2>&1 | grep . &&
  fail "update-mime-database on kineshow.xml"
flc=$scratch/mime/demo.dat
fli=$scratch/mime/demo.bin
cp "$build/demo.flc" "$flc"
cp "$build/demo.flc" "$fli"
printf '\x11' | dd of="$fli" bs=1 seek=4 conv=notrunc status=none
echo "not a flic" >"$scratch/mime/NOTE.FLC"
echo "not a flic" >"$scratch/mime/note.txt"
content_type() {
  XDG_DATA_HOME="$mime" XDG_DATA_DIRS="$mime" gio info -a standard::content-type "$1" |
    sed -n 's/^ *standard::content-type: //p'
}
for file in "$flc" "$fli" "$scratch/mime/NOTE.FLC"; do
  [[ "$(content_type "$file")" == video/x-flic ]] ||
    fail "$(basename "$file") is taken for '$(content_type "$file")'"
done
[[ "$(content_type "$scratch/mime/note.txt")" != video/x-flic ]] || fail "note.txt is taken for a flic"
for file in "$flc" "$fli"; do
  type=$(file -b --mime-type "$file")
  grep -qx "$type video/x-flic" "$mime/mime/aliases" || fail "file(1)'s $type is no alias of video/x-flic"
done

for entry in "$scratch"/root/usr/share/applications/*.desktop; do
  out=$(desktop-file-validate "$entry" 2>&1) && [[ -z "$out" ]] ||
    fail "desktop-file-validate $entry: $out"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
# The package each installed file belongs in.
package_of() {
  case $1 in
    lib/libkineshow.so.*) echo libkineshow1 ;;
    include/kineshow/* | lib/libkineshow.so | lib/libkineshow.a | lib/pkgconfig/kineshow.pc | \
      lib/cmake/kineshow/* | share/man/man3/*) echo libkineshow-dev ;;
    lib/python3*/*) echo python3-kineshow ;;
    share/doc/*) echo "$1" | cut -d/ -f3 ;;
    *) echo kineshow ;;
  esac
}
while read -r file; do
  echo "$(package_of "$file") $file"
done <"$scratch/installed" | sort >"$scratch/expected_packed"
: >"$scratch/packed"
for package in kineshow libkineshow1 libkineshow-dev python3-kineshow; do
  deb=$(find "$scratch/package" -maxdepth 1 -name "${package}_1.0.0_*.deb" | head -n 1)
  if [[ -z "$deb" ]]; then
    fail "cpack made no ${package}_1.0.0_*.deb"
    continue
  fi
  name=$(dpkg-deb -f "$deb" Package)
  [[ "$name" == "$package" ]] || fail "$deb holds the package '$name'"
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' |
    sed 's|\(cmake/kineshow/kineshowTargets-\).*\.cmake$|\1BUILDTYPE.cmake|' |
    sed "s|^|$package |" >>"$scratch/packed"
  depends=$(dpkg-deb -f "$deb" Depends)
  case $package in
    kineshow)
      [[ "$depends" == *libc6* && "$depends" == *libpng16-16* && "$depends" != *kineshow* ]] ||
        fail "kineshow's Depends were not computed: '$depends'" ;;
    libkineshow1)
      [[ "$depends" == *libc6* ]] || fail "libkineshow1's Depends were not computed: '$depends'"
      [[ "$(dpkg-deb -I "$deb" shlibs)" == "libkineshow 1 libkineshow1 (= 1.0.0)" ]] ||
        fail "libkineshow1's shlibs: '$(dpkg-deb -I "$deb" shlibs 2>&1)'"
      [[ "$(dpkg-deb -I "$deb" triggers)" == "activate-noawait ldconfig" ]] ||
        fail "libkineshow1 has no ldconfig trigger" ;;
    libkineshow-dev | python3-kineshow)
      [[ "$depends" == *"libkineshow1 (= 1.0.0)"* ]] ||
        fail "$package does not depend on libkineshow1 (= 1.0.0): '$depends'" ;;
  esac
done
# lintian, on the four packages at once (it is slow to start): any error
# fails. The warnings left, and why:
# - libkineshow1: maintscript-calls-ldconfig [postinst], [postrm]: CPack
#   writes ldconfig calls into the scripts of a package with a shared
#   library; the ldconfig trigger (data/debian/triggers) is there too.
# - libkineshow-dev: pkg-config-unavailable-for-cross-compilation: kineshow.pc
#   is in /usr/lib/pkgconfig, where GNUInstallDirs puts it for any prefix
#   that is not /usr at configure time, not in a multiarch folder.
out=$(lintian --tag-display-limit 0 "$scratch"/package/*.deb 2>&1 | grep -v '^[WIPNX]:') || true
[[ -z "$out" || "$out" == "running with root privileges is not recommended!" ]] ||
  fail "lintian: $out"
sort -o "$scratch/packed" "$scratch/packed"
diff -u "$scratch/expected_packed" "$scratch/packed" ||
  fail "packed files (- where each belongs, + where it was packed)"

# The four packages install together and are removed again without a trace,
# into a dpkg database of their own (the system's is not touched; what they
# depend on outside the project is not there, hence --force-depends).
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
in_root=(dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless
  --log=/dev/null)
ours=(kineshow libkineshow1 libkineshow-dev python3-kineshow)
"${in_root[@]}" -i "$scratch"/package/*.deb >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log"; fail "dpkg -i of the packages"; }
for package in "${ours[@]}"; do
  status=$(dpkg-query --root="$root" -W -f='${Status}' "$package" 2>&1)
  [[ "$status" == "install ok installed" ]] || fail "$package after dpkg -i: '$status'"
done
"${in_root[@]}" --purge "${ours[@]}" >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log"; fail "dpkg --purge of the packages"; }
left=$(find "$root" -mindepth 1 -path "$root/var/lib/dpkg" -prune -o -type f -print)
[[ -z "$left" ]] || fail "files left after dpkg --purge: $left"
exit "$failed"
