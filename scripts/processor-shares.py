#!/usr/bin/env python3
"""Writes tests/processor-shares.txt from a test run's processor times.

  KORVEL_TEST_CPU_LOG=/tmp/cpu.log scripts/test-desktops.sh N bash -c \\
      'ctest --resource-spec-file "$KORVEL_RESOURCE_SPEC" --test-dir build -j N'
  ctest --test-dir build --show-only=json-v1 > /tmp/tests.json
  scripts/processor-shares.py /tmp/cpu.log /tmp/tests.json > tests/processor-shares.txt

A gtest program's tests share one entry (their properties are given to the
program as a whole), every other test has its own. The share is the
processor time of the tests (theirs, their children's and their desktop's)
over their wall time, in hundredths, rounded up to the next ten, at least 20
and at most 200 (two processors, the smallest machine a run is packed for).
Measure on a machine with enough processors for one a test: on a crowded one
the tests' wall times stretch and their shares come out too small.
"""
import json
import math
import sys
from collections import defaultdict

HEADER = """\
# How much of a processor each test program's tests keep busy on average, in
# hundredths of one processor: the program with what it starts and its
# desktop's processes, over the test's run. Each native test asks the test
# run for that many slots of the resource "cpu" (cmake/KorvelTesting.cmake);
# a name not listed counts as 100. Written by scripts/processor-shares.py
# from a run with KORVEL_TEST_CPU_LOG set (scripts/in-desktop.sh)."""


def main(log_path, tests_path):
    tests = json.load(open(tests_path))["tests"]
    keys = {}
    for test in tests:
        command = test.get("command") or []
        if len(command) < 2:
            continue
        what = " ".join(command[1:])
        gtest = any(arg.startswith("--gtest_filter=") for arg in command)
        keys[what] = command[1].rsplit("/", 1)[-1] if gtest else test["name"]
    wall = defaultdict(float)
    busy = defaultdict(float)
    unknown = 0
    for line in open(log_path, errors="replace"):
        fields = line.rstrip("\n").split(" ", 4)
        if len(fields) < 5:
            continue
        key = keys.get(fields[4])
        if key is None:
            unknown += 1
            continue
        wall[key] += float(fields[0])
        busy[key] += float(fields[1]) + float(fields[2]) + float(fields[3])
    print(HEADER)
    for key in sorted(wall):
        ratio = busy[key] / wall[key] if wall[key] > 0 else 1.0
        share = min(200, max(20, int(math.ceil(ratio * 10 - 1e-9)) * 10))
        print(f"{key} {share}")
    if unknown:
        print(f"processor-shares: {unknown} lines of the log name no test of this build", file=sys.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: processor-shares.py <cpu log> <ctest --show-only=json-v1 output>")
    main(sys.argv[1], sys.argv[2])
