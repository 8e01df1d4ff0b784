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
# Tests that cannot run on a target, with the reason; README's platform table says the same.
not_here() { echo "skipped on $1: $2"; }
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
stage "Linux x86_64: the shared scenario through the Python, LuaJIT, Node.js and C# bindings"
bindings/check.sh build/release
stage "Linux x86_64: behaviour and fault-injection tests under valgrind memcheck"
memcheck build/release
not_here "valgrind and the sanitizers" "the out-of-memory tests under an address-space cap \
(the checker's own memory does not fit under it; the failing-heap fault tests run)"
stage "Linux x86_64: every test under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --workflow --preset asan-ubsan

if have_multilib; then
  stage "Linux i386: every test"
  cmake --workflow --preset linux-i386
  stage "Linux i386: behaviour and fault-injection tests under valgrind memcheck"
  memcheck build/linux-i386
  stage "Linux i386: every test under AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake --workflow --preset linux-i386-asan-ubsan
  if ! grep -q '^OPENSSL_CRYPTO_LIBRARY:FILEPATH=.*i386' build/linux-i386/CMakeCache.txt; then
    skip "the OpenSSL oracle tests and the fuzz corpus replay on Linux i386 (needs libssl-dev:i386)"
  fi
else
  skip "Linux i386 (needs gcc-multilib g++-multilib libgtest-dev:i386)"
fi

for target in linux-arm64:aarch64-linux-gnu:qemu-aarch64 linux-armhf:arm-linux-gnueabihf:qemu-arm; do
  IFS=: read -r preset triple qemu <<<"$target"
  if have_cross "$triple" && command -v "$qemu" >/dev/null; then
    stage "$preset: every test under $qemu"
    cmake --workflow --preset "$preset"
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
    stage "$preset: every test under Wine"
    # One prefix per target (the test presets name it), made before the tests start in
    # parallel: Wine's first start in a new prefix is slow and must not race itself.
    WINEPREFIX="$PWD/build/wine-${preset#windows-}" WINEARCH=$winearch WINEDEBUG=-all \
      sh -c 'wineboot --init && wineserver --wait'
    cmake --workflow --preset "$preset"
    not_here "$preset" "the OpenSSL oracle tests (no OpenSSL for mingw-w64; the stored \
digests, which the oracle checks on Linux in this run, are checked here), the fuzz corpus \
replay (its harness and model need OpenSSL and POSIX files), and the out-of-memory tests \
under an address-space cap (no fork or setrlimit; the failing-heap fault tests run here)"
  else
    skip "$preset (needs g++-mingw-w64-${arch//_/-} and Wine)"
  fi
done

stage "Differential fuzzing against the model for ${BUFKIT_FUZZ_SECONDS:-60} s (clang 14, libFuzzer, ASan + UBSan)"
fuzz_status=0
tools/fuzz.sh || fuzz_status=$?
case $fuzz_status in
  0) ;;
  2) skip "differential fuzzing (needs clang-14 libfuzzer-14-dev and libssl-dev)" ;;
  *) exit 1 ;;
esac

# Planted faults: every one must be caught by the tests or the fuzzer.
stage "Planted faults: the suite must catch each"
tools/mutants/run.sh --quick --jobs "$jobs"

if command -v python3 >/dev/null; then
  stage "Release: the archives and packages of every target built above, unpacked and loaded as a user would"
  tools/package.sh --built
  python3 tools/release/check_release.py --built
  stage "Release: the bindings from the unpacked archives, the installed wheel and npm package"
  bindings/check.sh --release build/release
else
  skip "the release archives and their check (need python3)"
fi

stage "Linux x86_64: every test of the release build"
ctest --preset release
