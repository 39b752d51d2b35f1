#!/usr/bin/env bash
# Runs one test of the judging probe through cmake/wine-run as CTest runs a test, and passes when
# the run was judged as expected: "passed" (status 0) or "failed" (any other), the test having
# started at all.
#   judged.sh passed|failed WINE_RUN PROBE TEST
set -uo pipefail
expected=$1 wine_run=$2 probe=$3 test=$4
status=0
output=$("$wine_run" "$probe" "--gtest_filter=$test" 2>&1) || status=$?
echo "$output"
if ! grep -qF "[ RUN      ] $test" <<<"$output"; then
  echo "judged.sh: $test never started" >&2
  exit 1
fi
judged=failed
((status == 0)) && judged=passed
if [ "$judged" != "$expected" ]; then
  echo "judged.sh: $test was to be judged $expected; wine-run ended with $status" >&2
  exit 1
fi
