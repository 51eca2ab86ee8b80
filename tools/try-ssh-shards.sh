#!/usr/bin/env bash
# Tries the README's GNU parallel recipe for spreading shards over ssh hosts,
# with this machine as the only host: a private sshd on 127.0.0.1 with keys
# made for this run only, four shards of a folder of photographs, then the
# union of the shards' outputs compared with one local batch byte for byte.
# Needs the Debian packages parallel and openssh-server (not part of CI).
#   tools/try-ssh-shards.sh [PORT]      default port 2222
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-2222}
command -v parallel >/dev/null && [ -x /usr/sbin/sshd ] || {
  echo "needs: apt-get install parallel openssh-server"
  exit 2
}
cmake --build build --target imageeng kiv_Adjustment make_sample >/dev/null
project=$PWD
imageeng=build/ImageEngine/Host/imageeng/imageeng

work=$(mktemp -d "${TMPDIR:-/tmp}/ssh-shards.XXXXXX")
chmod 700 "$work"
sshd_pid=""
cleanup() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/id"
cp "$work/id.pub" "$work/authorized_keys"
cat >"$work/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
UsePAM no
PidFile $work/sshd.pid
CONFIG
cat >"$work/ssh_config" <<CONFIG
Host photohost
  HostName 127.0.0.1
  Port $port
  User $(id -un)
  IdentityFile $work/id
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile $work/known_hosts
CONFIG
mkdir -p /run/sshd 2>/dev/null || true
/usr/sbin/sshd -f "$work/sshd_config" -E "$work/sshd.log"
for _ in $(seq 50); do
  [ -s "$work/sshd.pid" ] && break
  sleep 0.1
done
sshd_pid=$(cat "$work/sshd.pid")

mkdir -p "$work/photos" "$work/sharded" "$work/local"
for i in $(seq 1 9); do
  build/samples/tools/make_sample "$work/photos/room-$i.png"
done
samples=(../shared/samples/*.png)
[ -f "${samples[0]}" ] && cp "${samples[@]}" "$work/photos/"

# The recipe of the README, with photohost for the cluster's hosts.
seq 1 4 | parallel --ssh "ssh -F $work/ssh_config" --sshlogin 2/photohost --workdir "$project" \
  "$imageeng -q --shard {}/4 --skip-existing scripts/auto-exposure.lua $work/photos/* $work/sharded/ >/dev/null"

"$imageeng" -q scripts/auto-exposure.lua "$work"/photos/* "$work/local/" >/dev/null
if diff -r "$work/local" "$work/sharded" >/dev/null; then
  echo "4 shards over ssh: $(ls "$work/sharded" | wc -l) files, the same as one local batch"
else
  echo "the shards' outputs differ from one local batch"
  exit 1
fi
