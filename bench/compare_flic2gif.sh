#!/usr/bin/env bash
# compare_flic2gif.sh BASE_FLIC2GIF NEW_FLIC2GIF RUNS FILE...: runs the two
# builds' flic2gif on each file in turn, base then new, RUNS times each,
# and prints the minimum and median wall and processor (user + sys)
# seconds of each, and their ratios, new over base. Run it under taskset
# to pin the cores (the new build takes its default -j from them); extra
# options for the new build come from NEW_OPTIONS.
set -eu
base=$1 new=$2 runs=$3
shift 3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
stats() { # min and median of the numbers on standard input
    sort -g | awk '{v[NR] = $1} END {printf "%.3f %.3f\n", v[1], v[int((NR + 1) / 2)]}'
}
printf '%-32s %-4s %15s %15s\n' file build 'wall min/med' 'cpu min/med'
for file in "$@"; do
    : >"$out/base" && : >"$out/new"
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e %U %S' -o "$out/t" "$base" "$file" "$out/base.gif"
        cat "$out/t" >>"$out/base"
        # shellcheck disable=SC2086
        /usr/bin/time -f '%e %U %S' -o "$out/t" "$new" ${NEW_OPTIONS-} "$file" "$out/new.gif"
        cat "$out/t" >>"$out/new"
    done
    for build in base new; do
        read -r wmin wmed < <(awk '{print $1}' "$out/$build" | stats)
        read -r cmin cmed < <(awk '{print $2 + $3}' "$out/$build" | stats)
        eval "${build}_w='$wmin $wmed' ${build}_c='$cmin $cmed'"
        printf '%-32s %-4s %7s %7s %7s %7s\n' "$(basename "$file")" "$build" $wmin $wmed $cmin $cmed
    done
    read -r bw1 bw2 <<<"$base_w"; read -r nw1 nw2 <<<"$new_w"
    read -r bc1 bc2 <<<"$base_c"; read -r nc1 nc2 <<<"$new_c"
    awk -v a="$nw1" -v b="$bw1" -v c="$nw2" -v d="$bw2" -v e="$nc1" -v f="$bc1" -v g="$nc2" -v h="$bc2" \
        'BEGIN {printf "%-32s %-4s %7.3f %7.3f %7.3f %7.3f\n", "", "new/base", a/b, c/d, e/f, g/h}'
    printf '%-32s bytes base %d new %d\n' "" "$(stat -c %s "$out/base.gif")" "$(stat -c %s "$out/new.gif")"
done
