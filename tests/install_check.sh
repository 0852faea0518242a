#!/usr/bin/env bash
# Installs a build into an empty DESTDIR and checks what it holds: exactly
# the files of tests/installed_files.txt, every program answering
# --version, the manual pages of man/ free of warnings, the desktop entry
# valid; then that cpack -G DEB packs exactly those files into the packages
# kineshow (the programs), libkineshow1 (the shared library), libkineshow-dev
# (what builds against it) and python3-kineshow (the Python module), each
# file in its own, with the dependencies found and the library's shlibs
# and ldconfig trigger; lintian looks at them when it is installed. Last,
# the packages are installed into a scratch dpkg root and purged again.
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
  if command -v lintian >/dev/null; then
    out=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep '^E:') || true
    [[ -z "$out" ]] || fail "lintian on $package: $out"
  fi
done
command -v lintian >/dev/null || echo "lintian is not installed: the packages were not linted"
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
