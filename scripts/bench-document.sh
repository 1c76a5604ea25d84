#!/usr/bin/env bash
# The document model's benchmark table: FXmlFile's load speed beside tinyxml2 and pugixml (measured in
# XmlPeerBench, a process without the module's replacement operator new), Clear, and the memory and
# allocator calls of one load. Builds bench/ in Release first.
#   bash scripts/bench-document.sh            the 50 MB mixed, attribute-heavy and text-heavy documents,
#                                             a 4 KB one, and 1, 10 and 100 MB mixed ones
#   bash scripts/bench-document.sh 'A|B'      only the documents named (e.g. Mixed_50MB|TextHeavy_50MB)
#   BENCH_REPETITIONS=3 bash scripts/...      each program repeats each measurement 3 times and the
#                                             table gives the medians (for a noisy shared machine)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${BENCH_BUILD_DIR:-build-bench}"
documents="${1:-Mixed_4KB|Mixed_1MB|Mixed_10MB|Mixed_50MB|Mixed_100MB|AttributeHeavy_50MB|TextHeavy_50MB}"

# -Wno-error=restrict: g++ 12 reports a false -Wrestrict in a Release build of Core.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wno-error=restrict \
  -DXMLPARSER_BUILD_TESTS=OFF -DXMLPARSER_BUILD_TOOL=OFF >/dev/null
ninja -C "$build" -j "${BENCH_JOBS:-8}" bench/XmlFileBench bench/XmlPeerBench >/dev/null

repetitions="${BENCH_REPETITIONS:-1}"
out="$build/bench-document"
rm -rf "$out"
mkdir -p "$out"
# Document by document, the peers and then FXmlFile, so that the two runs of a ratio are close in time
# on a shared machine.
IFS='|' read -r -a names <<<"$documents"
for name in "${names[@]}"; do
  "$build/bench/XmlPeerBench" --benchmark_filter="^Load/.*/$name(/|\$)" --benchmark_repetitions="$repetitions" --benchmark_out="$out/$name.peers.json" \
    --benchmark_out_format=json >/dev/null 2>>"$out/log"
  "$build/bench/XmlFileBench" --benchmark_filter="^(Load|Clear|Memory)/FXmlFile.*/$name(/|\$)" --benchmark_repetitions="$repetitions" --benchmark_out="$out/$name.fxmlfile.json" \
    --benchmark_out_format=json >/dev/null 2>>"$out/log"
done

python3 - "$documents" "$repetitions" "$out"/*.json <<'PY'
import json, re, sys

runs = {}
order = sys.argv[1].split("|")
repeated = int(sys.argv[2]) > 1
for path in sys.argv[3:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("error_occurred"):
            continue
        # One run each, or the median of the repetitions.
        if repeated:
            if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median":
                continue
        elif b.get("run_type", "iteration") != "iteration":
            continue
        name = re.sub(r"/iterations:\d+$", "", b["run_name"])
        runs[name] = b

def mbps(group, reader, doc):
    b = runs.get(f"{group}/{reader}/{doc}")
    return b["bytes_per_second"] / 1e6 if b and "bytes_per_second" in b else 0.0

def counter(group, reader, doc, key):
    b = runs.get(f"{group}/{reader}/{doc}")
    return b.get(key, 0.0) if b else 0.0

def ratio(a, b):
    return a / b if b > 0 else 0.0

print("FXmlFile load: MB/s of the UTF-8 input and ratios to the peers measured in this run; memory as multiples of the input size")
head = ("document", "FromFile", "x tx2", "x pugi", "FromBuf", "x tx2P", "x pugiB", "tx2 Load", "tx2 Parse", "pugi file", "pugi buf",
        "Clear ms", "peakF", "peakB", "tree", "allocs/MB")
print("%-20s %9s %6s %6s %9s %6s %7s %9s %9s %9s %9s %9s %6s %6s %6s %9s" % head)
for doc in order:
    f, b = mbps("Load", "FXmlFile_FromFile", doc), mbps("Load", "FXmlFile_FromBuffer", doc)
    tl, tp = mbps("Load", "tinyxml2_LoadFile", doc), mbps("Load", "tinyxml2_Parse", doc)
    pl, pb = mbps("Load", "pugixml_load_file", doc), mbps("Load", "pugixml_load_buffer", doc)
    clear = runs.get(f"Clear/FXmlFile_Clear/{doc}")
    clear_ms = clear["real_time"] if clear else 0.0
    print("%-20s %9.1f %6.2f %6.2f %9.1f %6.2f %7.2f %9.1f %9.1f %9.1f %9.1f %9.3f %6.2f %6.2f %6.2f %9.0f" % (
        doc, f, ratio(f, tl), ratio(f, pl), b, ratio(b, tp), ratio(b, pb), tl, tp, pl, pb, clear_ms,
        counter("Memory", "FXmlFile_FromFile", doc, "PeakMemX"), counter("Memory", "FXmlFile_FromBuffer", doc, "PeakMemX"),
        counter("Memory", "FXmlFile_FromFile", doc, "TreeMemX"), counter("Memory", "FXmlFile_FromFile", doc, "AllocsPerMB")))
print("x tx2 / x pugi: FromFile over tinyxml2 LoadFile / pugixml load_file; x tx2P / x pugiB: FromBuffer (UTF-16 text) over")
print("tinyxml2 Parse / pugixml load_buffer (UTF-8 bytes). peakF / peakB: high-water of live host-allocator bytes (usable")
print("sizes) during one FromFile / FromBuffer load; tree: live bytes of the loaded tree; allocs/MB: allocator calls of a FromFile load.")
PY
