#!/usr/bin/env bash
# The builds that show the results are the same everywhere, each with its
# preset of CMakePresets.json and building only the targets it tests:
#   tools/run-variant-tests.sh --i386   the whole suite in a 32-bit x86 build
#                                      (build-i386/), then the 32-bit imageeng
#                                      against the 64-bit one on the bundled sample
#   tools/run-variant-tests.sh --lua52  the suites that touch Lua (engine,
#                                      plug-in, host, bundled scripts) against
#                                      Lua 5.2 (build-lua52/)
#   tools/run-variant-tests.sh --lua54  the same against Lua 5.4 (build-lua54/)
# Without an option, all three. (The plain loops are tested in the default build:
# tools/run-tests.sh.) Installs what they need first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh --variants

# JOBS sets the parallel build and test jobs (default: nproc).
jobs=${JOBS:-$(nproc)}
# What a stage that builds only some test binaries leaves out: the entries of
# the binaries it did not build (<target>_NOT_BUILT) and the tests that need
# other targets. The corpus replays need their fuzz target built: the Lua
# stages build and replay only the one that drives the script functions.
partial='_NOT_BUILT$|^FilterTables\.|^Install\.|^PluginBorder\.'

stage_start() {
  stage_name=$1
  stage_began=$(date +%s)
  echo "== $stage_name"
}
stage_end() {
  echo "== $stage_name: $(($(date +%s) - stage_began)) s"
}

# Runs the bundled scripts on the bundled sample with the 64-bit imageeng and
# with `other`, and fails unless the images and the printed suggestion agree
# byte for byte. The extreme pair is the tone curve's widest arithmetic.
compare_with_64_bit() {
  local other=$1 native=build/ImageEngine/Host/imageeng/imageeng
  if [ ! -x "$native" ]; then
    cmake --preset default >/dev/null
    cmake --build --preset default -j "$jobs" --target imageeng kiv_Adjustment >/dev/null
  fi
  local root=$PWD work sample=$PWD/samples/underexposed-room.png
  work=$(mktemp -d)
  # The extreme pair lies outside the bundled script's ranges: a test script
  # hands it to the module as it is.
  local runs=(
    "scripts/auto-exposure.lua"
    "scripts/set-exposure.lua 10 20 1.2 10 40 0"
    "scripts/set-exposure.lua -15 35 0.6 60 0 1"
    "tests/host/scripts/set-exposure-unchecked.lua 2147483647 -2147483648 1 0 0 0"
  )
  local run side binary words
  for run in "${runs[@]}"; do
    read -r -a words <<<"$run"
    # Each side in a folder of its own under the same relative name, so that
    # what the scripts print is comparable too.
    for side in 64 32; do
      binary=$root/$native
      [ "$side" = 32 ] && binary=$root/$other
      mkdir -p "$work/$side"
      (cd "$work/$side" && "$binary" "$root/${words[0]}" "$sample" out.ppm "${words[@]:1}" >out.txt)
    done
    if ! cmp -s "$work/64/out.ppm" "$work/32/out.ppm" || ! cmp -s "$work/64/out.txt" "$work/32/out.txt"; then
      echo "the 32-bit imageeng differs from the 64-bit one: $run" >&2
      rm -rf "$work"
      return 1
    fi
  done
  rm -rf "$work"
  echo "32-bit and 64-bit imageeng agree on ${#runs[@]} runs over $sample"
}

run_i386() {
  stage_start "32-bit x86 build and tests"
  if [ "$(dpkg --print-architecture)" != "amd64" ]; then
    echo "not an amd64 machine: skipped"
    return 0
  fi
  cmake --preset i386 >/dev/null
  cmake --build --preset i386 -j "$jobs"
  ctest --preset i386 -j "$jobs"
  compare_with_64_bit build-i386/ImageEngine/Host/imageeng/imageeng
  stage_end
}

# run_lua VERSION: the suites that touch Lua, built against that Lua (preset
# lua52 for 5.2, lua54 for 5.4).
run_lua() {
  local preset=lua${1/./}
  stage_start "Lua $1 build and tests"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target engine_tests output_stuff_tests plugin_tests check_bitmap_tests host_tests \
    batch_tests batch_parts_tests script_tests fuzz_script_functions
  ctest --preset "$preset" -j "$jobs" -E "$partial|^Fuzz\."
  ctest --preset "$preset" -j "$jobs" -R '^Fuzz\.fuzz_script_functions\.'
  stage_end
}

case "${1:-all}" in
--i386) run_i386 ;;
--lua52) run_lua 5.2 ;;
--lua54) run_lua 5.4 ;;
all)
  run_i386
  run_lua 5.2
  run_lua 5.4
  ;;
*)
  echo "usage: tools/run-variant-tests.sh [--i386 | --lua52 | --lua54]" >&2
  exit 2
  ;;
esac
