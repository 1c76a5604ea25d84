#!/usr/bin/env bash
# corpus.sh BUILD_DIR
#
# Runs the real-world corpus tests of a build: collects the corpus once (Debian packages and the XML
# conformance suite, through the shared corpus tools; needs root the first time), classifies it, and
# runs the corpus test program of BUILD_DIR with XMLPARSER_CORPUS_DIR set. Prints the closing counts:
# documents compared, equal, listed differences by reason.
#
#   XMLPARSER_CORPUS_CACHE   where the corpus is kept between runs (default /tmp/xmlparser-corpus)
#   XMLPARSER_CORPUS_TOOLS   the folder holding collect.sh and classify.py (found beside the repo)
set -euo pipefail

BUILD=$(cd "${1:?usage: corpus.sh BUILD_DIR}" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${XMLPARSER_CORPUS_CACHE:-/tmp/xmlparser-corpus}

TOOLS=${XMLPARSER_CORPUS_TOOLS:-}
if [ -z "$TOOLS" ]; then
  for Candidate in "$HERE/../../shared/corpus" /work/shared/corpus; do
    if [ -f "$Candidate/collect.sh" ]; then TOOLS=$(cd "$Candidate" && pwd); break; fi
  done
fi
if [ -z "$TOOLS" ] || [ ! -f "$TOOLS/collect.sh" ]; then
  echo "corpus.sh: cannot find the corpus tools (collect.sh, classify.py)" >&2
  exit 1
fi

# Collect once (a finished collection is marked), classify when the list is older than the corpus. A
# lock keeps two runs (the normal and the sanitizer build) from collecting into the same folder at once.
mkdir -p "$(dirname "$CACHE")"
exec 9>"$CACHE.lock"
flock 9
if [ ! -f "$CACHE/.corpus-complete" ]; then
  echo "corpus.sh: collecting the corpus into $CACHE" >&2
  bash "$TOOLS/collect.sh" "$CACHE"
  : > "$CACHE/.corpus-complete"
fi
if [ ! -s "$CACHE/CLASSES.tsv" ] || [ "$CACHE/INDEX.tsv" -nt "$CACHE/CLASSES.tsv" ]; then
  python3 "$TOOLS/classify.py" "$CACHE" --tsv "$CACHE/CLASSES.tsv" >/dev/null
fi
flock -u 9

CORPUS_TESTS="$HERE/../Runtime/XmlParser/Tests/Corpus"
TESTS="$BUILD/Runtime/XmlParser/Tests/Corpus/XmlParserCorpusTests"
DUMP="$BUILD/Runtime/XmlParser/Tests/Corpus/XmlParserCorpusTreeDump"
LOG=$(mktemp)
trap 'rm -f "$LOG" "$LOG.dump" "$LOG.model"' EXIT
if ! ninja -C "$BUILD" XmlParserCorpusTests XmlParserCorpusTreeDump >"$LOG" 2>&1; then
  cat "$LOG" >&2
  echo "corpus.sh: building the corpus tests in $BUILD failed" >&2
  exit 1
fi
set +e
XMLPARSER_CORPUS_DIR="$CACHE" "$TESTS" --gtest_color=no >"$LOG" 2>&1
STATUS=$?
set -e

if [ $STATUS -ne 0 ]; then
  cat "$LOG"
else
  grep -E '^\[corpus\]|^\[  (PASSED|SKIPPED) ' "$LOG" || true
fi
# Every file, inside the subset or not (where no reference parser can judge), against an independent
# statement of each reader's rules: the loaded tree, and the streaming events with result, message and
# final line.
MODEL_STATUS=0
compare_with_model() {  # TITLE MODEL [DUMP OPTION]
  local title=$1 model=$2 total agree
  if ! (cd "$CACHE" && awk -F '\t' 'NR > 1 { print $1 }' CLASSES.tsv | xargs -d '\n' "$DUMP" ${3:-} > "$LOG.dump"); then
    echo "corpus.sh: $title: the reader failed on a corpus file (crash or sanitizer report above)" >&2
    MODEL_STATUS=1
    return
  fi
  (cd "$CACHE" && awk -F '\t' 'NR > 1 { print $1 }' CLASSES.tsv | xargs -d '\n' python3 "$CORPUS_TESTS/$model" > "$LOG.model")
  total=$(wc -l < "$LOG.model")
  agree=$(paste -d '\n' "$LOG.dump" "$LOG.model" | awk 'NR % 2 { a = $0; next } a == $0 { n++ } END { print n + 0 }')
  echo "[corpus] $title: $total files, $agree read exactly as the rules define"
  if [ "$agree" != "$total" ] || [ "$(wc -l < "$LOG.dump")" != "$total" ]; then
    echo "corpus.sh: $title departs from its rules on these files (reader's line, then the rules' line):" >&2
    paste -d '\n' "$LOG.dump" "$LOG.model" | awk 'NR % 2 { a = $0; next } a != $0 { print a; print $0 }' | cut -c1-400 | head -20 >&2
    MODEL_STATUS=1
  fi
}
compare_with_model "document model against its rules" loader_model.py
compare_with_model "streaming parser against its rules" scanner_model.py --events
[ $STATUS -ne 0 ] || STATUS=$MODEL_STATUS

files=$(($(wc -l < "$CACHE/CLASSES.tsv") - 1))
subset=$(awk -F '\t' 'NR > 1 && $2 == "subset"' "$CACHE/CLASSES.tsv" | wc -l)
echo "corpus.sh: $files files in $CACHE, $subset in the subset; corpus tests exit status $STATUS"
exit $STATUS
