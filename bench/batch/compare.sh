#!/usr/bin/env bash
# The batch benchmark: one folder of photographs corrected three ways, side
# by side in one run, on the same files:
#   imageeng -j J      scripts/auto-exposure.lua IN... OUT/   (J workers)
#   imageeng -j 1      the same, one file at a time
#   xargs -P J         one imageeng per file, J at a time
# and the outputs of the three compared byte for byte. Targets: -j J takes at
# most 1/6 of the time of -j 1, and no more than xargs -P J.
#   bench/batch/compare.sh [COUNT [J]]     defaults: 60 photographs, J = cores
#   ROUNDS=N (default 3): how often the three take turns; the best round counts
# The photographs (4 to 24 MP, JPEG) are enlargements of the photographs in
# $KIV_SAMPLE_DIR (default ../shared/samples) when there are any, else of
# the bundled room scene. Exit status 1
# when a target is missed or outputs differ.
set -euo pipefail
cd "$(dirname "$0")/../.."

count=${1:-60}
jobs=${2:-$(nproc)}

cmake -S . -B build -DKIV_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j "$(( $(nproc) < 6 ? $(nproc) : 6 ))" --target imageeng kiv_Adjustment make_batch_photos >/dev/null
imageeng=$PWD/build/ImageEngine/Host/imageeng/imageeng
script=$PWD/scripts/auto-exposure.lua

work=$(mktemp -d "${TMPDIR:-/tmp}/batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
sources=()
samples_dir=${KIV_SAMPLE_DIR:-../shared/samples}
for sample in "$samples_dir"/*.png "$samples_dir"/*.jpg; do
  [ -f "$sample" ] && sources+=("$sample")
done
echo "making $count photographs of 4 to 24 MP from ${#sources[@]} sample(s) (none: the room scene)..."
build/bench/batch/make_batch_photos "$work/in" "$count" ${sources[@]+"${sources[@]}"}
inputs=("$work"/in/*.jpg)

# Resident memory of process $1 and all its descendants, in KiB.
tree_rss() {
  ps -eo pid=,ppid=,rss= | awk -v root="$1" '
    { parent[$1] = $2; rss[$1] = $3 }
    END {
      for (p in parent) {
        for (q = p; q != "" && q != 0 && q != 1; q = parent[q]) {
          if (q == root) { total += rss[p]; break }
        }
      }
      print total + 0
    }'
}

# The command's time in seconds and the peak memory of all its processes
# together in MiB, sampled every 50 ms.
measure() {
  local label=$1
  shift
  local start end peak=0 total pid
  start=$(date +%s.%N)
  "$@" >/dev/null &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    total=$(tree_rss "$pid")
    [ "$total" -gt "$peak" ] && peak=$total
    sleep 0.05
  done
  wait "$pid"
  end=$(date +%s.%N)
  awk -v l="$label" -v s="$start" -v e="$end" -v p="$peak" 'BEGIN { printf "%s %.3f %d\n", l, e - s, p / 1024 }'
}

single_runs() {
  printf '%s\n' "${inputs[@]}" |
    xargs -P "$jobs" -I{} sh -c 'exec "$0" -q "$1" "$2" "$3/$(basename "$2")"' "$imageeng" "$script" {} "$work/xargs"
}

# The three take turns, ROUNDS times, so that a change in the machine's load
# (other users) falls on all of them alike; each one's best round counts.
rounds=${ROUNDS:-3}
echo "timing, $rounds rounds (the machine's load now: $(cut -d' ' -f1-3 /proc/loadavg))..."
all=""
for round in $(seq "$rounds"); do
  rm -rf "$work/parallel" "$work/serial" "$work/xargs"
  mkdir -p "$work/xargs"
  all+=$(
    measure "imageeng-j$jobs" "$imageeng" -q -j "$jobs" "$script" "${inputs[@]}" "$work/parallel/"
    measure "imageeng-j1" "$imageeng" -q -j 1 "$script" "${inputs[@]}" "$work/serial/"
    measure "xargs-P$jobs" single_runs
  )$'\n'
done
results=$(echo "$all" | awk 'NF == 3 {
    if (!($1 in best) || $2 < best[$1]) best[$1] = $2
    if ($3 > peak[$1]) peak[$1] = $3
    times[$1] = times[$1] " " sprintf("%.2f", $2)
    if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
  }
  END { for (i = 1; i <= n; ++i) print order[i], best[order[i]], peak[order[i]], times[order[i]] }')
echo "$results" | awk '{
  rest = ""; for (i = 4; i <= NF; ++i) rest = rest " " $i
  printf "  %-16s best %7.2f s (rounds:%s)   peak memory of all its processes %6d MiB\n", $1, $2, rest, $3
}'

status=0
for input in "${inputs[@]}"; do
  name=$(basename "$input")
  if ! cmp -s "$work/parallel/$name" "$work/serial/$name" || ! cmp -s "$work/parallel/$name" "$work/xargs/$name"; then
    echo "outputs differ for $name"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "outputs: identical in all three runs"

read -r t_parallel t_serial t_xargs < <(echo "$results" | awk '{printf "%s ", $2} END {print ""}')
if ! awk -v p="$t_parallel" -v s="$t_serial" -v x="$t_xargs" -v j="$jobs" 'BEGIN {
  printf "-j %d is %.2fx faster than -j 1 (target: 6x or more)\n", j, s / p
  printf "-j %d is %.2fx the speed of xargs -P %d (target: 1x or more)\n", j, x / p, j
  exit !(s / p >= 6 && x / p >= 1)
}'; then
  echo "target missed"
  status=1
fi
exit "$status"
