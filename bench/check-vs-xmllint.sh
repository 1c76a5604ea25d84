#!/usr/bin/env bash
# check-vs-xmllint.sh XMLPARSE CORPUS [ROUNDS]
#
# Reads every *.xml file of CORPUS (a folder, e.g. made by the shared corpus/collect.sh) with
# `xmlparse check -r` (one job, then one job a processor) and with `xmllint --noout --nonet` (one
# process for all files, one at a time), ROUNDS times each in turn (default 5), and prints the best
# time of each with its throughput and its ratio to xmllint. Both read the same files; xmlparse
# reads each with two readers. Figures from one run compare; figures from different runs may not.
set -euo pipefail
tool=${1:?usage: check-vs-xmllint.sh XMLPARSE CORPUS [ROUNDS]}
corpus=${2:?usage: check-vs-xmllint.sh XMLPARSE CORPUS [ROUNDS]}
rounds=${3:-5}
command -v xmllint >/dev/null || { echo "check-vs-xmllint.sh: xmllint missing (apt-get install libxml2-utils)" >&2; exit 1; }

list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "$corpus" -type f -name '*.xml' -print0 | LC_ALL=C sort -z >"$list"
files=$(tr -cd '\0' <"$list" | wc -c)
bytes=$(xargs -0 cat <"$list" | wc -c)
jobs=$(nproc)

# Best wall time in seconds of a command over the rounds.
best() {
  local best_time="" round start end elapsed
  for ((round = 0; round < rounds; round++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best_time" ] || awk -v e="$elapsed" -v b="$best_time" 'BEGIN { exit !(e < b) }'; then best_time=$elapsed; fi
  done
  echo "$best_time"
}

xmllint_all() { xargs -0 xmllint --noout --nonet <"$list"; }
xmllint_time=$(best xmllint_all)
one_time=$(best "$tool" check -r --include '*.xml' -j 1 "$corpus")
many_time=$(best "$tool" check -r --include '*.xml' -j "$jobs" "$corpus")

printf '%s files, %.1f MB, best of %s rounds\n' "$files" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$rounds"
printf '%-36s %9s %9s %9s\n' "reader" "seconds" "MB/s" "vs xmllint"
row() { awk -v name="$1" -v t="$2" -v b="$bytes" -v x="$xmllint_time" 'BEGIN { printf "%-36s %9.3f %9.1f %9.2f\n", name, t, b / 1e6 / t, x / t }'; }
row "xmllint --noout" "$xmllint_time"
row "xmlparse check -j 1" "$one_time"
row "xmlparse check -j $jobs" "$many_time"
