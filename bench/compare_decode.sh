#!/bin/sh
# compare_decode.sh OLD_BUILD NEW_BUILD [RUNS] FILE...: runs the two builds'
# bench_decode on each file in turns (old, new, old, new, ...), RUNS times
# each (5 when not given), and prints per file the "file" figure (the whole
# path, microseconds a frame) of each build, its minimum and median, and
# the ratio new / old of each. Pin it to one core, e.g.
#   taskset -c 8 bench/compare_decode.sh /work/base/build build 7 FILES...
set -eu
old=$1 new=$2
shift 2
runs=5
case ${1:-} in [0-9]*) runs=$1; shift ;; esac
printf '%-32s %9s %9s %9s %9s %6s %6s\n' file old_min old_med new_min new_med min med
for f in "$@"; do
    o='' n=''
    i=0
    while [ $i -lt "$runs" ]; do
        o="$o $("$old/bench_decode" --seconds 0.3 "$f" | awk 'NR == 2 { print $5 }')"
        n="$n $("$new/bench_decode" --seconds 0.3 "$f" | awk 'NR == 2 { print $5 }')"
        i=$((i + 1))
    done
    echo "$(basename "$f") $o | $n" | awk '
        function sort(a, k,   i, j, t) { for (i = 2; i <= k; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t } }
        {
            k = 0; m = 0
            for (i = 2; i <= NF; i++) { if ($i == "|") { m = 1; continue } if (m) b[++kb] = $i; else a[++k] = $i }
            sort(a, k); sort(b, kb)
            omin = a[1]; omed = a[int((k + 1) / 2)]; nmin = b[1]; nmed = b[int((kb + 1) / 2)]
            printf "%-32s %9.2f %9.2f %9.2f %9.2f %6.2f %6.2f\n", $1, omin, omed, nmin, nmed, nmin / omin, nmed / omed
        }'
done
