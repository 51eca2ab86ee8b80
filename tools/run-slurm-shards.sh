#!/usr/bin/env bash
# Runs the Slurm job array of docs/clusters.md for real: a one-node cluster
# on this machine (its own munge key and socket, its own configuration,
# state and logs, all in one temporary folder, reachable on 127.0.0.1 only),
# the job script taken from docs/clusters.md as written and submitted with
# sbatch over a folder of photographs, then the union of the shards' outputs
# compared with one local batch byte for byte. The cluster is stopped and
# its folder removed at the end, whether the run passed or not.
#   tools/run-slurm-shards.sh
# Installs slurm-wlm and munge (tools/install-deps.sh --slurm); needs root
# (slurmd starts the jobs as their user). The photographs: the JPEG and PNG
# files of $KIV_SAMPLE_DIR (default ../shared/samples beside the checkout),
# PNGs converted to JPEG, else JPEG copies of the bundled sample at several
# sizes. SLURM_WAIT (default 120) limits the seconds the array may take.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

if [ "$(id -u)" -ne 0 ]; then
  echo "run-slurm-shards: needs root (slurmd starts the jobs as their user)" >&2
  exit 2
fi
bash tools/install-deps.sh --slurm

# The job script: the recipe's fenced block that starts with #!/bin/bash and
# holds #SBATCH lines.
job_script=$(awk '
  /^```/ { if (inside) { if (text ~ /\n#SBATCH /) { printf "%s", text; exit } inside = 0 }
           else if ($0 == "```sh") { inside = 1; text = "" }
           next }
  inside { text = text $0 "\n" }' docs/clusters.md)
if [[ "$job_script" != "#!/bin/bash"* ]]; then
  echo "run-slurm-shards: no job script (a sh block with #SBATCH lines) in docs/clusters.md" >&2
  exit 1
fi
cpus_per_task=$(sed -n 's/^#SBATCH --cpus-per-task=\([0-9]*\).*/\1/p' <<<"$job_script")
cpus_per_task=${cpus_per_task:-1}

[ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build build --target imageeng kiv_Adjustment >/dev/null
imageeng=$project/build/ImageEngine/Host/imageeng/imageeng

# The daemons check that every folder above their socket can be entered by
# all, so the work folder is 755; the key's folder is the daemons' alone.
work=$(mktemp -d "${TMPDIR:-/tmp}/slurm-shards.XXXXXX")
chmod 755 "$work"
mkdir -p "$work"/{munge,socket,state,spool,log,submit,photos,sharded,local,prefix}
chmod 700 "$work/munge"
daemons=()
export SLURM_CONF=$work/slurm.conf
stop_cluster() {
  local status=$? pid
  if [ "${#daemons[@]}" -gt 0 ]; then
    [ -n "${job:-}" ] && { scancel --quiet "$job" 2>/dev/null || true; }
    for pid in "${daemons[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
      alive=0
      for pid in "${daemons[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
      [ "$alive" -eq 0 ] && break
      sleep 0.1
    done
    for pid in "${daemons[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
  fi
  if [ "$status" -ne 0 ] && [ -d "$work/log" ]; then
    echo "--- the cluster's logs (last lines) ---" >&2
    tail -n 20 "$work"/log/slurmctld.log "$work"/log/slurmd.log >&2 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap stop_cluster EXIT

# Two free ports on 127.0.0.1 for the controller and the node.
read -r controller_port node_port < <(python3 -c '
import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))')

mungekey --create --keyfile="$work/munge/munge.key"
munged --foreground --socket="$work/socket/munge.socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" >/dev/null 2>&1 &
daemons+=($!)

# The node offers twice the CPUs a task asks for (config_overrides: whatever
# the machine has), so that two tasks run at once, as on two machines.
node_cpus=$((2 * cpus_per_task))
cat >"$SLURM_CONF" <<CONFIG
ClusterName=kivshards
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$work/socket/munge.socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=kivnode NodeAddr=127.0.0.1 CPUs=$node_cpus State=UNKNOWN
PartitionName=photos Nodes=kivnode Default=YES MaxTime=INFINITE State=UP
CONFIG
for _ in $(seq 50); do
  [ -S "$work/socket/munge.socket" ] && break
  sleep 0.1
done
slurmctld -D -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -f "$SLURM_CONF" -N kivnode >"$work/log/slurmd.out" 2>&1 &
daemons+=($!)
node_state=""
for _ in $(seq 300); do
  node_state=$(sinfo -h -n kivnode -o %t 2>/dev/null || true)
  [ "$node_state" = "idle" ] && break
  sleep 0.1
done
if [ "$node_state" != "idle" ]; then
  echo "run-slurm-shards: the node did not come up (state '${node_state:-none}')" >&2
  exit 1
fi

# The photographs, and an installed imageeng on PATH for the job.
samples=${KIV_SAMPLE_DIR:-../shared/samples}
cat >"$work/to-jpeg.lua" <<'LUA'
local source, target, width = ...
local image = assert(LoadBitmap(source, { alpha = "separate" }))
if width then
  width = math.tointeger(tonumber(width))
  image = image:scaled(width, math.max(1, image:height() * width // image:width()))
end
assert(SaveBitmap(image, target, 90))
LUA
if [ -d "$samples" ] && [ -n "$(find "$samples" -name '*.jpg' -o -name '*.png' | head -n 1)" ]; then
  find "$samples" -name '*.jpg' -exec cp {} "$work/photos/" \;
  first=1
  while IFS= read -r png; do
    name=$(basename "$png" .png)
    # One name with a space, which the job script must quote.
    [ "$first" -eq 1 ] && name="$name copy" && first=0
    "$imageeng" -q "$work/to-jpeg.lua" "$png" "$work/photos/$name.jpg" >/dev/null
  done < <(find "$samples" -name '*.png' | sort)
else
  for width in 160 200 240 280 320 360 400 440 480 520 560 600; do
    "$imageeng" -q "$work/to-jpeg.lua" samples/underexposed-room.png "$work/photos/room $width.jpg" "$width" >/dev/null
  done
fi
cmake --install build --prefix "$work/prefix" >/dev/null
printf '%s' "$job_script" >"$work/submit/correct-photos.sbatch"
photo_count=$(find "$work/photos" -name '*.jpg' | wc -l)

start=$(date +%s.%N)
job=$(cd "$work/submit" &&
      PATH="$work/prefix/bin:$PATH" sbatch --parsable correct-photos.sbatch "$work/photos" "$work/sharded")
job=${job%%;*}
deadline=$(( $(date +%s) + ${SLURM_WAIT:-120} ))
while [ -n "$(squeue -h -j "$job" -o %i 2>/dev/null)" ]; do
  held=$(squeue -h -j "$job" -o '%i %r' | grep -E 'held|launch failed|PartitionConfig|BadConstraints' || true)
  if [ -n "$held" ]; then
    echo "run-slurm-shards: tasks that cannot run: $held" >&2
    exit 1
  fi
  if [ "$(date +%s)" -gt "$deadline" ]; then
    echo "run-slurm-shards: the array did not finish within ${SLURM_WAIT:-120} s" >&2
    squeue -j "$job" >&2 || true
    exit 1
  fi
  sleep 0.2
done
seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')

tasks=$(scontrol -o show job "$job")
task_count=$(grep -c . <<<"$tasks")
failed=$(grep -v 'JobState=COMPLETED .*ExitCode=0:0' <<<"$tasks" | grep -o 'JobId=[0-9]* ArrayJobId=[0-9]* ArrayTaskId=[0-9]*\|JobState=[A-Z_]*\|ExitCode=[0-9:]*' || true)
if [ -n "$failed" ]; then
  echo "run-slurm-shards: tasks that failed:" $failed >&2
  cat "$work"/submit/slurm-*.out >&2 || true
  exit 1
fi

"$imageeng" -q auto-exposure "$work"/photos/*.jpg "$work/local/" >/dev/null
if ! diff <(ls -A "$work/photos") <(ls -A "$work/sharded") >/dev/null; then
  echo "run-slurm-shards: the shards' outputs are not the photographs, each once:" >&2
  diff <(ls -A "$work/photos") <(ls -A "$work/sharded") >&2 || true
  exit 1
fi
if ! diff -r "$work/local" "$work/sharded" >/dev/null; then
  echo "run-slurm-shards: the shards' outputs differ from one local batch" >&2
  exit 1
fi
echo "Slurm array of $task_count tasks: $photo_count photographs in ${seconds} s, each once, the same bytes as one local batch"
