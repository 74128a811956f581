#!/usr/bin/env bash
# The ducc0 kit's spherical-harmonic case on 1, 2, 4, 8 and every hardware thread, beside gorx's
# spherical transforms on the same counts (gorx_bench_threads), for the ratios of the two. The
# kit takes its thread count from PEER_THREADS; it is built as it stands, outside the repository.
#
# Usage: bench/peer_threads.sh [B [M]]     (default B = 256, M = 1e6)
#   GORX_PEERS_KIT    the directory of the ducc0 kit (required)
#   GORX_PEERS_BUILD  where the kit is built (default: $TMPDIR/gorx-peers-build)
#   GORX_BUILD_DIR    build directory with bench/gorx_bench_threads (default: build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-256}
M=${2:-1000000}
kit=${GORX_PEERS_KIT:-}
if [ -z "$kit" ] || [ ! -f "$kit/build.sh" ]; then
  echo "peer_threads.sh: set GORX_PEERS_KIT to the directory of the ducc0 kit" >&2
  exit 1
fi
peer_build=${GORX_PEERS_BUILD:-${TMPDIR:-/tmp}/gorx-peers-build}
sh "$kit/build.sh" "$peer_build" >&2
peer=$peer_build/peer_bench

all=$(nproc)
for t in 1 2 4 8 $all; do
  PEER_THREADS=$t "$peer" sht "$B" "$M" 1e-10 3 | sed "s/^/threads=$t /"
done
"${GORX_BUILD_DIR:-$repo/build}/bench/gorx_bench_threads" \
  --benchmark_filter="BM_sphere<.*>/N:$B/M:$M/" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
