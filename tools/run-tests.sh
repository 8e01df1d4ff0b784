#!/usr/bin/env bash
# Builds bufkit and passes every test: the release build's tests, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the behaviour tests under valgrind.
# Later stages are added here, so that README, CI and developers run one and the same list.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset release
cmake --workflow --preset asan-ubsan

echo "== behaviour tests under valgrind memcheck"
BUFKIT_LIBRARY="$PWD/build/release/libbufkit.so" valgrind -q --error-exitcode=1 \
  --leak-check=full --errors-for-leak-kinds=definite,indirect \
  build/release/tests/bufkit_behaviour_tests --gtest_brief=1
