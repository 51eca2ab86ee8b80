#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs all tests.
#   tools/run-tests.sh             normal build in build/
#   tools/run-tests.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

build_dir=build
options=(-DKIV_WERROR=ON -DKIV_BUILD_TESTS=ON -DKIV_BUILD_BENCHMARKS=ON -DKIV_SANITIZE=OFF)
if [ "${1:-}" = "--sanitize" ]; then
  build_dir=build-asan
  options=(-DKIV_WERROR=ON -DKIV_BUILD_TESTS=ON -DKIV_BUILD_BENCHMARKS=OFF -DKIV_SANITIZE=ON
           -DCMAKE_BUILD_TYPE=Debug)
  # Any sanitizer report ends the test with an error.
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi

jobs=$(nproc)
cmake -S . -B "$build_dir" "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "$jobs"
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"
