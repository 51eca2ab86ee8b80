#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs all tests, with the
# configuration of a preset of CMakePresets.json.
#   tools/run-tests.sh                 preset "default": normal build in build/,
#                                      then the plug-in and host suites once
#                                      more on the plain loops (test preset
#                                      "plain-loops")
#   tools/run-tests.sh --sanitize      preset "sanitize": AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   tools/run-tests.sh --preset NAME   any other preset (cmake --list-presets)
# JOBS sets the parallel build and test jobs (default: nproc).
set -euo pipefail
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

jobs=${JOBS:-$(nproc)}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
if [ "$preset" = default ]; then
  ctest --preset plain-loops -j "$jobs"
fi
