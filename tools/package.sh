#!/usr/bin/env bash
# Builds the release archives into build/dist/: one per platform, one with every platform,
# the debug symbols, and SHA256SUMS. tools/release/package.py says what each holds.
#   tools/package.sh [platform ...]   those platforms; all six when none is named
#   tools/package.sh --built          the platforms whose build directory exists
#   tools/package.sh --out DIR ...    the archives into DIR instead
set -euo pipefail
exec python3 "$(dirname "$0")/release/package.py" "$@"
