#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for FUZZ_SECONDS (default 60) from its seeds, in parallel. Fails on any finding; findings are
# left in build-fuzz/findings/<Target>/ to be added to fuzz/regressions/<Target>/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DXMLPARSER_FUZZ=ON -DXMLPARSER_BUILD_TESTS=OFF -DXMLPARSER_BUILD_BENCH=OFF -DXMLPARSER_BUILD_TOOL=OFF >/dev/null
cmake --build "$build"

targets=()
for src in fuzz/*Fuzz.cpp; do
  [ -e "$src" ] || continue
  targets+=("$(basename "$src" .cpp)")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi

pids=()
for t in "${targets[@]}"; do
  work="$build/work/$t"
  findings="$build/findings/$t"
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  args=(-max_total_time="$seconds" -timeout=30 -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
  dirs=("$work")
  [ -d "fuzz/seeds/$t" ] && dirs+=("fuzz/seeds/$t")
  [ -d "fuzz/regressions/$t" ] && dirs+=("fuzz/regressions/$t")
  echo "fuzz: running $t for ${seconds}s"
  "$build/fuzz/$t" "${args[@]}" "${dirs[@]}" >"$build/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}" && [ -z "$(ls -A "$build/findings/$t")" ]; then
    echo "fuzz: $t: no finding ($(grep -E 'stat::number_of_executed_units' "$build/$t.log" | awk '{print $2}') executions, $(grep -oE 'cov: [0-9]+' "$build/$t.log" | tail -1))"
  else
    echo "fuzz: $t: FINDING (see $build/$t.log and $build/findings/$t)" >&2
    tail -n 40 "$build/$t.log" >&2
    failed=1
  fi
done
exit $failed
