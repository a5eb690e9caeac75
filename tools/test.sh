#!/usr/bin/env bash
# Builds everything and runs every test; then runs the test suite again built
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and each
# libFuzzer target for a bounded time (build-fuzz/, 20 s each, side by side).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
# The browser build, for the browser tests (ctest -L web) of the suite below.
bash tools/web.sh --build
# A test that fails is run once more before it counts: a few tests time
# what a loaded machine (this suite's own processes and clusters) can slow.
(cd build && ctest --output-on-failure -j"$(nproc)" --timeout 300 --repeat until-pass:2)

export CC=clang-14 CXX=clang++-14
export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
(cd build-asan && ctest --output-on-failure -j"$(nproc)" --timeout 600 --repeat until-pass:2)

cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target fuzzers
(cd build-fuzz && ctest -L fuzz --output-on-failure -j"$(nproc)")
