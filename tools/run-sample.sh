#!/usr/bin/env bash
# Installs the dependencies, builds the host and the plug-in, and runs the
# automatic exposure correction on the bundled sample (or on IN OUT if given).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
# The preset of tools/run-tests.sh, so the two share one build.
cmake --preset default >/dev/null
cmake --build --preset default -j "${JOBS:-$(nproc)}" --target imageeng kiv_Adjustment >/dev/null

input=${1:-samples/underexposed-room.png}
output=${2:-out/underexposed-room-auto.png}
mkdir -p "$(dirname "$output")"
build/ImageEngine/Host/imageeng/imageeng scripts/auto-exposure.lua "$input" "$output"
echo "result: $(realpath "$output")"
