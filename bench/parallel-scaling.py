#!/usr/bin/env python3
"""The parallel document load's scaling: runs XmlParallelBench (FXmlFile FromFile on 1 to 15 threads,
small documents with 4 threads against 1, peak memory) and XmlPeerBench (pugixml load_buffer) of a
Release build in alternating rounds (pugixml's process, then ours, then pugixml's again...), each round
with the given repetitions, prints the medians over all rounds as tables and writes the scaling plot.
Alternating spreads a slow spell of a shared machine over both sides instead of one.
Speeds are over wall-clock time. A small document's figure is the median of its paired ratios: each
iteration loads it with MaxThreads 1 and 4 in turns, so both sides see the same machine.

  python3 bench/parallel-scaling.py [BUILD_DIR] [--rounds R] [--repetitions N] [--svg PATH]

BUILD_DIR defaults to build-bench; the plot to bench/parallel-scaling.svg."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

LARGE = ["Mixed_10MB", "AttributeHeavy_10MB", "Mixed_100MB", "AttributeHeavy_100MB"]
COLOURS = {"Mixed_10MB": "#9ecae1", "AttributeHeavy_10MB": "#fdae6b", "Mixed_100MB": "#3182bd", "AttributeHeavy_100MB": "#e6550d"}


def run(program, pattern, repetitions, out):
    # Repetitions interleaved in random order, so that a busy spell of a shared machine spreads over all cases.
    subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
                    "--benchmark_out=" + out, "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        return json.load(f)["benchmarks"]


def medians(runs, key):
    """Median of a figure over the repetitions, by benchmark name without its iteration suffix."""
    values = {}
    for b in runs:
        if b.get("run_type") != "iteration" or key not in b:
            continue
        name = b["run_name"].split("/iterations:")[0]
        values.setdefault(name, []).append(b[key])
    return {name: statistics.median(v) for name, v in values.items()}


def svg(speeds, serial, path):
    width, height, left, bottom, top, right = 640, 400, 60, 50, 30, 170
    plot_w, plot_h = width - left - right, height - top - bottom
    most = max(speeds[(d, t)] / serial[d] for d in LARGE for t in range(1, 16) if (d, t) in speeds)
    ceiling = max(2, int(most) + 1)
    x = lambda t: left + (t - 1) / 14 * plot_w
    y = lambda v: top + plot_h - v / ceiling * plot_h
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="18" font-size="14">FXmlFile FromFile on N threads: speed as a multiple of the serial load</text>' % left]
    for v in range(0, ceiling + 1):
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, y(v), left + plot_w, y(v)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%dx</text>' % (left - 6, y(v) + 4, v))
    for t in range(1, 16):
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (x(t), top + plot_h + 18, t))
    out.append('<text x="%d" y="%d" text-anchor="middle">threads</text>' % (left + plot_w / 2, height - 10))
    out.append('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#999" stroke-dasharray="4 4"/>' % (x(1), y(1), x(min(15, ceiling)), y(min(15, ceiling))))
    for i, d in enumerate(LARGE):
        points = [(x(t), y(speeds[(d, t)] / serial[d])) for t in range(1, 16) if (d, t) in speeds]
        out.append('<polyline fill="none" stroke="%s" stroke-width="2" points="%s"/>' % (COLOURS[d], " ".join("%.1f,%.1f" % p for p in points)))
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"/>' % (width - right + 10, top + 20 * i + 10, width - right + 30, top + 20 * i + 10, COLOURS[d]))
        out.append('<text x="%d" y="%d">%s</text>' % (width - right + 36, top + 20 * i + 14, d))
    out.append('<text x="%d" y="%d" fill="#666">dashed: linear</text>' % (width - right + 10, top + 20 * len(LARGE) + 14))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build-bench")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--repetitions", type=int, default=1)
    parser.add_argument("--svg", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "parallel-scaling.svg"))
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench")
    peers, ours, small = [], [], []
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(args.rounds):
            peers += run(os.path.join(bench, "XmlPeerBench"), "^Load/pugixml_load_buffer/(%s)(/|$)" % "|".join(LARGE), args.repetitions,
                         os.path.join(folder, "peers.json"))
            ours += run(os.path.join(bench, "XmlParallelBench"), "^(Parallel/FromFile/(%s)/|Memory/)" % "|".join(LARGE), args.repetitions,
                        os.path.join(folder, "ours.json"))
            small += run(os.path.join(bench, "XmlParallelBench"), "^Paired/", args.repetitions, os.path.join(folder, "small.json"))
    samples = args.rounds * args.repetitions
    pugi = {name.split("/")[-1]: v / 1e6 for name, v in medians(peers, "bytes_per_second").items()}
    ours_speed = medians(ours, "bytes_per_second")
    peak = medians(ours, "PeakMemX")
    speeds = {}
    for name, v in ours_speed.items():
        parts = name.split("/")
        if parts[0] == "Parallel" and parts[1] == "FromFile" and parts[2] in LARGE:
            speeds[(parts[2], int(parts[3].split(":")[1]))] = v / 1e6
    serial = {d: speeds[(d, 1)] for d in LARGE}

    print("Median of %d samples (%d alternating rounds of %d repetitions), MB/s of UTF-8 input; x serial: against threads 1 (the serial load); x pugixml: against pugixml load_buffer"
          % (samples, args.rounds, args.repetitions))
    print("| threads | " + " | ".join("%s MB/s (x serial, x pugixml)" % d for d in LARGE) + " |")
    print("|---:|" + "---:|" * len(LARGE))
    for t in range(1, 16):
        cells = []
        for d in LARGE:
            s = speeds.get((d, t), 0)
            cells.append("%.0f (%.2f, %.2f)" % (s, s / serial[d], s / pugi[d] if pugi.get(d) else 0))
        print("| %d | %s |" % (t, " | ".join(cells)))
    print("| pugixml | " + " | ".join("%.0f" % pugi.get(d, 0) for d in LARGE) + " |")
    print()
    print("Small documents, MaxThreads 1 and 4 loaded in turns (below 1 MiB both load serially; 2MB loads on 4 threads):")
    print("4 / 1 is the median of the paired ratios of a repetition, then the median over %d samples (spread: lowest to highest)" % samples)
    print("| document | method | threads 1 ms | threads 4 ms | 4 / 1 | spread |")
    print("|---|---|---:|---:|---:|---:|")
    ratios = {}
    for b in small:
        if b.get("error_occurred"):
            print("  %s: %s" % (b.get("run_name", b.get("name")), b.get("error_message", "failed")))
        elif b.get("run_type") == "iteration" and "ratio" in b:
            ratios.setdefault(b["run_name"], []).append(b["ratio"])
    if not ratios:
        print("  (no paired figures: %d results came back)" % len(small))
    ms1, ms4 = medians(small, "ms1"), medians(small, "ms4")
    for name in sorted(ratios, key=lambda n: (n.split("/")[1], n.split("/")[2])):
        parts = name.split("/")
        r = ratios[name]
        print("| %s | %s | %.4f | %.4f | %.3f | %.3f to %.3f |" % (parts[2], parts[1], ms1[name], ms4[name], statistics.median(r), min(r), max(r)))
    print()
    print("Peak of live bytes during a FromFile load, as a multiple of the file's size (one load)")
    for name in sorted(peak):
        print("  %-45s %.2f" % (name, peak[name]))
    svg(speeds, serial, args.svg)
    print("\nplot: " + args.svg)


if __name__ == "__main__":
    sys.exit(main())
