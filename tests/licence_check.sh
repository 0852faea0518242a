#!/usr/bin/env bash
# licence_check.sh FLICMAKE FILE...: flicmake links libimagequant (GPL-3+),
# and no other FILE does, a program or libkineshow (shared: its NEEDED
# entries; static: the symbols its objects use).
set -euo pipefail
links() { readelf -d "$1" | grep -q 'NEEDED.*\[libimagequant'; }
flicmake=$1
shift
if ! links "$flicmake"; then
  echo "$flicmake does not link libimagequant: this check would see nothing" >&2
  exit 1
fi
status=0
for file in "$@"; do
  if [[ $file == *.a ]]; then
    if nm -A "$file" 2>/dev/null | grep -q ' U liq_'; then
      echo "$file: uses libimagequant" >&2
      status=1
    fi
  elif links "$file"; then
    echo "$file: links libimagequant" >&2
    status=1
  fi
done
exit $status
