#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs all tests, with the
# configuration of a preset of CMakePresets.json.
#   tools/run-tests.sh                 preset "default": normal build in build/,
#                                      then the plug-in and host suites once
#                                      more on the plain loops (test preset
#                                      "plain-loops")
#   tools/run-tests.sh --sanitize      preset "sanitize": AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   tools/run-tests.sh --preset NAME   any other preset (cmake --list-presets)
# JOBS sets the parallel build and test jobs (default: nproc). KIV_SAMPLE_DIR
# names the folder of photographs for the photograph tests (kept in the
# build's cache; default ../shared/samples beside the checkout); the last
# line says whether they ran or were skipped.
set -euo pipefail
# A relative folder is meant from where the command was given.
if [ -n "${KIV_SAMPLE_DIR:-}" ]; then
  KIV_SAMPLE_DIR=$(realpath -m -- "$KIV_SAMPLE_DIR")
fi
cd "$(dirname "$0")/.."

preset=default
case "${1:-}" in
"") ;;
--sanitize) preset=sanitize ;;
--preset)
  preset=${2:?--preset needs a name}
  ;;
*)
  echo "usage: tools/run-tests.sh [--sanitize | --preset NAME]" >&2
  exit 2
  ;;
esac

bash tools/install-deps.sh

# The photographs the photograph tests read (tests/support/SamplePhotographs.h).
photographs=(astronaut.png camera.png chelsea.png coffee.png rocket.jpg)
build_dir=""
report_photographs() {
  local samples found=0 name
  [ -f "$build_dir/CMakeCache.txt" ] || return 0
  samples=$(sed -n 's/^KIV_SAMPLE_DIR:PATH=//p' "$build_dir/CMakeCache.txt")
  [ -n "$samples" ] || return 0
  for name in "${photographs[@]}"; do
    [ -f "$samples/$name" ] && found=$((found + 1))
  done
  if [ "$found" -eq "${#photographs[@]}" ]; then
    echo "photograph tests: ran on the photographs in $samples"
  elif [ "$found" -eq 0 ]; then
    echo "photograph tests: skipped, no photographs in $samples (${photographs[*]});" \
         "to run them: KIV_SAMPLE_DIR=FOLDER tools/run-tests.sh"
  else
    echo "photograph tests: $samples holds only $found of ${photographs[*]}, so some were skipped;" \
         "to run them all: KIV_SAMPLE_DIR=FOLDER tools/run-tests.sh"
  fi
}
trap report_photographs EXIT

jobs=${JOBS:-$(nproc)}
configure=(cmake --preset "$preset")
if [ -n "${KIV_SAMPLE_DIR:-}" ]; then
  configure+=("-DKIV_SAMPLE_DIR=$KIV_SAMPLE_DIR")
fi
build_dir=$("${configure[@]}" | sed -n 's/^-- Build files have been written to: //p')
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
if [ "$preset" = default ]; then
  ctest --preset plain-loops -j "$jobs"
fi
