#!/usr/bin/env bash
# Runs the typed-call and append benchmarks of the release build, interleaved and repeated,
# on one pinned core, and prints each bufkit figure against its reference from the same run
# (medians of the repetitions): BM_TypedCall/<export>'s own pairs of bursts, bufkit's
# against the reference's, and against BM_EmptyCall; BM_ShortData/8's pairs, a read of
# data against bufkit's own float64 read; BM_Append/<n> against BM_AppendReference/<n>.
#   tools/bench-ratios.sh [repetitions (default 5)] [core (default 2)]
# BUFKIT_LIBRARY picks another build of the library to measure.
set -euo pipefail
cd "$(dirname "$0")/.."
bench=build/release/bench/bufkit_bench
[ -x "$bench" ] || { echo "build the release preset first: $bench is missing" >&2; exit 1; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
taskset -c "${2:-2}" "$bench" --benchmark_filter='^BM_(TypedCall|EmptyCall|ShortData|Append)' \
  --benchmark_repetitions="${1:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" \
  --benchmark_out_format=json >/dev/null
python3 - "$json" <<'EOF'
import json, sys

medians, counters = {}, {}  # a single repetition is its own median
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name", "median") == "median":
        name = b["run_name"].removesuffix("/manual_time")  # the paired typed calls time bursts
        medians[name] = b["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
        counters[name] = b

def order(name):  # families apart, appends by size
    family, _, op = name.partition("/")
    return family, int(op) if op.isdigit() else 0, op

empty = medians["BM_EmptyCall"]
print(f"{'benchmark':40} {'ns':>8} {'reference ns':>13} {'ratio':>6} {'vs empty':>9}")
for name in sorted(medians, key=order):
    family, _, op = name.partition("/")
    ns = medians[name]
    if family in ("BM_TypedCall", "BM_ShortData"):
        ns, reference, ratio = (counters[name][c] for c in ("ns", "reference_ns", "ratio"))
        print(f"{name:40} {ns:8.2f} {reference:13.2f} {ratio:6.2f} {ns / empty:9.2f}")
    elif family == "BM_Append":
        reference = medians[f"BM_AppendReference/{op}"]
        n = int(op)
        print(f"{name + ' (per byte)':40} {ns / n:8.2f} {reference / n:13.2f} {ns / reference:6.2f}")
EOF
