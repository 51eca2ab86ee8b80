#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer (preset "fuzz": build-fuzz/) and fuzzes them.
#
#   tools/run-fuzz.sh [SECONDS [TARGET...]]
#
# Fuzzes each TARGET (default: every folder of fuzz/corpus/) for SECONDS
# (default 20), all targets at the same time, one process each. Extra
# libFuzzer options come from FUZZ_OPTIONS, e.g. FUZZ_OPTIONS="-workers=4
# -jobs=4" for four processes per target. The repository's seed and
# regression corpora are read, never written: new inputs go to
# build-fuzz/corpus/TARGET/, crashes to build-fuzz/crashes/TARGET/, logs to
# build-fuzz/logs/. JOBS limits the build's parallel jobs (default: every core).
# Exits non-zero when a target found a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/install-deps.sh --fuzz

seconds=${1:-20}
shift || true
if [ "$#" -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for folder in fuzz/corpus/*/; do
    targets+=("$(basename "$folder")")
  done
fi

# The preset "fuzz" of CMakePresets.json.
build_dir=build-fuzz
started=$(date +%s)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" --target "${targets[@]}"
built=$(date +%s)
echo "fuzz: built in $((built - started)) s; fuzzing ${targets[*]} for ${seconds} s each"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tools/lsan-suppressions.txt"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$build_dir/logs"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build_dir/corpus/$target" "$build_dir/crashes/$target" "$build_dir/work/$target"
  # The first corpus folder receives the new inputs; the repository's are only read.
  corpora=("$root/$build_dir/corpus/$target")
  for kind in seed regression; do
    if [ -d "fuzz/corpus/$target/$kind" ]; then
      corpora+=("$root/fuzz/corpus/$target/$kind")
    fi
  done
  # shellcheck disable=SC2086 # FUZZ_OPTIONS is a list of options
  (cd "$build_dir/work/$target" &&
    "$root/$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$root/$build_dir/crashes/$target/" ${FUZZ_OPTIONS:-} "${corpora[@]}" \
      >"$root/$build_dir/logs/$target.log" 2>&1) &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log=$build_dir/logs/$target.log
  if wait "${pids[$i]}"; then
    result=ok
  else
    result="FAILED (see $log and $build_dir/crashes/$target/)"
    status=1
  fi
  # With -jobs the runs are in the workers' own logs.
  runs=$({ cat "$log" "$build_dir/work/$target"/fuzz-*.log 2>/dev/null || true; } |
    sed -n 's/^stat::number_of_executed_units: *//p' | awk '{sum += $1} END {print sum + 0}')
  echo "fuzz: $target: $runs executions: $result"
  if [ "$result" != ok ]; then
    grep -h -m 3 -E 'ERROR|runtime error|check failed|SUMMARY' "$log" "$build_dir/work/$target"/fuzz-*.log 2>/dev/null || true
  fi
done
echo "fuzz: done in $(($(date +%s) - started)) s"
exit "$status"
