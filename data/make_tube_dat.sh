#!/bin/sh
# Builds data/tube.dat from data/equivalences.txt.
# Each record: the tube number padded with blanks to 10 characters, the
# substitute directly after it, then CR LF; the same pair is written once.
set -eu
here=$(dirname "$0")
awk '
function add(key, sub_) {
  if (key == sub_) return
  if (length(key) > 10 || length(sub_) > 10) { print "too long: " key " " sub_ > "/dev/stderr"; bad = 1; exit 1 }
  if ((key, sub_) in seen) return
  seen[key, sub_] = 1
  printf "%-10s%s\r\n", key, sub_
}
{ sub(/#.*/, "") }
NF == 0 { next }
{
  line = toupper($0)
  if (line ~ />/) {
    split(line, side, ">")
    n = split(side[1], from, " ")
    m = split(side[2], to, " ")
    if (n != 1 || m < 1) { print "bad line " NR ": " $0 > "/dev/stderr"; bad = 1; exit 1 }
    for (j = 1; j <= m; j++) add(from[1], to[j])
  } else {
    gsub(/=/, " ", line)
    n = split(line, group, " ")
    if (n < 2) { print "bad line " NR ": " $0 > "/dev/stderr"; bad = 1; exit 1 }
    for (i = 1; i <= n; i++) for (j = 1; j <= n; j++) add(group[i], group[j])
  }
}
END { if (bad) exit 1 }
' "$here/equivalences.txt" > "$here/tube.dat.new"
mv "$here/tube.dat.new" "$here/tube.dat"
