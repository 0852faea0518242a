#!/usr/bin/env bash
# Installs a build into an empty DESTDIR and checks what it holds: exactly
# the files of tests/installed_files.txt, every program answering
# --version, the manual pages of man/ free of warnings, the desktop entry
# valid; then that cpack -G DEB packs exactly those files and finds the
# libraries they need.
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
(cd "$scratch/root/usr" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$scratch/installed"
diff -u "$scratch/expected" "$scratch/installed" || fail "installed files (- expected, + installed)"

for program in "$scratch"/root/usr/bin/*; do
  name=$(basename "$program")
  version=$("$program" --version) || fail "$name --version exits with $?"
  [[ "$version" == "$name 1.0.0" ]] || fail "$name --version says '$version'"
done

for page in "$source"/man/*.1; do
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
deb=$(find "$scratch/package" -maxdepth 1 -name '*.deb' | head -n 1)
if [[ -n "$deb" ]]; then
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort >"$scratch/packed"
  diff -u "$scratch/installed" "$scratch/packed" || fail "packed files (- installed, + packed)"
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ "$depends" == *libc6* && "$depends" == *libpng16-16* ]] ||
    fail "the package's Depends were not computed: '$depends'"
else
  fail "cpack made no .deb"
fi
exit "$failed"
