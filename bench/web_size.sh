#!/usr/bin/env bash
# The size of the npm package as a page downloads it: gzip -9 of the
# JavaScript and the WebAssembly (dist/kineshow.js holds the .wasm inside),
# and of each file npm pack puts in the package, against the 150 KB target.
# Builds nothing: run scripts/web build first.
set -euo pipefail
cd "$(dirname "$0")/../web"
target=$((150 * 1024))

if [[ ! -f dist/kineshow.js ]]; then
  echo "no web/dist/kineshow.js: run scripts/web build first" >&2
  exit 1
fi

gzipped() { gzip -9c "$1" | wc -c; }

files=$(npm pack --dry-run --json --loglevel=error 2>/dev/null |
  node -e 'for (const f of JSON.parse(require("fs").readFileSync(0, "utf8"))[0].files) console.log(f.path)')

printf '%-22s %10s %10s\n' file bytes gzip-9
for file in $files; do
  printf '%-22s %10d %10d\n' "$file" "$(wc -c <"$file")" "$(gzipped "$file")"
done

# What a page loads: the script with the module inside, and the ES module entry.
code=$(($(gzipped dist/kineshow.js) + $(gzipped dist/index.mjs)))
printf '\nJavaScript + wasm, gzip -9: %d bytes (%.1f KB) of the %d KB target: %s\n' \
  "$code" "$(awk "BEGIN { print $code / 1024 }")" $((target / 1024)) "$([[ $code -le $target ]] && echo met || echo MISSED)"
