#!/usr/bin/env bash
# Runs the shared scenario (bindings/scenario/calls.txt) through each binding whose runtime
# is present: Python ctypes and cffi, LuaJIT, Node.js with koffi, C# under Mono. Each must
# declare the exports with the kinds of include/bufkit_exports.inc and print the reference
# host's transcript byte for byte, and each snippet of docs/hosts.md must print what the
# page shows (Ruby's Fiddle and Perl's FFI::Platypus have a snippet each, no binding). The
# build's check also runs each binding's own tests (buffer_read_data's bytes, paths,
# threads, the packages' names, values and types under mypy and tsc, load() with no path)
# and fails when bindings/generate.py would write its files otherwise.
#
#   bindings/check.sh [BUILD_DIR]   against the library of a Linux build (build/release by
#                                   default), with the Python and Node.js packages laid out
#                                   as installed, around it
#   bindings/check.sh --release [BUILD_DIR]
#                                   as released, from build/dist/ (after tools/package.sh):
#                                   the platform's archive and the all-platforms zip
#                                   unpacked, the wheel installed into a fresh venv with
#                                   pip --no-index, the npm tarball into a fresh project
#   bindings/check.sh --luajit LUAJIT BUILD_DIR
#                                   the LuaJIT binding alone, with that interpreter, against
#                                   the build's library: a 32-bit LuaJIT and the i386 build
#
# A missing runtime is reported and skipped; with BUFKIT_REQUIRE_ALL_TARGETS=1 it fails the
# run instead. koffi, TypeScript and Node.js's types are installed from the npm registry,
# into the build directory the first time, and koffi into each fresh project as the
# package's dependency.
set -euo pipefail
trap 'echo "error: bindings/check.sh failed at line $LINENO" >&2' ERR
cd "$(dirname "$0")/.."
mode=build
if [ "${1:-}" = --release ]; then
  mode=release
  shift
elif [ "${1:-}" = --luajit ]; then
  mode=luajit
  luajit_named=$2
  luajit=$(realpath "$2")  # the snippets run from the build folder
  shift 2
fi
build=$PWD/${1:-build/release}
library=$build/libbufkit.so
work=$build/bindings/check-$mode
rm -rf "$work" && mkdir -p "$work"
export PYTHONDONTWRITEBYTECODE=1  # no __pycache__ left in the source tree
npm_quiet=(--no-audit --no-fund --loglevel=error)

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

has() { command -v "$1" >/dev/null; }
has python3 || { echo "error: bindings/check.sh needs python3" >&2; exit 1; }
# Debian's python3-cffi serves the system's interpreter, which another python3 earlier on
# the PATH may hide.
python=python3
if ! python3 -c 'import cffi' 2>/dev/null && [ -x /usr/bin/python3 ]; then
  python=/usr/bin/python3
fi
has_cffi() { "$python" -c 'import cffi' 2>/dev/null; }
has_csharp() { has mcs && has mono; }
has_platypus() { has perl && perl -MFFI::Platypus -e 1 2>/dev/null; }

"$build/bindings/bufkit_scenario_host" --declarations | sort >"$work/declarations"
if [ "$mode" = release ]; then
  cp bindings/scenario/transcript.txt "$work/reference.txt"  # checked by the build's run
else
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
fi

# block TAG: the lines of docs/hosts.md's fenced block whose opening line ends in TAG.
block() {
  awk -v tag="$1" '$0 ~ "^```" && $NF == tag { on = 1; next } on && /^```$/ { exit } on' docs/hosts.md
}

# Each context (the build, an unpacked archive, an installed package) writes into $out.
out=$work
context() {
  out=$work/$1
  mkdir -p "$out"
}

# snippet NAME DIR COMMAND...: runs docs/hosts.md's snippet tagged tested:NAME with COMMAND
# from DIR and compares what it prints with the block tagged output:NAME.
snippet() {
  local name=$1 dir=$2
  shift 2
  block "tested:$name" >"$out/snippet-$name"
  block "output:$name" >"$out/snippet-$name.expected"
  (cd "$dir" && "$@" "$out/snippet-$name") >"$out/snippet-$name.out"
  same "$out/snippet-$name.expected" "$out/snippet-$name.out" \
    "docs/hosts.md's $name snippet does not print what the page shows ($out)"
  echo "$name: docs/hosts.md's snippet prints what the page shows"
  echo "$name" >>"$work/snippets-run"
}

# check NAME LIBRARY COMMAND...: COMMAND takes LIBRARY (- for the one bundled with the
# package), then SCENARIO SCRATCH or --declarations.
check() {
  local name=$1 lib=$2
  shift 2
  "$@" "$lib" --declarations | sort >"$out/$name.declarations"
  same "$work/declarations" "$out/$name.declarations" \
    "the $name binding does not declare the exports as include/bufkit_exports.inc does"
  mkdir "$out/$name"
  "$@" "$lib" bindings/scenario/calls.txt "$out/$name" >"$out/$name.txt"
  same "$work/reference.txt" "$out/$name.txt" \
    "the $name binding's transcript differs from the reference host's"
  echo "$name: same declarations and transcript as the reference host"
}

# wasm_check NODE_PATH: with the bufkit package found on NODE_PATH, the shared scenario
# through its loadWasm() must give the reference host's transcript, and test_wasm.js pass.
wasm_check() {
  mkdir "$out/node-wasm"
  NODE_PATH=$1 node bindings/node/run_scenario.js wasm bindings/scenario/calls.txt \
    "$out/node-wasm" >"$out/node-wasm.txt"
  same "$work/reference.txt" "$out/node-wasm.txt" \
    "the shared scenario through loadWasm() differs from the reference host's"
  echo "node-wasm: same transcript as the reference host, through loadWasm()"
  NODE_PATH=$1 node bindings/node/test_wasm.js
  NODE_PATH=$1 node bindings/node/test_read_data.js wasm
}

# csharp_build EXE SOURCE...: compiles the C# sources into EXE with Mono's compiler.
csharp_build() {
  local exe=$1
  shift
  mcs -nologo -langversion:7 -out:"$exe" "$@"
}

# csharp_snippet BINDING SNIPPET: compiles the snippet with the binding's one file, runs it.
csharp_snippet() {
  cp "$2" "$2.cs"
  csharp_build "$2.exe" "$1" "$2.cs"
  mono "$2.exe"
}

# node_project DIR PACKAGE: a fresh project in DIR with PACKAGE (a tarball or a folder)
# installed by npm, koffi coming from the registry.
node_project() {
  mkdir -p "$1"
  echo '{ "private": true }' >"$1/package.json"
  npm install "${npm_quiet[@]}" --prefix "$1" "$2" >/dev/null
}

# luajit_binding LUAJIT: the shared scenario and the float reads through the LuaJIT binding
# under that interpreter, and the bench's smoke run (its figures are read by hand).
luajit_binding() {
  check luajit "$library" "$1" bindings/lua/run_scenario.lua
  "$1" bindings/lua/test_float_reads.lua "$library"
  "$1" bindings/lua/test_read_data.lua "$library"
  luajit_load "$1"
  "$1" bindings/lua/bench.lua "$library" 1000 >/dev/null
}

# luajit_load LUAJIT: the LuaJIT binding's load() with no path finds the build's library
# where a user has it: beside the binding, in an archive's lib/, in the all-platforms zip's
# folder of the platform, and from the source tree (this build when it is the release
# preset's or the platform's own).
luajit_load() {
  local platform layouts=$work/luajit-layouts layout binding folder found
  platform=$(LUA_PATH="bindings/lua/?.lua" "$1" -e 'io.write(require("bufkit").platform_name())')
  for layout in beside:beside/:beside/ archive:archive/bindings/lua/:archive/lib/ \
      all:all/bindings/lua/:all/$platform/ source:$PWD/bindings/lua/:; do
    IFS=: read -r layout binding folder <<<"$layout"
    if [ "$layout" != source ]; then
      mkdir -p "$layouts/$binding" "$layouts/$folder"
      cp bindings/lua/bufkit.lua "$layouts/$binding"
      cp "$library" "$layouts/$folder"
      binding=$layouts/$binding
    elif [ "$build" != "$PWD/build/release" ] && [ "$build" != "$PWD/build/$platform" ]; then
      continue
    fi
    found=$(cd / && LUA_PATH="$binding?.lua" "$1" -e \
      'local b = require("bufkit"); assert(b.load().buffer_exists(0) == 0); io.write(b.bundled_library())')
    cmp -s "$found" "$library" || { echo "error: luajit: load() in the $layout layout took $found" >&2; exit 1; }
  done
  echo "luajit: load() with no path finds the library beside the binding, in an archive, and from the source tree"
}

# luajit_snippets ROOT LIBDIR LUAJIT: docs/hosts.md's LuaJIT snippets, with ROOT's binding.
luajit_snippets() {
  LUA_PATH="$1/bindings/lua/?.lua;;" snippet luajit "$2" "$3"
  snippet luajit-raw "$2" "$3"
}

# raw_snippets ROOT LIBDIR: the snippets that load ./libbufkit.so by path, run from the
# folder holding it, and the C# binding's snippet with ROOT's Bufkit.cs.
raw_snippets() {
  local root=$1 libdir=$2
  snippet ctypes-raw "$libdir" python3
  if has_cffi; then
    PYTHONPATH=$root/bindings/python snippet cffi "$libdir" "$python"
  fi
  if has luajit; then
    luajit_snippets "$root" "$libdir" luajit
  fi
  if has_node; then
    NODE_PATH=$koffi snippet koffi-raw "$libdir" node
  fi
  if has_csharp; then
    snippet csharp "$libdir" csharp_snippet "$root/bindings/csharp/Bufkit.cs"
  fi
  if has ruby; then
    snippet fiddle "$libdir" ruby
  fi
  if has_platypus; then
    snippet platypus "$libdir" perl
  fi
}

# python_types: mypy --strict passes a user's script against the package's stubs, and
# refuses each call of typing_misuse.py marked "# refused", and no other line.
python_types() {
  local misuse=bindings/python/typing_misuse.py
  (cd bindings/python && MYPYPATH=. mypy --strict --cache-dir "$work/mypy" typing_user.py) >/dev/null
  (cd bindings/python && MYPYPATH=. mypy --strict --cache-dir "$work/mypy" typing_misuse.py ||
    true) | sed -n 's/^typing_misuse.py:\([0-9]*\):.*/\1/p' | sort -un >"$work/mypy-refused"
  grep -n '  # refused' "$misuse" | cut -d: -f1 >"$work/mypy-marked"
  same "$work/mypy-marked" "$work/mypy-refused" \
    "mypy does not refuse exactly the lines of $misuse marked # refused"
  echo "python: mypy --strict passes typing_user.py against the stubs and refuses" \
    "$(wc -l <"$work/mypy-marked") calls of typing_misuse.py"
}

# node_types PACKAGE: tsc --strict compiles a user's script against PACKAGE's index.d.ts
# (TypeScript and Node.js's types from the npm registry, in the build directory), and
# refuses each call of typing_misuse.ts marked "refused", and no other line.
node_types() {
  local ts=$work/typescript tsc=("$koffi/.bin/tsc" --strict --noEmit --module commonjs
    --target es2020 --moduleResolution node --typeRoots "$koffi/@types" --types node)
  local misuse=bindings/node/typing_misuse.ts
  mkdir -p "$ts/node_modules"
  ln -s "$1" "$ts/node_modules/bufkit"
  cp bindings/node/typing_user.ts "$misuse" "$ts/"
  "${tsc[@]}" "$ts/typing_user.ts"
  { "${tsc[@]}" "$ts/typing_misuse.ts" || true; } |
    sed -n 's/^.*typing_misuse.ts(\([0-9]*\),.*/\1/p' | sort -un >"$ts/refused"
  grep -n '  // refused' "$misuse" | cut -d: -f1 >"$ts/marked"
  same "$ts/marked" "$ts/refused" "tsc does not refuse exactly the lines of $misuse marked refused"
  echo "node: tsc --strict compiles typing_user.ts against index.d.ts and refuses" \
    "$(wc -l <"$ts/marked") calls of typing_misuse.ts"
}

if [ "$mode" = luajit ]; then
  luajit_binding "$luajit"
  luajit_snippets "$PWD" "$build" "$luajit"
  echo "luajit ($("$luajit" -e 'io.write(jit.arch)')): the binding passes under $luajit_named"
  exit 0
fi

# The Python scenario runner and tests outside bindings/python, where only PYTHONPATH or an
# installed package provides bufkit.
cp bindings/python/run_scenario.py bindings/python/test_*.py "$work/"

platform=$(PYTHONPATH=bindings/python python3 -c 'import bufkit; print(bufkit.platform_name())')
koffi=$build/node/node_modules
if has node && has npm && { [ ! -d "$koffi/koffi" ] || [ ! -x "$koffi/.bin/tsc" ]; }; then
  npm install --no-save --no-package-lock "${npm_quiet[@]}" --prefix "$build/node" koffi@3 \
    typescript@5 @types/node@20 >/dev/null ||
    echo "koffi and TypeScript did not install from the npm registry"
fi
has_node() { has node && has npm && [ -d "$koffi/koffi" ]; }

python3 bindings/generate.py --check
echo "bindings/generate.py: the tables, stubs and declarations match include/bufkit_exports.inc"
has_cffi || skip "the Python cffi binding (needs python3-cffi)"
has mypy || skip "type-checking a script against the Python stubs (needs mypy)"
has luajit || skip "the LuaJIT binding (needs luajit)"
has_node || skip "the Node.js binding (needs node, npm and koffi from the npm registry)"
has_csharp || skip "the C# binding (needs mono-mcs and mono-runtime)"
has ruby || skip "the Fiddle snippet (needs ruby)"
has_platypus || skip "the FFI::Platypus snippet (needs libffi-platypus-perl)"

if [ "$mode" = build ]; then
  # The Python and Node.js packages as installed: this build's library inside each.
  packages=$work/packages
  mkdir -p "$packages/python/bufkit/$platform" "$packages/node/bufkit/prebuilds/$platform"
  cp bindings/python/bufkit/*.py "$packages/python/bufkit/"
  cp "$library" "$packages/python/bufkit/$platform/"
  # The cffi binding's compiled calls, which the wheel of the machine's own platform carries.
  built=0
  if has_cffi; then
    "$python" bindings/python/build_cffi_calls.py "$packages/python/bufkit" || built=$?
    [ "$built" = 2 ] && skip "the cffi binding's compiled calls (need python3-dev)"
    [ "$built" = 0 ] || [ "$built" = 2 ] || exit 1
  fi
  cp bindings/node/{package.json,bufkit.js,exports.js,index.d.ts} "$packages/node/bufkit/"
  cp "$library" "$packages/node/bufkit/prebuilds/$platform/"
  version=$(sed -n 's/^project(bufkit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  grep -q "\"version\": \"$version\"" bindings/node/package.json ||
    { echo "error: bindings/node/package.json's version is not $version, CMakeLists.txt's" >&2; exit 1; }

  # From the source tree, the packages' load() with no path takes this build's library
  # where it is the release preset's (or the platform's own preset's).
  if [ "$build" = "$PWD/build/release" ] || [ "$build" = "$PWD/build/$platform" ]; then
    found=$(cd / && PYTHONPATH=$OLDPWD/bindings/python python3 -c \
      'import bufkit; bufkit.load(); print(bufkit.bundled_library())')
    cmp -s "$found" "$library" || { echo "error: python: load() from the source tree took $found" >&2; exit 1; }
    if has_node; then
      found=$(cd / && NODE_PATH=$OLDPWD/bindings/node:$koffi node -e \
        'const b = require("bufkit"); b.load(); console.log(b.bundledLibrary())')
      cmp -s "$found" "$library" || { echo "error: node: load() from the source tree took $found" >&2; exit 1; }
    fi
    echo "python, node: load() with no path finds the source tree's build"
  fi
  check python-ctypes "$library" python3 bindings/python/run_scenario.py ctypes
  PYTHONPATH=$packages/python check python-ctypes-bundled - python3 "$work/run_scenario.py" ctypes
  PYTHONPATH=$packages/python snippet python "$build" python3
  python3 bindings/python/test_threads.py "$library" ctypes
  PYTHONPATH=bindings/python python3 bindings/python/test_paths.py "$library" ctypes
  PYTHONPATH=bindings/python python3 bindings/python/test_read_data.py "$library" ctypes
  PYTHONPATH=bindings/python python3 bindings/python/test_package.py "$library" ctypes
  python3 bindings/python/bench.py "$library" 100 ctypes >/dev/null  # its smoke run
  if has mypy; then
    python_types
  fi
  if has_cffi; then
    check python-cffi "$library" "$python" bindings/python/run_scenario.py cffi
    "$python" bindings/python/test_threads.py "$library" cffi
    PYTHONPATH=bindings/python "$python" bindings/python/test_paths.py "$library" cffi
    PYTHONPATH=bindings/python "$python" bindings/python/test_read_data.py "$library" cffi
    PYTHONPATH=bindings/python "$python" bindings/python/test_package.py "$library" cffi
    "$python" bindings/python/bench.py "$library" 100 cffi >/dev/null
    if [ -f "$packages/python/bufkit/_cffi_calls.abi3.so" ]; then
      # The same runs through the compiled calls, with the package that carries them.
      PYTHONPATH=$packages/python check python-cffi-compiled - "$python" "$work/run_scenario.py" cffi
      for test in test_threads test_paths test_read_data test_package; do
        PYTHONPATH=$packages/python "$python" "$work/$test.py" "$library" cffi-compiled
      done
      PYTHONPATH=$packages/python "$python" bindings/python/bench.py "$library" 100 cffi >"$work/bench.txt"
      grep -q '(compiled calls)$' "$work/bench.txt" || { echo "error: bench.py timed no compiled calls" >&2; exit 1; }
      # A module that does not load, as on an interpreter it was not built for, leaves the
      # methods to the ABI calls.
      mkdir -p "$work/unloadable/bufkit"
      cp -R "$packages/python/bufkit/." "$work/unloadable/bufkit/"
      : >"$work/unloadable/bufkit/_cffi_calls.abi3.so"
      PYTHONPATH=$work/unloadable "$python" "$work/test_package.py" "$library" cffi
    fi
  fi
  if has luajit; then
    luajit_binding luajit
  fi
  if has_node; then
    NODE_PATH=$PWD/bindings/node:$koffi check node-koffi "$library" node bindings/node/run_scenario.js
    NODE_PATH=$packages/node:$koffi check node-koffi-bundled - node bindings/node/run_scenario.js
    NODE_PATH=$packages/node:$koffi snippet node "$build" node
    NODE_PATH=$packages/node:$koffi node bindings/node/test_read_data.js "$library"
    if [ -x "$koffi/.bin/tsc" ]; then
      node_types "$packages/node/bufkit"
    else
      skip "type-checking a script against index.d.ts (needs typescript from the npm registry)"
    fi
    # The package's wasm folder, from the wasm preset's build (tools/run-tests.sh builds it
    # before this check).
    if [ -f build/wasm/dist/bufkit-wasm.cjs ]; then
      mkdir -p "$packages/node/bufkit/wasm"
      cp build/wasm/dist/bufkit{.mjs,-wasm.cjs,-node.cjs,-web.mjs,.wasm,-simd128.wasm} \
        "$packages/node/bufkit/wasm/"
      wasm_check "$packages/node:$koffi"
      NODE_PATH=$koffi node tests/wasm/text_results_test.mjs build/wasm/dist "$library"
      NODE_PATH=$packages/node:$koffi snippet wasm "$build" node
    else
      skip "the Node.js binding's loadWasm() (needs the wasm preset's build in build/wasm)"
    fi
    NODE_PATH=$packages/node:$koffi node bindings/node/test_package.js "$library"
  fi
  if has_csharp; then
    csharp_build "$work/run_scenario.exe" bindings/csharp/Bufkit.cs bindings/csharp/RunScenario.cs
    check csharp "$library" mono "$work/run_scenario.exe"
    csharp_build "$work/test_read_data.exe" bindings/csharp/Bufkit.cs bindings/csharp/TestReadData.cs
    mono "$work/test_read_data.exe" "$library"
  fi
  raw_snippets "$PWD" "$build"
  unrun=$(grep -o '^```[a-z]* tested:[a-z-]*$' docs/hosts.md | sed 's/.*tested://' | sort -u |
    comm -23 - <(sort -u "$work/snippets-run"))
  if [ -n "$unrun" ] && [ "${BUFKIT_REQUIRE_ALL_TARGETS:-0}" = 1 ]; then
    echo "error: docs/hosts.md's snippets" $unrun "were not run" >&2
    exit 1
  fi
  exit 0
fi

# The release: what build/dist/ holds for this platform, as a user unpacks or installs it.
version=$(sed -n 's/^project(bufkit VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dist=$PWD/build/dist
wheel=$dist/$(python3 -B -c 'import sys; sys.path[:0] = ["tools/release"]; import platforms
print(platforms.wheel_name(sys.argv[1]))' "$platform")
[ -f "$dist/bufkit-$version-$platform.tar.gz" ] ||
  { echo "error: build/dist/ holds no bufkit-$version-$platform.tar.gz: run tools/package.sh first" >&2; exit 1; }

mkdir -p "$work/archive" "$work/all"
tar xzf "$dist/bufkit-$version-$platform.tar.gz" -C "$work/archive"
python3 -m zipfile -e "$dist/bufkit-$version.zip" "$work/all"
for tree in "archive:$work/archive/bufkit-$version-$platform:lib" "all:$work/all/bufkit-$version:$platform"; do
  IFS=: read -r label root libdir <<<"$tree"
  context "$label"
  echo "-- $label: $(basename "$root"), unpacked"
  PYTHONPATH=$root/bindings/python check python-ctypes - python3 "$work/run_scenario.py" ctypes
  PYTHONPATH=$root/bindings/python snippet python "$out" python3
  if has_node; then
    # As a user of the folder does: koffi into bindings/node, then the folder into a project.
    npm install "${npm_quiet[@]}" --prefix "$root/bindings/node" >/dev/null
    node_project "$out/project" "$root/bindings/node"
    NODE_PATH=$out/project/node_modules check node-koffi - node bindings/node/run_scenario.js
    NODE_PATH=$out/project/node_modules snippet node "$out" node
    if [ -f "$root/wasm/bufkit-wasm.cjs" ]; then  # the all-platforms zip's wasm folder
      wasm_check "$out/project/node_modules"
    fi
  fi
  raw_snippets "$root" "$root/$libdir"
done

context wheel
if [ ! -f "$wheel" ]; then
  skip "the wheel for $platform (build/dist/ holds none: tools/package.sh needs python3-setuptools, python3-wheel and python3-build)"
elif ! /usr/bin/python3 -c 'import venv, ensurepip' 2>/dev/null; then
  skip "installing the wheel (needs python3-venv)"
else
  echo "-- $(basename "$wheel"), installed into a fresh venv"
  /usr/bin/python3 -m venv "$out/venv"
  "$out/venv/bin/python" -m pip install --no-index --quiet --disable-pip-version-check "$wheel"
  check python-ctypes - "$out/venv/bin/python" "$work/run_scenario.py" ctypes
  snippet python "$out" "$out/venv/bin/python"
  if ! /usr/bin/python3 -c 'import cffi' 2>/dev/null; then
    skip "the installed wheel's cffi binding (needs python3-cffi)"
  else
    echo "-- $(basename "$wheel"), installed into a fresh venv that sees Debian's cffi"
    /usr/bin/python3 -m venv --system-site-packages "$out/venv-cffi"
    "$out/venv-cffi/bin/python" -m pip install --no-index --quiet --disable-pip-version-check "$wheel"
    check python-cffi - "$out/venv-cffi/bin/python" "$work/run_scenario.py" cffi
    bundled=$("$out/venv-cffi/bin/python" -c 'import bufkit; print(bufkit.bundled_library())')
    if [ -f "$(dirname "$(dirname "$bundled")")/_cffi_calls.abi3.so" ]; then  # bufkit/ holds it
      "$out/venv-cffi/bin/python" "$work/test_package.py" "$bundled" cffi-compiled
    fi
  fi
fi

context npm
if ! has_node; then
  skip "installing the npm package (needs node and npm)"
else
  echo "-- bufkit-$version.tgz, installed into a fresh project"
  node_project "$out/project" "$dist/bufkit-$version.tgz"
  NODE_PATH=$out/project/node_modules check node-koffi - node bindings/node/run_scenario.js
  NODE_PATH=$out/project/node_modules snippet node "$out" node
  if [ -f "$out/project/node_modules/bufkit/wasm/bufkit-wasm.cjs" ]; then
    wasm_check "$out/project/node_modules"
    NODE_PATH=$out/project/node_modules snippet wasm "$out" node
  else
    skip "the npm package's loadWasm() (the package holds no wasm build: pack the wasm platform)"
  fi
fi
