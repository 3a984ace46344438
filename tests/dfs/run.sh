#!/usr/bin/env bash
# The shared door directory on a real distributed filesystem: a GlusterFS
# volume served on this machine from a network namespace of its own, mounted
# by the FUSE client from two more namespaces, so two clients as two
# machines. dfs_rounds (tests/programs/dfs_rounds.cpp) then has N nodes a
# side record at the same instant, round after round, without and with
# SIGKILLs, and the same rounds run on one local directory as a control.
#
#   tests/dfs/run.sh BUILD_DIR [ROUNDS]
#
#   KAVRO_DFS_NODES=n   nodes a side (default 5)
#   KAVRO_DFS_ONLY=gluster|local   one of the runs alone
#   KAVRO_DFS_ONLY=cut-off   no rounds: how long a machine cut off from the
#                       server (its link down, no reset) keeps the lock from
#                       the other, and whether its write after the link is
#                       back succeeds (tests/programs/lock_holder); about a
#                       minute, not run by CI
#   KAVRO_DFS_SET="OPTION=VALUE ..."   volume options set before the mounts
#                       (network.ping-timeout=10, server.tcp-user-timeout=20)
#   KAVRO_DFS_KEEP=1    leave the rig up after the runs (for bench/dfs_records);
#                       tests/dfs/run.sh --down takes it down again
#
# Needs root, /dev/fuse and network namespaces; without them it says so and
# is skipped (exit 0, "skipped" on the last line), never passed. Everything
# it sets up is taken down again at the end, also when a run fails.
set -euo pipefail
cd "$(dirname "$0")/../.."

readonly NS_SERVER=kavro-dfs-s NS_A=kavro-dfs-a NS_B=kavro-dfs-b
readonly STATE=/run/kavro-dfs   # where a kept rig says what it set up
readonly VOLUME=kavro

skip() {
  echo "dfs rig: $*"
  echo "dfs: 0 passed, 0 failed, 1 skipped"
  exit 0
}

teardown() {
  [ -f "$STATE/work" ] || return 0
  local work
  work=$(cat "$STATE/work")
  for m in "$work/a" "$work/b"; do
    mountpoint -q "$m" 2>/dev/null && { umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true; }
  done
  # The FUSE clients end with their mounts; the bricks with the volume.
  if [ -f "$work/glusterd.pid" ]; then
    gluster --mode=script volume stop "$VOLUME" force >/dev/null 2>&1 || true
    gluster --mode=script volume delete "$VOLUME" >/dev/null 2>&1 || true
    local pid
    pid=$(cat "$work/glusterd.pid" 2>/dev/null || true)
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  # A brick process that outlived its volume (found by its own pid file).
  for f in "$work"/run/*.pid /var/run/gluster/vols/"$VOLUME"/*.pid; do
    [ -f "$f" ] || continue
    local brick
    brick=$(cat "$f" 2>/dev/null || true)
    [ -n "$brick" ] && grep -q -- "$work" "/proc/$brick/cmdline" 2>/dev/null && kill "$brick" 2>/dev/null || true
  done
  for ns in "$NS_A" "$NS_B" "$NS_SERVER"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work" "$STATE"
}

if [ "${1:-}" = "--down" ]; then
  teardown
  exit 0
fi

build=${1:?usage: tests/dfs/run.sh BUILD_DIR [ROUNDS]}
rounds=${2:-20}
nodes=${KAVRO_DFS_NODES:-5}
only=${KAVRO_DFS_ONLY:-}
rounds_program=$build/dfs_rounds
[ -x "$rounds_program" ] || { echo "dfs rig: $rounds_program is not built" >&2; exit 1; }
holder_program=$build/lock_holder

# A holder on client a, cut off; a waiter on client b; the link back; a's write.
cut_off() {
  local lock=SCORES/SCORES.LCK
  coproc HOLDER { "$holder_program" hold "$work/a/$lock"; }
  local line
  read -r line <&"${HOLDER[0]}"
  [ "$line" = held ] || { echo "dfs rig: the holder did not get the lock: $line"; failed+=(cut-off); return; }
  ip -n "$NS_A" link set kvdfs-a down
  echo "== client a holds $lock; its link is down (no reset); client b waits for the lock"
  "$holder_program" wait "$work/b/$lock" | sed 's/^/client b: /'
  ip -n "$NS_A" link set kvdfs-a up
  ip -n "$NS_A" route replace default via 10.213.1.1
  # Its FUSE client has given the brick up too by now (its ping time-out):
  # it connects again on its own within seconds.
  local back=0
  until ls "$work/a/SCORES" >/dev/null 2>&1 || [ "$back" -ge 120 ]; do
    sleep 1
    back=$((back + 1))
  done
  echo "== client a's link is back (its mount answers again after ${back} s); client a, which was never told, writes under the lock it believes it holds"
  echo "write $work/a/SCORES/written-after-the-heal" >&"${HOLDER[1]}"
  read -r -t 120 line <&"${HOLDER[0]}" || line="no answer in 120 s"
  echo "client a: $line"
  local holder=$HOLDER_PID
  exec {HOLDER[1]}>&-
  wait "$holder" 2>/dev/null || true
}

run_rounds() {
  local label=$1; shift
  echo "== $label: $rounds rounds without kills"
  "$rounds_program" "$@" --nodes "$nodes" --rounds "$rounds" || failed+=("$label")
  echo "== $label: $rounds rounds with SIGKILLs at random moments"
  "$rounds_program" "$@" --nodes "$nodes" --rounds "$rounds" --kills || failed+=("$label with kills")
}
failed=()

# The control: every node on one machine, one local directory.
if [ "$only" != gluster ] && [ "$only" != cut-off ]; then
  local_dir=$(mktemp -d /tmp/kavro-dfs-local-XXXXXX)
  mkdir "$local_dir/SCORES"
  run_rounds "local directory" --side "$local_dir" --side "$local_dir"
  rm -rf "$local_dir"
fi

if [ "$only" != local ]; then
  [ "$(id -u)" -eq 0 ] || skip "skipped: it needs root (network namespaces, FUSE mounts)"
  [ -c /dev/fuse ] || skip "skipped: no /dev/fuse on this machine"
  . tools/lib/packages.sh
  need=()
  need_command ip iproute2
  need_command glusterd glusterfs-server
  need_command mount.glusterfs glusterfs-client
  install_packages "${need[@]}"
  [ ! -e "$STATE" ] || teardown
  ip netns add "$NS_SERVER" 2>/dev/null || skip "skipped: network namespaces cannot be made here"
  mkdir -p "$STATE"
  work=$(mktemp -d /tmp/kavro-dfs-XXXXXX)
  echo "$work" > "$STATE/work"
  [ "${KAVRO_DFS_KEEP:-}" = 1 ] || trap teardown EXIT
  mkdir -p "$work/lib" "$work/brick" "$work/a" "$work/b" "$work/run"

  # The server's namespace has one link to each client's: 10.213.1.1 and
  # 10.213.2.1 are its ends, 10.213.1.2 and 10.213.2.2 the clients'. These
  # addresses exist only inside the namespaces made here.
  ip netns add "$NS_A"
  ip netns add "$NS_B"
  ip link add kvdfs-s1 type veth peer name kvdfs-a
  ip link add kvdfs-s2 type veth peer name kvdfs-b
  ip link set kvdfs-s1 netns "$NS_SERVER"
  ip link set kvdfs-s2 netns "$NS_SERVER"
  ip link set kvdfs-a netns "$NS_A"
  ip link set kvdfs-b netns "$NS_B"
  ip -n "$NS_SERVER" addr add 10.213.1.1/24 dev kvdfs-s1
  ip -n "$NS_SERVER" addr add 10.213.2.1/24 dev kvdfs-s2
  ip -n "$NS_A" addr add 10.213.1.2/24 dev kvdfs-a
  ip -n "$NS_B" addr add 10.213.2.2/24 dev kvdfs-b
  for ns in "$NS_SERVER" "$NS_A" "$NS_B"; do ip -n "$ns" link set lo up; done
  ip -n "$NS_SERVER" link set kvdfs-s1 up
  ip -n "$NS_SERVER" link set kvdfs-s2 up
  ip -n "$NS_A" link set kvdfs-a up
  ip -n "$NS_B" link set kvdfs-b up
  ip -n "$NS_A" route add default via 10.213.1.1
  ip -n "$NS_B" route add default via 10.213.2.1

  # glusterd with its state in the rig's own directory.
  sed "s|option working-directory .*|option working-directory $work/lib|" /etc/glusterfs/glusterd.vol > "$work/glusterd.vol"
  ip netns exec "$NS_SERVER" glusterd -f "$work/glusterd.vol" -p "$work/glusterd.pid" -l "$work/glusterd.log"
  for _ in $(seq 100); do gluster --mode=script volume list >/dev/null 2>&1 && break; sleep 0.1; done
  gluster --mode=script volume create "$VOLUME" "10.213.1.1:$work/brick" force >/dev/null
  for setting in ${KAVRO_DFS_SET:-}; do
    gluster --mode=script volume set "$VOLUME" "${setting%%=*}" "${setting#*=}" >/dev/null
    echo "volume option $setting"
  done
  gluster --mode=script volume start "$VOLUME" >/dev/null
  # Each client's FUSE daemon in its own namespace; the mounts in ours, so
  # the nodes started here reach both.
  nsenter --net="/run/netns/$NS_A" mount -t glusterfs -o "log-file=$work/a.log" "10.213.1.1:/$VOLUME" "$work/a" ||
    skip "skipped: the GlusterFS FUSE client cannot mount here"
  nsenter --net="/run/netns/$NS_B" mount -t glusterfs -o "log-file=$work/b.log" "10.213.1.1:/$VOLUME" "$work/b"
  mkdir "$work/a/SCORES"
  echo "GlusterFS $(glusterd --version | head -1 | cut -d' ' -f2): volume $VOLUME, brick $work/brick, clients $work/a ($NS_A) and $work/b ($NS_B)"
  if [ "$only" = cut-off ]; then
    [ -x "$holder_program" ] || { echo "dfs rig: $holder_program is not built" >&2; exit 1; }
    cut_off
  else
    run_rounds "GlusterFS, two clients" --side "$work/a" --side "$work/b" --brick "$work/brick"
  fi
  [ "${KAVRO_DFS_KEEP:-}" = 1 ] && echo "dfs rig: kept up ($work/a, $work/b); tests/dfs/run.sh --down takes it down"
fi

if [ ${#failed[@]} -gt 0 ]; then
  printf 'dfs rig: FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "dfs rig: every run right"
