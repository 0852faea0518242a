#!/bin/sh
# memory_peaks.sh BUILD FILE...: the most resident memory (VmHWM, in KiB,
# through /usr/bin/time) of each program of the build on each file:
# flicinfo, flicinfo --frames, flic2png, flic2gif, flicmake (a flic made
# again) and the player on the terminal for three seconds. Outputs go to a
# scratch folder ($OUT, or a temporary one) that is emptied after each.
set -u
build=$1
shift
out=${OUT:-$(mktemp -d)}
peak() { # label command...
    label=$1
    shift
    /usr/bin/time -o "$out.time" -f '%M' "$@" >/dev/null 2>&1
    kib=$(tail -1 "$out.time")
    printf '%-44s %-18s %8s KiB\n' "$(basename "$f")" "$label" "$kib"
    rm -rf "$out"/* "$out.time"
}
for f in "$@"; do
    peak flicinfo "$build/flicinfo" "$f"
    peak "flicinfo --frames" "$build/flicinfo" --frames "$f"
    peak flic2png "$build/flic2png" "$f" "$out/png"
    peak flic2gif "$build/flic2gif" "$f" "$out/out.gif"
    peak flicmake "$build/flicmake" -o "$out/out.flc" "$f"
    peak kineshow timeout -s INT 3 "$build/kineshow" --display=terminal "$f"
done
