#!/usr/bin/env bash
# Makes the charts of docs/performance.md. With no argument it runs the release build's
# benchmarks (build it first: cmake --workflow --preset release, or cmake --preset release
# and cmake --build --preset release) pinned to one core, keeps their JSON output in
# docs/performance/bench.json, and draws the charts from it; given a JSON file written by
# bufkit_bench --benchmark_format=json (or --benchmark_out), it only draws. --wasm runs only
# the Node.js benchmark of the wasm modules against the native library (bench/wasm_bench.mjs;
# needs the release and wasm builds and koffi, which bindings/check.sh installs), keeps it in
# docs/performance/wasm-bench.json, and draws. The charts take both files where they exist.
# Needs python3 with matplotlib (Debian: python3-matplotlib).
#   tools/plot-bench.sh [results.json | --wasm]
# Environment: BUFKIT_BENCH (the benchmark program), BUFKIT_BENCH_CPU (the core, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/performance
mkdir -p "$out"
json=${1:-}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${BUFKIT_BENCH_CPU:-2}")
if [ "$json" = --wasm ]; then
  for needed in build/release/libbufkit.so build/wasm/dist/bufkit.mjs build/release/node/node_modules/koffi; do
    [ -e "$needed" ] || { echo "error: $needed not found; build the release and wasm presets and run bindings/check.sh" >&2; exit 1; }
  done
  NODE_PATH=$PWD/build/release/node/node_modules "${pin[@]}" node bench/wasm_bench.mjs \
    build/release/libbufkit.so build/wasm/dist "$out/wasm-bench.json.tmp"
  mv "$out/wasm-bench.json.tmp" "$out/wasm-bench.json"
  json=$out/bench.json
elif [ -z "$json" ]; then
  bench=${BUFKIT_BENCH:-build/release/bench/bufkit_bench}
  [ -x "$bench" ] || { echo "error: $bench not found; build the release preset first" >&2; exit 1; }
  json=$out/bench.json
  "${pin[@]}" "$bench" --benchmark_filter='^(Md5_(ReadBuffer|OpenSslEvp|ReadString16|OpenSslUpdate16)|Hex_(Encode|Decode|ReadHex|WriteHex|Strlen)|Call_|BM_(TypedCall|EmptyCall|Append))' \
    --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$json.tmp" --benchmark_out_format=json >/dev/null
  mv "$json.tmp" "$json"
fi
python=python3
"$python" -c 'import matplotlib' 2>/dev/null || python=/usr/bin/python3
more=()
[ -f "$out/wasm-bench.json" ] && more=("$out/wasm-bench.json")
"$python" tools/plot/plot_bench.py "$json" "${more[@]}" "$out"
