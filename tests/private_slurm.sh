#!/bin/sh
# A single-node Slurm of a test's own, run as root without systemd: its own munged, slurmctld
# and slurmd, their key, socket, state, spool, logs and pid files all under DIR, on the ports
# given, so that it shares nothing with a Slurm the machine may have.
#
#   private_slurm.sh start DIR CONTROLLER_PORT NODE_PORT WATCHED_PID
#   private_slurm.sh stop DIR
#
# start writes DIR/slurm.conf (point SLURM_CONF at it), waits up to a minute for the node to
# be idle, and leaves a watchdog that stops the daemons once WATCHED_PID has gone, in case
# the test is killed before its own stop. stop cancels what is still queued and ends the
# daemons by their pid files.
set -eu

command=$1
dir=$2

alive() {
    # A daemon that was not reaped yet counts as gone.
    [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null
}

stop() {
    # What is still queued goes first, while the controller is there to hear it.
    if [ -s "$dir/slurmctld.pid" ] && alive "$(cat "$dir/slurmctld.pid")"; then
        SLURM_CONF="$dir/slurm.conf" scancel --quiet --user="$(id -un)" >/dev/null 2>&1 || true
    fi
    for daemon in slurmd slurmctld munged; do
        pidfile="$dir/$daemon.pid"
        [ -s "$pidfile" ] || continue
        pid=$(cat "$pidfile")
        kill "$pid" 2>/dev/null || true
        waited=0
        while alive "$pid" && [ "$waited" -lt 100 ]; do
            sleep 0.1
            waited=$((waited + 1))
        done
        alive "$pid" && kill -9 "$pid" 2>/dev/null
        rm -f "$pidfile"
    done
}

fail() {
    echo "private_slurm.sh: $1" >&2
    for log in "$dir"/munged.log "$dir"/slurmctld.log "$dir"/slurmd.log; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 15 "$log" >&2; }
    done
    stop
    exit 1
}

case "$command" in
stop)
    stop
    exit 0
    ;;
start) ;;
*)
    echo "usage: private_slurm.sh start DIR CONTROLLER_PORT NODE_PORT WATCHED_PID | stop DIR" >&2
    exit 2
    ;;
esac

controller_port=$3
node_port=$4
watched=$5
node=$(hostname -s)

mkdir -p "$dir/munge" "$dir/state" "$dir/spool"
chmod 755 "$dir" "$dir/munge"
dd if=/dev/urandom of="$dir/munge/key" bs=1024 count=1 2>/dev/null
chmod 400 "$dir/munge/key"
munged --force --socket="$dir/munge/socket" --key-file="$dir/munge/key" --pid-file="$dir/munged.pid" \
    --log-file="$dir/munged.log" --seed-file="$dir/munge/seed" </dev/null >/dev/null 2>&1 ||
    fail "munged did not start"

# The node's size is declared, not read off the machine (config_overrides): a small machine
# still runs every task of a test's wedge, a few at a time.
cat >"$dir/slurm.conf" <<EOF
ClusterName=springtest
SlurmctldHost=$node(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket
SlurmctldPort=$controller_port
SlurmdPort=$node_port
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SlurmdParameters=config_overrides
ReturnToService=2
MpiDefault=none
NodeName=$node NodeAddr=127.0.0.1 CPUs=16 RealMemory=16384 State=UNKNOWN
PartitionName=wedge Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF

export SLURM_CONF="$dir/slurm.conf"
slurmctld -f "$SLURM_CONF" </dev/null >>"$dir/slurmctld.log" 2>&1 || fail "slurmctld did not start"
slurmd -f "$SLURM_CONF" </dev/null >>"$dir/slurmd.log" 2>&1 || fail "slurmd did not start"

# The watchdog keeps no descriptor of its starter's, so that nobody waits for it.
(
    while kill -0 "$watched" 2>/dev/null; do sleep 1; done
    stop
) </dev/null >/dev/null 2>&1 &

waited=0
until [ "$(sinfo --noheader --format=%T 2>/dev/null)" = idle ]; do
    [ "$waited" -lt 600 ] || fail "the node is not idle after a minute: $(sinfo --noheader 2>&1)"
    sleep 0.1
    waited=$((waited + 1))
done
