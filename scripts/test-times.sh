#!/usr/bin/env bash
# Prints the test times that ctest keeps in a build folder (the mean of its
# runs there, Testing/Temporary/CTestCostData.txt) as a table for tests/times/,
# with which scripts/test.sh seeds a build folder that has none:
#
#   scripts/test-times.sh build > tests/times/native.txt
#   scripts/test-times.sh build-asan > tests/times/address-sanitizer.txt
#   scripts/test-times.sh build-tsan > tests/times/thread-sanitizer.txt
#
# A line a test: its name, then its seconds. Left out: the tests with no time
# (never run, or their raised cost forgotten: scripts/test.sh), and those
# whose names hold spaces (ctest reads a name there up to its first space).
set -euo pipefail
costs=${1:?build folder}/Testing/Temporary/CTestCostData.txt
cat << 'HEADER'
# Each test's seconds in an earlier run (scripts/test-times.sh). A build
# folder with no times of its own takes these (scripts/test.sh), so that a
# parallel run starts the longest tests first, as ctest does from its second
# run in a folder on, instead of in the order the tests were added.
HEADER
awk '$0 == "---" { exit } NF == 3 && $3 + 0 > 0 { printf "%s %.1f\n", $1, ($3 < 0.1 ? 0.1 : $3) }' "$costs" |
  LC_ALL=C sort
