#!/usr/bin/env bash
# Checks that the shared library exports exactly the C API: the defined
# dynamic symbols of libkineshow.so, without their version, against the
# sorted list checked in beside the library's sources.
#
#   library_symbols.sh LIBRARY SYMBOL_LIST
set -euo pipefail
library=$1
list=$2
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' |
  grep -v '^KINESHOW_' | LC_ALL=C sort)
if ! diff -u "$list" <(printf '%s\n' "$exported"); then
  echo "FAILED: the exported symbols (+) differ from $list (-)"
  exit 1
fi
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
if [[ "$soname" != libkineshow.so.1 ]]; then
  echo "FAILED: SONAME is '$soname', not libkineshow.so.1"
  exit 1
fi
