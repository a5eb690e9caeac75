#!/usr/bin/env bash
# Builds everything and runs every test; then runs the test suite again built
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and each
# libFuzzer target for a bounded time (build-fuzz/, 20 s each, side by side).
set -euo pipefail
cd "$(dirname "$0")/.."

# A test that fails is run once more before it counts: a race that a loaded
# machine shows now and then must still fail the command when it comes
# twice. One that passes on its second try is named at the end, so that a
# flaky test is seen and mended rather than hidden by the retry.
flaky="$(mktemp)"
reportFlaky() {
  if [ -s "$flaky" ]; then
    echo "Passed only on their second try:"
    sed 's/^/  /' "$flaky"
  fi
  rm -f "$flaky"
}
trap reportFlaky EXIT

# ctest in a build directory with the given options; the tests that failed
# are run again, and the command fails when one of them fails again.
runTests() {
  local dir=$1
  shift
  local failedLog="$dir/Testing/Temporary/LastTestsFailed.log"
  rm -f "$failedLog"
  if (cd "$dir" && ctest --output-on-failure "$@"); then return 0; fi
  [ -f "$failedLog" ] || return 1
  local first
  first="$(cut -d: -f2- "$failedLog" | sort)"
  echo "Running the failed tests of $dir once more:"
  local status=0
  # A rerun that passes leaves the log of the first run's failures as it was.
  (cd "$dir" && ctest --output-on-failure --rerun-failed "$@") || status=$?
  local again=""
  [ "$status" -eq 0 ] || again="$(cut -d: -f2- "$failedLog" | sort)"
  comm -23 <(echo "$first") <(echo "$again") | sed "s|^|$dir: |" >>"$flaky"
  return "$status"
}
bash tools/setup.sh
# The browser build, for the browser tests (ctest -L web) of the suite below.
bash tools/web.sh --build
runTests build -j"$(nproc)" --timeout 300

export CC=clang-14 CXX=clang++-14
export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
runTests build-asan -j"$(nproc)" --timeout 600

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzzers
runTests build-fuzz -L fuzz -j"$(nproc)"
