#!/bin/sh
# qmlcachegen-stable.sh <qmlcachegen> <its arguments...>
# Runs qmlcachegen, then puts the register declarations at the top of each
# compiled function of the file it wrote (-o) in a fixed order. qmlcachegen
# writes them in the order its objects lie in memory, so the same document
# gave a different file in every build and the compiler cache never had it.
# Only a run of declarations without a value is sorted ("<type> r<n>_<m>;"),
# which leaves the code as it was.
program=$1
shift
out=
previous=
for arg in "$@"; do
  [ "$previous" = "-o" ] && out=$arg
  previous=$arg
done
"$program" "$@" || exit $?
[ -n "$out" ] && [ -f "$out" ] || exit 0
awk '
function flush(   i, j, line) {
  for (i = 2; i <= count; i++) {
    line = run[i]
    for (j = i - 1; j >= 1 && run[j] > line; j--) run[j + 1] = run[j]
    run[j + 1] = line
  }
  for (i = 1; i <= count; i++) print run[i]
  count = 0
}
/^[A-Za-z_][A-Za-z0-9_:<>*&, ]*[ *&]r[0-9]+_[0-9]+;$/ { run[++count] = $0; next }
{ if (count) flush(); print }
END { if (count) flush() }
' "$out" > "$out.sorted" && mv "$out.sorted" "$out"
