#!/usr/bin/env bash
# check-vs-xmllint.sh XMLPARSE CORPUS [ROUNDS]
#
# Reads every *.xml file of CORPUS (a folder, e.g. made by the shared corpus/collect.sh) with
# `xmlparse check -r` (one job, then one job a processor) and with `xmllint --noout --nonet` (one
# process for all files, one at a time), ROUNDS times each in turn (default 5), and prints the best
# and the median time of each with its throughput and its ratio to xmllint. Both read the same
# files; xmlparse reads each with two readers. Figures from one run compare; figures from different
# runs may not. CORPUS "-" reads a list of files (one a line) from stdin instead, e.g. the output of
# find: they are checked through a temporary folder of links named *.xml.
set -euo pipefail
tool=${1:?usage: check-vs-xmllint.sh XMLPARSE CORPUS [ROUNDS]}
corpus=${2:?usage: check-vs-xmllint.sh XMLPARSE CORPUS [ROUNDS]}
rounds=${3:-5}
command -v xmllint >/dev/null || { echo "check-vs-xmllint.sh: xmllint missing (apt-get install libxml2-utils)" >&2; exit 1; }

list=$(mktemp)
links=""
trap 'rm -f "$list"; [ -z "$links" ] || rm -rf "$links"' EXIT
if [ "$corpus" = - ]; then
  links=$(mktemp -d)
  n=0
  while IFS= read -r file; do
    [ -f "$file" ] || continue
    n=$((n + 1))
    ln -s "$(realpath "$file")" "$links/$n.xml"
  done
  corpus=$links
fi
find "$corpus" \( -type f -o -type l \) -name '*.xml' -print0 | LC_ALL=C sort -z >"$list"
files=$(tr -cd '\0' <"$list" | wc -c)
bytes=$(xargs -0 cat <"$list" | wc -c)
jobs=$(nproc)

# The best and the median wall time in seconds of a command over the rounds: "BEST MEDIAN".
best() {
  local round start end times=""
  for ((round = 0; round < rounds; round++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')"$'\n'
  done
  printf '%s' "$times" | sort -g | awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%s %.6f\n", t[1], m }'
}

xmllint_all() { xargs -0 xmllint --noout --nonet <"$list"; }
xmllint_time=$(best xmllint_all)
one_time=$(best "$tool" check -r --include '*.xml' -j 1 "$corpus")
many_time=$(best "$tool" check -r --include '*.xml' -j "$jobs" "$corpus")

printf '%s files, %.1f MB, %s rounds\n' "$files" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$rounds"
printf '%-28s %9s %9s %9s %9s %9s\n' "reader" "best s" "median s" "MB/s" "ratio" "(median)"
row() {
  awk -v name="$1" -v t="$2" -v b="$bytes" -v x="$xmllint_time" 'BEGIN {
    split(t, T, " "); split(x, X, " ")
    printf "%-28s %9.3f %9.3f %9.1f %9.2f %9.2f\n", name, T[1], T[2], b / 1e6 / T[2], X[1] / T[1], X[2] / T[2] }'
}
row "xmllint --noout" "$xmllint_time"
row "xmlparse check -j 1" "$one_time"
row "xmlparse check -j $jobs" "$many_time"
