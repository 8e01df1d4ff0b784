#!/usr/bin/env bash
# Differential fuzzing of the library against its model for a given time: builds the fuzz
# preset (clang 14, libFuzzer, ASan + UBSan) and runs the target from the committed corpus.
#
#   tools/fuzz.sh [seconds]        default: BUFKIT_FUZZ_SECONDS, else 60
#
# The last line says "fuzz: passed ..." (exit 0) or "fuzz: FAILED after N s ..." (exit 1,
# the failing input saved under build/fuzz/run/artifacts/). Exit 2 when a tool is missing.
# Everything it writes stays under build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${BUFKIT_FUZZ_SECONDS:-60}}

if ! command -v clang++-14 >/dev/null ||
  [ ! -e "$(clang++-14 -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
  echo "fuzz: needs clang-14 libfuzzer-14-dev"
  exit 2
fi
cmake --preset fuzz --no-warn-unused-cli >/dev/null
cmake --build --preset fuzz -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
fuzzer=build/fuzz/fuzz/bufkit_differential_fuzzer
if [ ! -x "$fuzzer" ]; then
  echo "fuzz: the model digests with OpenSSL: needs libssl-dev"
  exit 2
fi

work=build/fuzz/run
rm -rf "$work" && mkdir -p "$work/new-inputs" "$work/artifacts"
# The target's scratch folder goes in memory where it can (every save is flushed to the
# device), inside a folder of this run's own that goes away even when the target crashed.
if [ -z "${TMPDIR:-}" ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; else scratch_base=${TMPDIR:-/tmp}; fi
scratch=$(mktemp -d "$scratch_base/bufkit-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
start=$SECONDS
status=0
TMPDIR=$scratch "$fuzzer" -max_total_time="$seconds" -max_len=512 -timeout=60 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/new-inputs" fuzz/corpus \
  >"$work/log" 2>&1 || status=$?
elapsed=$((SECONDS - start))

# The last status line carries the coverage: edges (cov) and features (ft).
last=$(grep -E '^#[0-9]+' "$work/log" | tail -n 1 || true)
cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
if [ "$status" -eq 0 ]; then
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
  echo "fuzz: passed $seconds s: $runs inputs, $rate exec/s, cov $cov, ft $ft"
else
  grep -E '^mismatch|ERROR|SUMMARY' "$work/log" | head -n 5 || true
  echo "fuzz: FAILED after $elapsed s (exit $status): $(ls "$work/artifacts"), log $work/log"
  exit 1
fi
