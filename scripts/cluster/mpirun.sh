#!/usr/bin/env bash
# The run on several machines with Open MPI's mpirun: one rank per machine
# (or per socket), its threads on that machine's (socket's) cores.
#   scripts/cluster/mpirun.sh HOSTFILE THREADS DATA_DIR OUT_DIR [MORE INFPSM OPTIONS]
# HOSTFILE lists the machines, one per line ("node1 slots=1"); THREADS is
# each rank's --threads, normally the cores of one machine. DATA_DIR holds
# the five inputs under the sample's names at the same path on every machine
# (a shared file system; copies must be identical); OUT_DIR is on rank 0's
# machine, the first of the host file. INFPSM names the binary (default: the
# MPI build's build-mpi/bin/infpsm, also at the same path everywhere).
# PER=socket starts one rank per socket instead, THREADS then being the cores
# of a socket.
set -euo pipefail
[ $# -ge 4 ] || { sed -n 2,12p "$0"; exit 2; }
hosts=$1 threads=$2 data=$3 out=$4
shift 4
bin=${INFPSM:-$(cd "$(dirname "$0")/../.." && pwd)/build-mpi/bin/infpsm}
mkdir -p "$out"
if [ "${PER:-node}" = socket ]; then
  placement=(--map-by ppr:1:socket:PE="$threads" --bind-to core)
else
  # Open MPI would pin each rank of a small job to one core, where all of
  # its threads would share it.
  placement=(--map-by ppr:1:node --bind-to none)
fi
exec mpirun --hostfile "$hosts" "${placement[@]}" "$bin" -g "$data/network_sample.txt" \
  -a "$data/adoptions.txt" -u "$data/user_profile.txt" -u2 "$data/user_profile2.txt" \
  -m "$data/usermapfile.txt" -o "$out/" --threads "$threads" "$@"
