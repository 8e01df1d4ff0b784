#!/usr/bin/env bash
# Builds bufkit for every target and passes every test: Linux x86_64 (release, valgrind,
# ASan + UBSan), Linux i386 (release, valgrind, ASan + UBSan), Linux arm64 and armhf under
# qemu-user, and the Windows x64 and x86 DLLs under Wine; every target's session transcript
# must match the x86_64 release build's. README, CI and developers all run this one list.
# A target whose toolchain, emulator or Wine is missing is reported and skipped; CI installs
# them all, and with BUFKIT_REQUIRE_ALL_TARGETS=1 (as CI sets) a missing one fails the run
# instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every build compiles in parallel, the workflow presets' builds included; set it lower to
# share a machine.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
jobs=$CMAKE_BUILD_PARALLEL_LEVEL

stage() { echo; echo "== $*"; }
skip() {
  if [ "${BUFKIT_REQUIRE_ALL_TARGETS:-0}" = 1 ]; then
    echo "error: $1 is required here" >&2
    exit 1
  fi
  echo "skipped: $1"
}
memcheck() {  # memcheck <build dir>: the behaviour and fault-injection tests
  for tests in bufkit_behaviour_tests bufkit_fault_tests; do
    BUFKIT_LIBRARY="$PWD/$1/libbufkit.so" valgrind -q --error-exitcode=1 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect "$1/tests/$tests" --gtest_brief=1
  done
}
have_multilib() { echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; }
have_cross() {  # have_cross <triple>: clang, lld and the cross sysroot link a C++ program
  command -v clang++-14 >/dev/null && command -v "$1-readelf" >/dev/null &&
    echo 'int main(){}' | clang++-14 --target="$1" -fuse-ld=lld -x c++ - -o /dev/null 2>/dev/null
}

stage "Linux x86_64: release build"
cmake --preset release
cmake --build --preset release -j "$jobs"
stage "Linux x86_64: the reference session transcript, which every other target must match"
ctest --preset release -R '^bufkit_transcript$'
stage "Linux x86_64: the shared scenario through the Python, LuaJIT and Node.js bindings"
bindings/check.sh build/release
stage "Linux x86_64: behaviour and fault-injection tests under valgrind memcheck"
memcheck build/release
stage "Linux x86_64: every test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --workflow --preset asan-ubsan

if have_multilib; then
  stage "Linux i386: every test"
  cmake --workflow --preset linux-i386
  stage "Linux i386: behaviour and fault-injection tests under valgrind memcheck"
  memcheck build/linux-i386
  stage "Linux i386: every test under AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake --workflow --preset linux-i386-asan-ubsan
else
  skip "Linux i386 (needs gcc-multilib g++-multilib libgtest-dev:i386)"
fi

for target in linux-arm64:aarch64-linux-gnu:qemu-aarch64 linux-armhf:arm-linux-gnueabihf:qemu-arm; do
  IFS=: read -r preset triple qemu <<<"$target"
  if have_cross "$triple" && command -v "$qemu" >/dev/null; then
    stage "$preset: every test under $qemu"
    cmake --workflow --preset "$preset"
  else
    skip "$preset (needs clang-14 lld-14 qemu-user and the $triple cross libc6-dev, libstdc++-12-dev and binutils)"
  fi
done

for target in windows-x64:x86_64:win64 windows-x86:i686:win32; do
  IFS=: read -r preset arch winearch <<<"$target"
  if command -v "$arch-w64-mingw32-g++-posix" >/dev/null && command -v wine >/dev/null; then
    stage "$preset: every test under Wine"
    # One prefix per target (the test presets name it), made before the tests start in
    # parallel: Wine's first start in a new prefix is slow and must not race itself.
    WINEPREFIX="$PWD/build/wine-${preset#windows-}" WINEARCH=$winearch WINEDEBUG=-all \
      sh -c 'wineboot --init && wineserver --wait'
    cmake --workflow --preset "$preset"
  else
    skip "$preset (needs g++-mingw-w64-${arch//_/-} and Wine)"
  fi
done

if command -v clang++-14 >/dev/null && [ -e "$(clang++-14 -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
  stage "Differential fuzzing against the model for ${BUFKIT_FUZZ_SECONDS:-60} s (clang 14, libFuzzer, ASan + UBSan)"
  cmake --preset fuzz
  cmake --build --preset fuzz -j "$jobs"
  if [ -x build/fuzz/fuzz/bufkit_differential_fuzzer ]; then
    rm -rf build/fuzz/new-inputs && mkdir -p build/fuzz/new-inputs
    build/fuzz/fuzz/bufkit_differential_fuzzer -max_total_time="${BUFKIT_FUZZ_SECONDS:-60}" \
      -max_len=512 -print_final_stats=1 build/fuzz/new-inputs fuzz/corpus 2>&1 |
      grep -E "^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)|mismatch|ERROR"
    test "${PIPESTATUS[0]}" -eq 0
  else
    skip "differential fuzzing (its model digests with OpenSSL: needs libssl-dev)"
  fi
else
  skip "differential fuzzing (needs clang-14 libfuzzer-14-dev)"
fi

# Planted faults: every one must be caught by the tests or the fuzzer. Machines with few
# cores run one fault of each layer, so that CI keeps to its time.
stage "Planted faults: the suite must catch each"
if [ "$jobs" -ge 4 ]; then
  tools/mutants/run.sh --quick
else
  tools/mutants/run.sh --quick --one-per-layer
fi

if command -v python3 >/dev/null; then
  stage "Release: the archives of every target built above, unpacked and loaded as a user would"
  tools/package.sh --built
  python3 tools/release/check_release.py --built
else
  skip "the release archives and their check (need python3)"
fi

stage "Linux x86_64: every test of the release build"
ctest --preset release
