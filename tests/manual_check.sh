#!/usr/bin/env bash
# Checks the manual pages of man/ against each other and against the
# programs: one footer (the .TH line's date, source and manual) on every
# page; in each program's page an EXAMPLES section and a SEE ALSO that names
# every other program and libkineshow(3); every page of ours that a SEE ALSO
# names exists; and every option that an example gives one of our programs
# is one that its --help lists. mandoc's and groff's lint are run by
# install_check.sh.
#
#   manual_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
man=$2/man
programs=(kineshow flic2png flic2gif flicmake flicinfo)
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

footers=$(for page in "$man"/*.[13]; do
  grep -m1 '^\.TH ' "$page" | cut -d' ' -f4-
done | sort -u)
[[ $(wc -l <<<"$footers") -eq 1 ]] || fail "the pages' footers differ:"$'\n'"$footers"

# The lines of section NAME of a page, without the heading.
section_of() {
  awk -v name="$2" '/^\.SH / {inside = ($0 == ".SH " name || $0 == ".SH \"" name "\""); next}
    inside' "$1"
}

for page in "$man"/*.[13]; do
  while read -r ref; do
    [[ -f "$man/$ref" ]] || fail "$(basename "$page") names $ref, which man/ lacks"
  done < <(section_of "$page" "SEE ALSO" | sed -n 's/^\.BR \([a-z0-9_\\-]*\) (\([13]\)).*/\1.\2/p' |
    sed 's/\\-/-/g' | grep -E '^(kineshow|flic|libkineshow)')
done

for program in "${programs[@]}"; do
  page=$man/$program.1
  see_also=$(section_of "$page" "SEE ALSO")
  for other in "${programs[@]}" libkineshow; do
    [[ $other == "$program" ]] && continue
    grep -q "^\.BR $other ([13])" <<<"$see_also" || fail "$program.1: SEE ALSO does not name $other"
  done
  examples=$(section_of "$page" EXAMPLES)
  [[ -n "$examples" ]] || { fail "$program.1 has no EXAMPLES"; continue; }
  # The example lines, as typed: \- is a dash; each command of a line (cut
  # at |, && and ;) that starts with one of ours has its options checked.
  sed -n '/^\.EX$/,/^\.EE$/p' <<<"$examples" | grep -v '^\.E[XE]$' | sed 's/\\-/-/g' |
    sed 's/ *\(|\|&&\|;\|||\) */\n/g' | sed 's/^\(for\|do\|then\) //' |
    while read -r name words; do
      [[ " ${programs[*]} " == *" $name "* ]] || continue
      [[ -x "$build/$name" ]] || { echo "$name is not built: its options were not checked" >&2; continue; }
      help=$("$build/$name" --help 2>&1) || true
      for word in $words; do
        [[ $word == -- ]] && break
        [[ $word == -?* ]] || continue
        option=${word%%=*}
        [[ $option == -[a-zA-Z][0-9]* ]] && option=${option:0:2}
        grep -q -- "$option\b" <<<"$help" || echo "FAILED: $program.1: $name has no option $option"
      done
    done | grep . && failed=1
done
exit "$failed"
