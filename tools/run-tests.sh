#!/usr/bin/env bash
# Builds bufkit for every target and passes every test: Linux x86_64 (release, valgrind,
# ASan + UBSan), Linux i386 (release, valgrind, ASan + UBSan), Linux arm64 and armhf under
# qemu-user, the Windows x64 and x86 DLLs under Wine, and WebAssembly under node and headless
# Chromium; every target's session transcript must match the x86_64 release build's. README, CI and developers all run this one list.
# A target whose toolchain, emulator or Wine is missing is reported and skipped; CI installs
# them all, and with BUFKIT_REQUIRE_ALL_TARGETS=1 (as CI sets) a missing one fails the run
# instead.
#
# A failing stage does not stop the run. It ends with a table of every stage's passed,
# failed and skipped counts, the verdict, and last a line "N passed, N failed, N skipped";
# the exit status is 1 when anything failed. Each stage's output is kept in
# build/run-tests/<n>.log; a stage whose log cannot be written (a full disk) counts as
# failed, and the run goes on.
#   tools/run-tests.sh --only REGEX   only the stages whose title matches (grep -E), for
#                                     one stage: --only 'bindings', --only 'i386: every'
#   tools/run-tests.sh --list         the stages' titles, without running any
#   tools/run-tests.sh --stages FILE  the stages that FILE gives, as lines of the form
#                                     stage "title" one|tests command..., in place of these
#   tools/run-tests.sh --logs DIR     the logs in DIR instead of build/run-tests
set -euo pipefail
only='' listing=0 stage_list='' logs=build/run-tests
while [ $# -gt 0 ]; do
  case $1 in
    --only) only=${2:?--only needs a pattern}; shift 2 ;;
    --list) listing=1; shift ;;
    --stages) stage_list=$(realpath "${2:?--stages needs a file}"); shift 2 ;;
    --logs) logs=$(realpath -m "${2:?--logs needs a folder}"); shift 2 ;;
    *) echo "usage: tools/run-tests.sh [--only REGEX] [--list] [--stages FILE] [--logs DIR]" >&2
       exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
# Every build compiles in parallel, the workflow presets' builds included; set it lower to
# share a machine.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
jobs=$CMAKE_BUILD_PARALLEL_LEVEL
if [ "$listing" = 0 ]; then
  rm -rf "$logs" 2>/dev/null || true
  mkdir -p "$logs" 2>/dev/null || echo "warning: cannot make $logs: every stage will count as failed"
fi

rows=()  # one per stage: "passed failed skipped title"

# tally <log> <counting> <status>: "passed failed skipped" of one stage's output, where every
# line the run prints beginning with "skipped" counts one skip.
#   tests    ctest's summaries, else gtest's, with the tests they report skipped
#   bindings the bindings check's lines: a binding or snippet that matched, a skip, an error
#   release  the release check's lines: each check that held, each FAILED, each skip
#   one      the stage is one check, passed when it exits 0 and its last line is no skip
tally() {
  awk -v counting="$2" -v status="$3" '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      ctest = 1; total += $NF; ctest_failed += $4 }
    /^[ \t]+[0-9]+ - .* \(Skipped\)$/ { ctest_skipped++ }
    /^\[  PASSED  \] [0-9]+ tests?\./ { gtest_passed += $4 }
    /^\[  FAILED  \] [0-9]+ tests?[.,]/ { gtest_failed += $4 }
    /^\[  SKIPPED \] [0-9]+ tests?[.,]/ { gtest_skipped += $4 }
    /^No tests were found/ { no_tests++ }
    NF { last = $0 }
    /^skipped/ { skips++ }
    /^FAILED: / { release_failed++ }
    /^error: / { errors++ }
    /: same (declarations and )?transcript as|: docs\/hosts.md.s snippet prints|^reference host: / {
      bindings_passed++ }
    /^checksums: |: a host linked with .*-lbufkit.* runs$|: README.txt.s example runs: |: .* loads, digest |: .* runs, finding the library|: .* --version: / {
      release_passed++ }
    /: the package and the .* library, as RECORD lists them$|: the Node.js binding and the libraries of / {
      release_passed++ }
    END {
      if (counting == "tests" && ctest) {
        passed = total - ctest_failed - ctest_skipped; failed = ctest_failed
        skipped = ctest_skipped + skips
      } else if (counting == "tests") {
        passed = gtest_passed; failed = gtest_failed; skipped = gtest_skipped + skips
      } else if (counting == "bindings") {
        passed = bindings_passed; failed = errors; skipped = skips
      } else if (counting == "release") {
        passed = release_passed; failed = release_failed; skipped = skips
      } else {
        passed = status == 0 && last !~ /^skipped/; skipped = skips
      }
      # A stage that failed where its output shows no failing test (a build error), and a
      # test stage that found no tests, count one failure.
      if ((status != 0 || (counting == "tests" && no_tests)) && failed == 0) failed = 1
      if (status == 0 && counting != "one" && passed + failed == 0) passed = 1
      print passed + 0, failed + 0, skipped + 0
    }' "$1"
}

# chosen <title>: whether the run takes this stage (--only, --list).
last_chosen=0
chosen() {
  last_chosen=0
  if [ -n "$only" ] && ! grep -qE -- "$only" <<<"$1"; then return 1; fi
  if [ "$listing" = 1 ]; then
    echo "$1"
    return 1
  fi
  last_chosen=1
}

# stage <title> <counting> <command...>: runs one stage and records its counts. Its output
# is shown and kept with the tree's own folder cut from every line, so printed paths are
# relative to the tree. A stage whose log could not be written whole counts one failure:
# its counts would come from part of its output.
stage() {
  local title=$1 counting=$2
  shift 2
  chosen "$title" || return 0
  local log="$logs/$((${#rows[@]} + 1)).log" statuses
  echo
  echo "== $title"
  set +e
  "$@" 2>&1 | sed -u "s|$PWD/||g" | tee "$log"
  statuses=("${PIPESTATUS[@]}")
  set -e
  if [ "${statuses[2]}" != 0 ]; then
    echo "error: $log could not be written: the stage counts as failed"
    rows+=("0 1 0 $title (its log could not be written)")
  else
    rows+=("$(tally "$log" "$counting" "${statuses[0]}") $title")
  fi
}

# skip <what>: a stage that cannot run here, with the reason; with
# BUFKIT_REQUIRE_ALL_TARGETS=1 a failure instead.
skip() {
  if [ "$listing" = 1 ]; then
    echo "(skipped here: $1)"
    return 0
  fi
  chosen "$1" || return 0
  echo
  if [ "${BUFKIT_REQUIRE_ALL_TARGETS:-0}" = 1 ]; then
    echo "error: $1 is required here"
    rows+=("0 1 0 $1")
  else
    echo "skipped: $1"
    rows+=("0 0 1 $1")
  fi
}

# not_here <target> <tests>: tests that cannot run on a target, with the reason (README's
# platform table says the same); one skip of the stage before.
not_here() {
  [ "$last_chosen" = 1 ] || return 0
  echo "skipped on $1: $2"
  local last=${rows[-1]}
  read -r passed failed skipped title <<<"$last"
  rows[-1]="$passed $failed $((skipped + 1)) $title"
}

memcheck() {  # memcheck <build dir>: the behaviour and fault-injection tests
  local status=0
  for tests in bufkit_behaviour_tests bufkit_fault_tests; do
    BUFKIT_LIBRARY="$PWD/$1/libbufkit.so" valgrind -q --error-exitcode=1 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect "$1/tests/$tests" --gtest_brief=1 || status=1
  done
  return $status
}
have_multilib() { echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; }
have_emscripten() {  # emcc, and the acorn its optimizer needs under the node on the PATH
  command -v emcc >/dev/null && command -v node >/dev/null &&
    NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} node -e 'require("acorn")' 2>/dev/null
}
have_cross() {  # have_cross <triple>: clang, lld and the cross sysroot link a C++ program
  command -v clang++-14 >/dev/null && command -v "$1-readelf" >/dev/null &&
    echo 'int main(){}' | clang++-14 --target="$1" -fuse-ld=lld -x c++ - -o /dev/null 2>/dev/null
}
release_build() { cmake --preset release && cmake --build --preset release -j "$jobs"; }
wine_workflow() {  # wine_workflow <preset> <wine arch>
  # One prefix per target (the test presets name it), made before the tests start in
  # parallel: Wine's first start in a new prefix is slow and must not race itself.
  WINEPREFIX="$PWD/build/wine-${1#windows-}" WINEARCH=$2 WINEDEBUG=-all \
    sh -c 'wineboot --init && wineserver --wait' && cmake --workflow --preset "$1"
}
fuzz() {  # exit 2 from tools/fuzz.sh: a tool is missing
  local status=0
  tools/fuzz.sh || status=$?
  if [ "$status" = 2 ] && [ "${BUFKIT_REQUIRE_ALL_TARGETS:-0}" != 1 ]; then
    echo "skipped: differential fuzzing (needs clang-14 libfuzzer-14-dev and libssl-dev)"
    return 0
  fi
  return "$status"
}
release() { tools/package.sh --built && python3 tools/release/check_release.py --built; }

# summarize: the table, the verdict and the totals; fails when any stage failed.
summarize() {
  [ "$listing" = 0 ] || return 0
  echo
  echo "== Summary"
  printf '%7s %7s %8s  %s\n' passed failed skipped stage
  local total_passed=0 total_failed=0 total_skipped=0 failed_stages=() row passed failed skipped title
  for row in "${rows[@]}"; do
    read -r passed failed skipped title <<<"$row"
    printf '%7d %7d %8d  %s\n' "$passed" "$failed" "$skipped" "$title"
    total_passed=$((total_passed + passed))
    total_failed=$((total_failed + failed))
    total_skipped=$((total_skipped + skipped))
    [ "$failed" = 0 ] || failed_stages+=("$title")
  done
  echo
  if [ "${#rows[@]}" = 0 ]; then
    echo "verdict: FAILED, no stage matches --only '$only'"
    total_failed=1
  elif [ "$total_failed" = 0 ]; then
    echo "verdict: PASSED, every stage (${#rows[@]})"
  else
    echo "verdict: FAILED, ${#failed_stages[@]} of ${#rows[@]} stages:"
    printf '  %s\n' "${failed_stages[@]}"
  fi
  echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
  [ "$total_failed" = 0 ]
}

if [ -n "$stage_list" ]; then
  # shellcheck source=/dev/null
  . "$stage_list"
  summarize
  exit
fi

stage "Linux x86_64: release build" one release_build
# Every state a power cut may leave at each call of each way the release build saves a file.
if command -v python3 >/dev/null && command -v strace >/dev/null; then
  stage "Linux x86_64: power cuts at every call of each save strategy, in a file system that keeps only what was flushed" \
    one python3 tests/files/power_cut_explorer.py --library build/release/libbufkit.so \
    --host build/release/tests/bufkit_power_cut_host
else
  skip "the power-cut explorer (needs python3 and strace)"
fi
stage "Linux x86_64: the reference session transcript, which every other target must match" \
  tests ctest --preset release -R '^bufkit_transcript$'
# The wasm build comes before the bindings' check, which runs the npm package's loadWasm()
# over it.
if have_emscripten; then
  stage "WebAssembly: both modules, the transcript, the stored digests, both hex coders and the playground, under node and headless Chromium" \
    tests cmake --workflow --preset wasm
  not_here wasm "the tests that load the library afresh or plant faults in it (a wasm program \
links the library once; node_test.mjs checks a fresh module through the shipped loader), the \
C++ suite's sparse-file test (emscripten's truncate keeps 32 bits; node_test.mjs checks files \
past 2 GiB through the shipped modules), the bind-mount, pipe, signal and address-space tests \
(Node's file layer has no mounts, signals or fork), the tests of the process's own descriptors \
(the module holds none of the Node.js process's; node_test.mjs checks that their names fail), \
the in-place rewrite tests (they need Linux's file attributes), valgrind and the sanitizers"
  if ! command -v chromium >/dev/null; then
    skip "the wasm build's browser tests (needs chromium)"
  fi
else
  skip "WebAssembly (needs emscripten, node-acorn and node)"
fi
stage "Linux x86_64: the shared scenario through the Python, LuaJIT, Node.js and C# bindings" \
  bindings bindings/check.sh build/release
stage "Linux x86_64: behaviour and fault-injection tests under valgrind memcheck" \
  tests memcheck build/release
not_here "valgrind and the sanitizers" "the out-of-memory tests under an address-space cap \
(the checker's own memory does not fit under it; the failing-heap fault tests run)"
stage "Linux x86_64: every test under AddressSanitizer + UndefinedBehaviorSanitizer" \
  tests cmake --workflow --preset asan-ubsan

if have_multilib; then
  stage "Linux i386: every test" tests cmake --workflow --preset linux-i386
  stage "Linux i386: behaviour and fault-injection tests under valgrind memcheck" \
    tests memcheck build/linux-i386
  stage "Linux i386: every test under AddressSanitizer + UndefinedBehaviorSanitizer" \
    tests cmake --workflow --preset linux-i386-asan-ubsan
  if ! grep -q '^OPENSSL_CRYPTO_LIBRARY:FILEPATH=.*i386' build/linux-i386/CMakeCache.txt 2>/dev/null; then
    skip "the OpenSSL oracle tests and the fuzz corpus replay on Linux i386 (needs libssl-dev:i386)"
  fi
  # Debian's 32-bit LuaJIT cannot be installed beside the 64-bit one: .ci/run unpacks it
  # here (its library, libluajit-5.1-2:i386, installs beside the other).
  luajit_i386=build/tools/luajit-i386/usr/bin/luajit
  if [ -x "$luajit_i386" ]; then
    stage "Linux i386: the LuaJIT binding's scenario, float reads and snippets under a 32-bit LuaJIT" \
      one bindings/check.sh --luajit "$luajit_i386" build/linux-i386
  else
    skip "the LuaJIT binding on Linux i386 (needs Debian's luajit:i386 unpacked into build/tools/luajit-i386, as .ci/run does, and libluajit-5.1-2:i386)"
  fi
else
  skip "Linux i386 (needs gcc-multilib g++-multilib libgtest-dev:i386)"
fi

for target in linux-arm64:aarch64-linux-gnu:qemu-aarch64 linux-armhf:arm-linux-gnueabihf:qemu-arm; do
  IFS=: read -r preset triple qemu <<<"$target"
  if have_cross "$triple" && command -v "$qemu" >/dev/null; then
    stage "$preset: every test under $qemu" tests cmake --workflow --preset "$preset"
    not_here "$preset" "the OpenSSL oracle tests and the fuzz corpus replay (no OpenSSL in the \
cross libraries; the stored digests, which the oracle checks on x86_64 and i386 in this run, \
are checked here), and the out-of-memory tests under an address-space cap (qemu-user does \
not enforce it; the failing-heap fault tests run here)"
  else
    skip "$preset (needs clang-14 lld-14 qemu-user and the $triple cross libc6-dev, libstdc++-12-dev and binutils)"
  fi
done

for target in windows-x64:x86_64:win64 windows-x86:i686:win32; do
  IFS=: read -r preset arch winearch <<<"$target"
  if command -v "$arch-w64-mingw32-g++-posix" >/dev/null && command -v wine >/dev/null; then
    stage "$preset: every test under Wine" tests wine_workflow "$preset" "$winearch"
    not_here "$preset" "the OpenSSL oracle tests (no OpenSSL for mingw-w64; the stored \
digests, which the oracle checks on Linux in this run, are checked here), the fuzz corpus \
replay (its harness and model need OpenSSL and POSIX files), and the out-of-memory tests \
under an address-space cap (no fork or setrlimit; the failing-heap fault tests run here)"
  else
    skip "$preset (needs g++-mingw-w64-${arch//_/-} and Wine)"
  fi
done

stage "Differential fuzzing against the model for ${BUFKIT_FUZZ_SECONDS:-60} s (clang 14, libFuzzer, ASan + UBSan)" \
  one fuzz
# Planted faults: every one must be caught by the tests or the fuzzer.
stage "Planted faults: the suite must catch each" one tools/mutants/run.sh --quick --jobs "$jobs"

if command -v python3 >/dev/null; then
  stage "Release: the archives and packages of every target built above, unpacked and loaded as a user would" \
    release release
  stage "Release: the bindings from the unpacked archives, the installed wheel and npm package" \
    bindings bindings/check.sh --release build/release
  stage "Release: the x86_64, arm64 and Windows x64 archives packed again from a clone in another folder, byte for byte the same" \
    one python3 tools/release/check_reproducible.py
else
  skip "the release archives and their check (need python3)"
fi

stage "Linux x86_64: every test of the release build" tests ctest --preset release

summarize
