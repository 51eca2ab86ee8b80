#!/usr/bin/env bash
# Cross-builds the module's classes for 32-bit Windows (MinGW-w64) and runs
# their tests under Wine: filter_tests, analysis_tests, the table dump and
# the module's outputs against a native build's, and the check of the DLL's
# exports.
#   tools/run-windows-tests.sh     builds in build-windows/
# JOBS sets the parallel build and test jobs (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh --windows

# Presets "windows-native" and "windows" of CMakePresets.json; their folders
# and Wine prefix are the ones below.
build_dir=build-windows
jobs=${JOBS:-$(nproc)}
export WINEPREFIX="$PWD/$build_dir/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Wine sets up a new prefix on its first start, which takes a while: do it
# while the compilers run.
mkdir -p "$build_dir"
wineboot --init >"$build_dir/wineboot.log" 2>&1 &
wineboot_pid=$!
stop_wine() {
  wait "$wineboot_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
}
trap stop_wine EXIT

# The reference for the comparisons: the same sources built natively.
cmake --preset windows-native >/dev/null
cmake --build --preset windows-native -j "$jobs"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

if ! wait "$wineboot_pid"; then
  cat "$build_dir/wineboot.log" >&2
  echo "wineboot failed" >&2
  exit 1
fi
ctest --preset windows -j "$jobs"
