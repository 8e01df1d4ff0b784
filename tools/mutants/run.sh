#!/usr/bin/env bash
# Plants each fault of faults.ini in a scratch copy of this tree (under build/mutants), and
# checks that the tests or the differential fuzzer catch it. Ends with the line
# "N planted, N caught, N survived" and fails when any fault survives.
#   tools/mutants/run.sh            every fault through the tests and 60 s of fuzzing each
#   tools/mutants/run.sh --quick    the fuzzer only where the tests miss, 20 s each
#   tools/mutants/run.sh --only 'md5/'   a subset by name; --one-per-layer a fixed sample
set -euo pipefail
exec python3 "$(dirname "$0")/mutants.py" "$@"
