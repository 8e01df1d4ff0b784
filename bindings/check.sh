#!/usr/bin/env bash
# bindings/check.sh [BUILD_DIR]: runs the shared scenario through each binding whose runtime
# is present (Python ctypes and cffi, LuaJIT, Node.js with koffi) against the library of a
# Linux build (build/release by default). It fails unless every binding declares the
# exports with the kinds of include/bufkit_exports.inc and prints the reference host's
# transcript byte for byte, and unless each snippet of docs/hosts.md prints what the page
# shows. A missing runtime is reported and skipped; with BUFKIT_REQUIRE_ALL_TARGETS=1 it
# fails the run instead. koffi is installed from the npm registry into the build directory
# the first time.
set -euo pipefail
trap 'echo "error: bindings/check.sh failed at line $LINENO" >&2' ERR
cd "$(dirname "$0")/.."
build=$PWD/${1:-build/release}
library=$build/libbufkit.so
work=$build/bindings/check
rm -rf "$work" && mkdir -p "$work"
export PYTHONDONTWRITEBYTECODE=1  # no __pycache__ left in the source tree

# same EXPECTED ACTUAL MESSAGE: fails with the first differing lines, cut short, and
# MESSAGE unless the two files are equal.
same() {
  if ! cmp -s "$1" "$2"; then
    diff -u "$1" "$2" | cut -c1-200 | head -40 || true
    echo "error: $3" >&2
    exit 1
  fi
}

skip() {
  if [ "${BUFKIT_REQUIRE_ALL_TARGETS:-0}" = 1 ]; then
    echo "error: $1 is required here" >&2
    exit 1
  fi
  echo "skipped: $1"
}

"$build/bindings/bufkit_scenario_host" --declarations | sort >"$work/declarations"
# The reference run goes under valgrind memcheck where it is present: the scenario's
# hostile values and files then get checked for memory errors too.
checker=()
if command -v valgrind >/dev/null; then
  checker=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect)
fi
mkdir "$work/reference"
"${checker[@]}" "$build/bindings/bufkit_scenario_host" "$library" bindings/scenario/calls.txt \
  "$work/reference" >"$work/reference.txt"
same bindings/scenario/transcript.txt "$work/reference.txt" \
  "the reference host's transcript differs from the committed one"
uncalled=$(cut -d'(' -f1 "$work/declarations" | while read -r name; do
  grep -q "^$name\( \|\$\)" bindings/scenario/calls.txt || echo "$name"
done)
if [ -n "$uncalled" ]; then
  echo "error: the scenario calls no" $uncalled >&2
  exit 1
fi
echo "reference host: $(grep -cv '^#\|^$' bindings/scenario/calls.txt) calls, every export" \
  "among them, $(grep -c ' -> rejected$' "$work/reference.txt") refused before reaching the library"

# block TAG: the lines of docs/hosts.md's fenced block whose opening line ends in TAG.
block() {
  awk -v tag="$1" '$0 ~ "^```" && $NF == tag { on = 1; next } on && /^```$/ { exit } on' docs/hosts.md
}

# snippet NAME COMMAND...: runs docs/hosts.md's snippet tagged tested:NAME with COMMAND
# from the build directory and compares what it prints with the block tagged output:NAME.
snippet() {
  local name=$1
  shift
  block "tested:$name" >"$work/snippet-$name"
  block "output:$name" >"$work/snippet-$name.expected"
  (cd "$build" && "$@" "$work/snippet-$name") >"$work/snippet-$name.out"
  same "$work/snippet-$name.expected" "$work/snippet-$name.out" \
    "docs/hosts.md's $name snippet does not print what the page shows"
  echo "$name: docs/hosts.md's snippet prints what the page shows"
}

check() {  # check NAME COMMAND...: COMMAND takes LIBRARY, then SCENARIO SCRATCH or --declarations
  local name=$1
  shift
  "$@" "$library" --declarations | sort >"$work/$name.declarations"
  same "$work/declarations" "$work/$name.declarations" \
    "the $name binding does not declare the exports as include/bufkit_exports.inc does"
  mkdir "$work/$name"
  "$@" "$library" bindings/scenario/calls.txt "$work/$name" >"$work/$name.txt"
  same "$work/reference.txt" "$work/$name.txt" \
    "the $name binding's transcript differs from the reference host's"
  echo "$name: same declarations and transcript as the reference host"
}

if command -v python3 >/dev/null; then
  check python-ctypes python3 bindings/python/run_scenario.py ctypes
  PYTHONPATH=$PWD/bindings/python snippet ctypes python3
  snippet ctypes-raw python3
  # Debian's python3-cffi serves the system's interpreter, which another python3 earlier on
  # the PATH may hide.
  python=python3
  if ! python3 -c 'import cffi' 2>/dev/null && [ -x /usr/bin/python3 ]; then
    python=/usr/bin/python3
  fi
  if "$python" -c 'import cffi' 2>/dev/null; then
    check python-cffi "$python" bindings/python/run_scenario.py cffi
    PYTHONPATH=$PWD/bindings/python snippet cffi "$python"
  else
    skip "the Python cffi binding (needs python3-cffi)"
  fi
else
  skip "the Python bindings (needs python3 and python3-cffi)"
fi

if command -v luajit >/dev/null; then
  check luajit luajit bindings/lua/run_scenario.lua
  LUA_PATH="$PWD/bindings/lua/?.lua;;" snippet luajit luajit
else
  skip "the LuaJIT binding (needs luajit)"
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  skip "the Node.js binding (needs node and npm)"
elif [ ! -d "$build/node/node_modules/koffi" ] &&
  ! npm install --no-save --no-package-lock --no-audit --no-fund --loglevel=error \
    --prefix "$build/node" koffi@3; then
  skip "the Node.js binding (koffi did not install from the npm registry)"
else
  NODE_PATH=$build/node/node_modules check node-koffi node bindings/node/run_scenario.js
  NODE_PATH=$PWD/bindings/node:$build/node/node_modules snippet node node
  NODE_PATH=$build/node/node_modules snippet koffi-raw node
fi
