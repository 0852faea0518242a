#!/usr/bin/env bash
# scripts/test-summary on saved outputs of the suites: ctest passing and
# failing, node --test's TAP reports and its reports for people, the fuzzers passing, failing
# and left out, and suites that never ran. Each case gives the logs, the
# line expected and the exit status.
#
#   test_summary_check.sh SOURCE_DIR
set -euo pipefail
summary=$1/scripts/test-summary
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0

cat >"$logs/ctest-pass" <<'LOG'
    Start 1: Demo.TheBallIsRoundOnTheMonitor
1/2 Test #1: Demo.TheBallIsRoundOnTheMonitor ...   Passed    0.05 sec
2/2 Test #2: Library.ExportsExactlyTheCApi ......   Passed    0.10 sec

100% tests passed, 0 tests failed out of 2

Total Test time (real) =   0.15 sec
LOG
cat >"$logs/ctest-fail" <<'LOG'
1/120 Test #7: Flic2png.Frames .................***Failed    0.20 sec
98% tests passed, 3 tests failed out of 120

The following tests FAILED:
LOG
cat >"$logs/ctest-one-failed" <<'LOG'
0% tests passed, 1 test failed out of 1
LOG
cat >"$logs/node-tap" <<'LOG'
-- Node tests: the decoder, the survey, hostile input, the npm package
TAP version 13
# Subtest: opens a flic
ok 1 - opens a flic
1..41
# tests 41
# suites 0
# pass 40
# fail 1
# cancelled 0
LOG
cat >"$logs/node-people" <<'LOG'
-- browser tests: <flic-player> and the viewer page in headless Chromium
✔ plays a flic (120.5ms)
ℹ tests 9
ℹ pass 9
ℹ fail 0
LOG
cat >"$logs/fuzz-pass" <<'LOG'
fuzz: fuzz_flic_file for 60s
fuzz: fuzz_flic_file_alloc_fail for 60s
fuzz: fuzz_flic_file: #123456 DONE cov: 900
LOG
cat >"$logs/fuzz-fail" <<'LOG'
fuzz: fuzz_flic_file for 60s
fuzz: fuzz_flic_file_alloc_fail for 60s
fuzz: fuzz_flic_file FAILED; the end of build/fuzz-out/fuzz_flic_file/log:
LOG
echo "fuzz: left out" >"$logs/fuzz-left-out"
: >"$logs/empty"

# name | arguments (LOG names are under the logs folder) | line | status
cases=(
  "all pass|native=ctest-pass sanitizer=ctest-pass node=node-people browser=node-people fuzz=fuzz-pass|native 2 passed, 0 failed; sanitizer 2 passed, 0 failed; web Node 9 passed, 0 failed; web browser 9 passed, 0 failed; fuzzers 2 passed, 0 failed|0"
  "ctest failures|native=ctest-fail|native 117 passed, 3 failed|1"
  "one test failed|sanitizer=ctest-one-failed|sanitizer 0 passed, 1 failed|1"
  "node TAP|node=node-tap|web Node 40 passed, 1 failed|1"
  "fuzzer failed|fuzz=fuzz-fail|fuzzers 1 passed, 1 failed|1"
  "fuzzing left out|fuzz=fuzz-left-out|fuzzers left out|0"
  "no log|native=missing|native did not run|1"
  "no count|browser=empty|web browser did not run|1"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name arguments line status <<<"$case"
  args=()
  for argument in $arguments; do
    args+=("${argument%%=*}=$logs/${argument#*=}")
  done
  got_status=0
  got=$("$summary" "${args[@]}") || got_status=$?
  if [[ "$got" != "$line" || "$got_status" != "$status" ]]; then
    echo "FAILED: $name: '$got' (status $got_status), not '$line' (status $status)"
    failed=1
  fi
done
exit "$failed"
