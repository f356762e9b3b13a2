#!/usr/bin/env bash
# The run as a Slurm job: one rank per node, its threads on every core of the
# node. Every rank reads the data set from the same paths (a shared file
# system) and holds all of it in memory; rank 0 writes the result files and
# the console text, which lands in the job's output file.
#   sbatch --nodes=N [--cpus-per-task=CORES] scripts/cluster/infpsm.sbatch DATA_DIR OUT_DIR
# DATA_DIR holds the five inputs under the sample's names (network_sample.txt,
# adoptions.txt, user_profile.txt, user_profile2.txt, usermapfile.txt);
# OUT_DIR is created when missing. INFPSM names the binary (default: the MPI
# build's build-mpi/bin/infpsm). Open MPI must have been built with Slurm's
# PMIx support; otherwise use scripts/cluster/mpirun.sh inside the allocation.
#SBATCH --job-name=infpsm
#SBATCH --nodes=2
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=16
# Per node, for its one rank: the whole data set and the posts in flight
# (a peak of about 1.4 GB with 15 threads for 200,000 users and 5,000,000
# edges; see docs/cluster.md), with room to spare.
#SBATCH --mem=4G
#SBATCH --time=02:00:00
#SBATCH --output=infpsm-%j.out
#SBATCH --error=infpsm-%j.err
set -euo pipefail
data=${1:?usage: sbatch scripts/cluster/infpsm.sbatch DATA_DIR OUT_DIR}
out=${2:?usage: sbatch scripts/cluster/infpsm.sbatch DATA_DIR OUT_DIR}
bin=${INFPSM:-${SLURM_SUBMIT_DIR:-.}/build-mpi/bin/infpsm}
mkdir -p "$out"
# --cpu-bind=none leaves a rank's threads free to spread over its cores; the
# exit status is the ranks' (2, 3 or 4 for the documented errors, non-zero
# when a rank died).
srun --mpi=pmix --cpu-bind=none "$bin" -g "$data/network_sample.txt" -a "$data/adoptions.txt" \
  -u "$data/user_profile.txt" -u2 "$data/user_profile2.txt" -m "$data/usermapfile.txt" \
  -o "$out/" --threads "${SLURM_CPUS_PER_TASK:-1}"
