#!/usr/bin/env bash
# Runs a program's bash completion on command lines and checks what it
# offers, in a folder holding a.fli, b.FLC, c.flc, notes.txt and sub/.
#
#   completion_check.sh COMPLETION_FILE < CASES
#
# Each line of CASES is: the words typed so far (the last one being
# completed, "" for an empty word), a "|", and the offers expected, sorted.
set -uo pipefail
completion=$1
source /usr/share/bash-completion/bash_completion || {
  echo "FAILED: bash-completion is not installed"
  exit 1
}
source "$completion"
program=$(basename "$completion")
function=$(complete -p "$program" | sed -n 's/.*-F \([^ ]*\).*/\1/p')

cd "$(mktemp -d)"
trap 'rm -rf "$PWD"' EXIT
touch a.fli b.FLC c.flc notes.txt
mkdir sub

failed=0
while IFS='|' read -r typed expected; do
  [[ -z "$typed" || "$typed" == \#* ]] && continue
  eval "COMP_WORDS=($typed)"
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  read -ra words <<<"$expected"
  expected="${words[*]}"
  if [[ "$offered" != "$expected" ]]; then
    echo "FAILED: '$typed' offers '$offered', not '$expected'"
    failed=1
  fi
done
exit "$failed"
