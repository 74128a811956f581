#!/usr/bin/env bash
# Strong and weak scaling of the distributed fit on this machine: ranks of one thread each,
# pinned to cores, the whole fit (weights included) of a random real field.
#   bench/mpi_scaling.sh [BANDWIDTH] [STRONG_TOTAL] [WEAK_PER_RANK] [RANKS...]
# Defaults: B = 256, 1e7 nodes in all (strong), 1.25e6 per rank (weak), P = 1 2 4 8. Ranks are
# bound to cores (GORX_MPI_BIND=none when other jobs hold some of the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
B=${1:-256}
strong=${2:-1e7}
weak=${3:-1.25e6}
shift $(( $# < 3 ? $# : 3 ))
ranks=("$@")
[ ${#ranks[@]} -gt 0 ] || ranks=(1 2 4 8)
program=build/bench/gorx_bench_mpi_scaling
[ -x "$program" ] || { echo "build the benchmarks first (scripts/setup.sh)" >&2; exit 1; }
export OMPI_MCA_btl=self,vader
for mode in strong weak; do
  total=$strong
  [ "$mode" = weak ] && total=$weak
  for P in "${ranks[@]}"; do
    mpirun --allow-run-as-root --oversubscribe --bind-to "${GORX_MPI_BIND:-core}" -np "$P" \
      "$program" "$total" "$B" "$mode" 1
  done
done
