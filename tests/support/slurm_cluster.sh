#!/usr/bin/env bash
# Runs a command with a one-node Slurm cluster of its own, for the pages that submit
# jobs to one (doc/velmark-run.md's array job):
#   slurm_cluster.sh COMMAND [ARG]...
# The cluster is Debian's slurm-wlm with munge: one node on 127.0.0.1 with this
# machine's cores and memory (as `slurmd -C` finds them), its key, configuration,
# state, spool, logs and ports its own (SLURM_CONF, exported to COMMAND, names it),
# nothing of the machine's own configuration used or changed. The daemons run as
# this script's children and are stopped when it ends, however it ends. It exits
# with COMMAND's status; with 1 and the reason when the cluster does not start or a
# daemon ends while COMMAND runs (COMMAND is then stopped), with the ends of the
# cluster's logs whenever COMMAND fails.
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/script_support.sh"
[ "$#" -gt 0 ] || fail "usage: slurm_cluster.sh COMMAND [ARG]..."
# The daemons and mungekey are in sbin, which a user's PATH may leave out.
export PATH="$PATH:/usr/sbin:/sbin"
for program in munged mungekey slurmctld slurmd sbatch scontrol sinfo; do
  command -v "$program" >/dev/null ||
    fail "slurm_cluster.sh: no $program here (Debian's packages slurm-wlm and munge have it)"
done
# Job control: each background job in a process group of its own, so that COMMAND
# is stopped with all that it started.
set -m

cluster="$tmp/cluster"
mkdir -m 700 "$cluster" "$cluster/munge" "$cluster/state" "$cluster/spool" "$cluster/log"
pids=()  # the daemons, the last started last
command_pid=""

stop() {
  if [ -n "$command_pid" ]; then
    kill -- "-$command_pid" 2>/dev/null
    wait "$command_pid" 2>/dev/null
  fi
  # Jobs still queued or running end with the cluster, before the daemons that run
  # them (bounded: a job that would not end is left to the daemons' stop).
  if [ "${#pids[@]}" -ge 3 ] && kill -0 "${pids[1]}" 2>/dev/null; then
    scancel --user "$(id -un)" 2>/dev/null
    for ((try = 0; try < 100; try++)); do
      [ -z "$(squeue --noheader 2>/dev/null)" ] && break
      sleep 0.1
    done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null
    wait "${pids[i]}" 2>/dev/null
  done
  pids=()
  rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

logs() {  # the end of each daemon's output (its log and what came before it), on standard error
  local log
  for log in "$cluster"/log/*.out; do
    [ -s "$log" ] || continue
    echo "--- the end of the cluster's ${log##*/}:" >&2
    tail -n 15 "$log" >&2
  done
}

# await NAME PID CHECK...: waits until CHECK succeeds, checking again every tenth of
# a second; fails at once when the daemon NAME (PID) has ended. No bound of its own:
# a loaded machine may take long to start a daemon, and the suite's timeout ends a
# daemon that runs but never gets ready.
await() {
  local name="$1" pid="$2"
  shift 2
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      local status=$?
      logs
      fail "slurm_cluster.sh: $name ended with status $status while starting"
    fi
    sleep 0.1
  done
}

# A port on 127.0.0.1 that nothing listens on, so that clusters of runs at the same
# time do not meet; a port taken between this check and the daemon's start ends
# that daemon, which await reports.
free_port() {
  local port=$((20000 + ($$ * 7 + $1) % 30000)) try
  for ((try = 0; try < 200; try++, port = 20000 + (port - 19999) % 30000)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  fail "slurm_cluster.sh: no free port on 127.0.0.1 from $port on"
}

# The machine as slurmd sees it: "NodeName=host CPUs=... RealMemory=...".
node="$(slurmd -C | head -n 1)"
[[ "$node" =~ ^NodeName=([^[:space:]]+)[[:space:]] ]] ||
  fail "slurm_cluster.sh: slurmd -C does not describe this machine: $node"
host="${BASH_REMATCH[1]}"
controller_port="$(free_port 0)"
node_port="$(free_port 1)"
[ "$node_port" != "$controller_port" ] || node_port="$(free_port 2)"

export SLURM_CONF="$cluster/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=velmark-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
# Run as the one who runs the test (root in a sandbox or CI).
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster/munge/socket
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd.log
MailProg=/bin/true
# No cgroups, which a sandbox may not give: processes tracked through /proc.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
# Tasks share the node by cores, so that an array's tasks run at once.
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
$node NodeAddr=127.0.0.1 State=UNKNOWN
# A job that would run on and on is ended (minutes).
PartitionName=test Nodes=ALL Default=YES MaxTime=10 State=UP
CONF

mungekey --create --keyfile="$cluster/munge/munge.key" ||
  fail "slurm_cluster.sh: mungekey could not make the cluster's key"
munged --foreground --force --socket="$cluster/munge/socket" --key-file="$cluster/munge/munge.key" \
  --pid-file="$cluster/munge/munged.pid" --log-file="$cluster/log/munged.log" \
  --seed-file="$cluster/munge/munged.seed" >>"$cluster/log/munged.out" 2>&1 &
pids+=("$!")
await munged "$!" munge --socket="$cluster/munge/socket" --no-input

slurmctld -D -i >>"$cluster/log/slurmctld.out" 2>&1 &
pids+=("$!")
await slurmctld "$!" scontrol ping

node_idle() { [ "$(sinfo --noheader --nodes="$host" --format=%t)" = idle ]; }
slurmd -D >>"$cluster/log/slurmd.out" 2>&1 &
pids+=("$!")
await slurmd "$!" node_idle

"$@" &
command_pid="$!"
wait -n -p ended "$command_pid" "${pids[@]}"
status=$?
if [ "$ended" != "$command_pid" ]; then
  logs
  for name_pid in "munged ${pids[0]}" "slurmctld ${pids[1]}" "slurmd ${pids[2]}"; do
    [ "${name_pid#* }" = "$ended" ] && fail "slurm_cluster.sh: ${name_pid% *} ended with status $status while the test ran"
  done
fi
command_pid=""
[ "$status" = 0 ] || logs
exit "$status"
