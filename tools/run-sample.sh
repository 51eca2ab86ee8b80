#!/usr/bin/env bash
# Installs the dependencies, builds the host and the plug-in, and runs the
# automatic exposure correction on the bundled sample (or on IN OUT if given).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
# The same configuration as tools/run-tests.sh, so the two share one build.
cmake -S . -B build -DKIV_WERROR=ON -DKIV_BUILD_TESTS=ON -DKIV_BUILD_BENCHMARKS=ON -DKIV_SANITIZE=OFF >/dev/null
cmake --build build -j "$(nproc)" --target imageeng kiv_Adjustment >/dev/null

input=${1:-samples/underexposed-room.png}
output=${2:-out/underexposed-room-auto.png}
mkdir -p "$(dirname "$output")"
build/ImageEngine/Host/imageeng/imageeng scripts/auto-exposure.lua "$input" "$output"
echo "result: $(realpath "$output")"
