#!/usr/bin/env bash
# run_tests_test.sh: tools/run-tests.sh over two small stages, where their logs cannot be
# written: a log folder that cannot be made, and logs that stop growing part-way (a limit
# on the size of a file, which fails a write as a full disk does). Each time the run goes
# to its end: a stage whose log is not whole counts as failed, the others as they ran, and
# the table, the verdict and the exit status 1 follow.
set -euo pipefail
run_tests=$(realpath "$(dirname "$0")/../../tools/run-tests.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/stages.sh" <<'STAGES'
stage "a stage with a short output" one echo fine
stage "a stage with a long output" one seq 5000
STAGES
touch "$work/a-file"

failures=0
# check <name> <expected exit status> <line expected in the output>... -- <run-tests.sh's
# arguments>
check() {
  local name=$1 expected_status=$2 status=0 output
  shift 2
  local lines=()
  while [ "$1" != -- ]; do lines+=("$1"); shift; done
  shift
  # A pipe, not a file, takes the output: the size limit must not reach it.
  output=$("$@" 2>&1 | cat) || true
  status=$(cat "$work/status")
  if [ "$status" != "$expected_status" ]; then
    echo "FAILED: $name: exit $status, expected $expected_status"
    failures=$((failures + 1))
  fi
  for line in "${lines[@]}"; do
    if ! grep -qxF -- "$line" <<<"$output"; then
      echo "FAILED: $name: no line '$line'"
      failures=$((failures + 1))
    fi
  done
  if [ "$failures" != 0 ]; then
    echo "---- the run printed:"
    tail -n 20 <<<"$output"
  fi
}
# Runs run-tests.sh, keeping its exit status in a file beyond the pipe.
run() {
  local status=0
  "$@" || status=$?
  echo "$status" >"$work/status"
}
unwritable() {
  run "$run_tests" --stages "$work/stages.sh" --logs "$work/a-file/logs"
}
size_limited() {
  # Writes beyond the limit fail with EFBIG instead of raising SIGXFSZ, which is ignored.
  (trap '' XFSZ && ulimit -f 8 && run "$run_tests" --stages "$work/stages.sh" --logs "$work/logs")
}

check "a log folder that cannot be made" 1 \
  "      0       1        0  a stage with a short output (its log could not be written)" \
  "      0       1        0  a stage with a long output (its log could not be written)" \
  "verdict: FAILED, 2 of 2 stages:" "0 passed, 2 failed, 0 skipped" -- unwritable
check "logs that stop growing part-way" 1 \
  "      1       0        0  a stage with a short output" \
  "      0       1        0  a stage with a long output (its log could not be written)" \
  "verdict: FAILED, 1 of 2 stages:" "1 passed, 1 failed, 0 skipped" -- size_limited
[ "$failures" = 0 ] && echo "run-tests.sh ends with its table and verdict when its logs cannot be written"
