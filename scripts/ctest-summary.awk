# Reads ctest's console output (with --repeat until-pass) and prints one line
# per test that needed more than one try and one per test that failed every
# try, the parts of a desktop that a test ended (test-desktops.sh reports
# them), then the ten slowest tests.
#   awk -v phase=<name> -f ctest-summary.awk <ctest output>
/^desktop [0-9]+: / { revived[++r] = $0 }
/Test +#[0-9]+: / {
  line = $0
  sub(/.*Test +#[0-9]+: /, "", line)
  name = line
  sub(/ .*/, "", name)
  status = line
  passed = (status ~ /Passed/)
  # A test that skipped itself or is disabled has failed nothing; one that
  # could not be run (no program, not enough of a resource) fails the run.
  if (status ~ /Skipped|Not Run \(Disabled\)/) passed = 1
  secs = ""
  if (match(line, /[0-9.]+ sec/)) secs = substr(line, RSTART, RLENGTH - 4)
  if (!(name in tries)) order[++n] = name
  tries[name]++
  ok[name] = passed
  time[name] = secs + 0
}
END {
  if (n > 0) printf "%s: %d tests\n", phase, n
  for (i = 1; i <= n; i++) {
    t = order[i]
    if (tries[t] > 1 && ok[t]) printf "flaky: %s (%d tries)\n", t, tries[t]
    if (!ok[t]) printf "failed: %s (%d tries)\n", t, tries[t]
  }
  for (i = 1; i <= r; i++) print revived[i]
  # The ten slowest, by the time of their last run.
  for (k = 1; k <= 10 && k <= n; k++) {
    best = ""
    for (i = 1; i <= n; i++) {
      t = order[i]
      if (t in shown) continue
      if (best == "" || time[t] > time[best]) best = t
    }
    shown[best] = 1
    slow[k] = sprintf("  %8.2f s  %s", time[best], best)
  }
  if (n > 0) {
    print "  the ten slowest:"
    for (i = 1; i <= 10 && i <= n; i++) print slow[i]
  }
}
