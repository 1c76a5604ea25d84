#!/usr/bin/env bash
# Builds and runs every test: the suites (CTest + GoogleTest), the same suites again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded suites under ThreadSanitizer, the install check, the fuzz targets and the
# real-world corpus runs.
#   bash scripts/test.sh           everything
#   bash scripts/test.sh --quick   the plain build and its suites only
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs="$(nproc)"

bash scripts/deps.sh

passed=0
failed=0
stage_failed=()

# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local dir="$1"
  local log="$dir/ctest.log"
  local rc=0
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 2>&1 | tee "$log" || rc=$?
  local line
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)"
  if [ -n "$line" ]; then
    local total fails
    fails="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
    total="$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
    passed=$((passed + total - fails))
    failed=$((failed + fails))
  fi
  [ "$rc" -eq 0 ] || stage_failed+=("ctest in $dir")
}

# Runs one further stage and records whether it passed.
run_stage() {
  local name="$1"
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    stage_failed+=("$name")
  fi
}

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
run_ctest build

if [ "$quick" -eq 0 ]; then
  # The documented Release build (benchmarks included) must keep compiling: -O3 brings warnings
  # that the plain build does not see.
  run_stage "release build" bash -c 'cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build-release -j "$1"' _ "$jobs"

  echo "== sanitizer build"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DXMLPARSER_SANITIZE=ON -DXMLPARSER_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
    run_ctest build-asan

  if [ -f scripts/install-check.sh ]; then
    run_stage "install check" bash scripts/install-check.sh build
  fi
  run_stage "fuzzing" bash scripts/fuzz.sh
  if [ -f scripts/corpus.sh ]; then
    run_stage "corpus (plain build)" bash scripts/corpus.sh build
    run_stage "corpus (sanitizer build)" bash scripts/corpus.sh build-asan
  fi

  # The threads of the parallel document load and of Core's worker group, under ThreadSanitizer: the
  # suites that start threads, and the corpus (which the corpus stage above collects) through the
  # parallel load.
  echo "== thread sanitizer build"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXMLPARSER_TSAN=ON -DXMLPARSER_BUILD_BENCH=OFF -DXMLPARSER_BUILD_TOOL=OFF >/dev/null
  cmake --build build-tsan -j "$jobs" --target CoreTests XmlDocumentTests XmlParserCorpusTests
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1}"
  run_stage "thread sanitizer: worker group" build-tsan/Runtime/Core/Tests/CoreTests --gtest_brief=1 --gtest_filter='FWorkerGroup*:FFileTextRanges*'
  run_stage "thread sanitizer: parallel load" build-tsan/Runtime/XmlParser/Tests/Document/XmlDocumentTests --gtest_brief=1 \
    --gtest_filter='*Parallel*:FXmlNodeLeaks*:FXmlFileRoundTrip*'
  if [ -d "${XMLPARSER_CORPUS_CACHE:-/tmp/xmlparser-corpus}" ]; then
    run_stage "thread sanitizer: parallel load over the corpus" env XMLPARSER_CORPUS_DIR="${XMLPARSER_CORPUS_CACHE:-/tmp/xmlparser-corpus}" \
      build-tsan/Runtime/XmlParser/Tests/Corpus/XmlParserCorpusTests --gtest_brief=1 --gtest_filter='*Parallel*'
  fi
fi

echo
if [ ${#stage_failed[@]} -gt 0 ]; then
  echo "failed: ${stage_failed[*]}"
fi
echo "summary: $passed passed, $failed failed"
[ ${#stage_failed[@]} -eq 0 ]
