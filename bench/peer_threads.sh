#!/usr/bin/env bash
# The ducc0 kit's spherical-harmonic case on 1, 2, 4, 8 and every hardware thread, beside gorx's
# spherical transforms on the same counts (gorx_bench_threads), for the ratios of the two.
#
# The kit (../shared/peers beside the repository, or GORX_PEERS_KIT) runs ducc0 on one thread; a
# copy of it is made outside the repository and the shared tree, in which the thread count comes
# from the environment (GORX_PEER_THREADS, also ducc0's DUCC0_NUM_THREADS), and built there once
# (3-4 minutes).
#
# Usage: bench/peer_threads.sh [B [M]]     (default B = 256, M = 1e6)
#   GORX_BUILD_DIR    build directory with bench/gorx_bench_threads (default: build)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-256}
M=${2:-1000000}
kit=${GORX_PEERS_KIT:-$repo/../shared/peers}
[ -f "$kit/peer_bench.cpp" ] || kit=$repo/../../shared/peers
[ -f "$kit/peer_bench.cpp" ] || { echo "peer_threads.sh: no ducc0 kit; set GORX_PEERS_KIT" >&2; exit 1; }
work=${GORX_PEER_THREADS_BUILD:-${TMPDIR:-/tmp}/gorx-peer-threads}
mkdir -p "$work/kit"
cp -r "$kit/ducc0" "$kit/build.sh" "$work/kit/" 2>/dev/null || true
sed -e 's|^constexpr size_t kThreads = 1;|const size_t kThreads = std::getenv("GORX_PEER_THREADS") ? std::stoul(std::getenv("GORX_PEER_THREADS")) : 1;|' \
    -e 's|setenv("DUCC0_NUM_THREADS", "1", 1);|setenv("DUCC0_NUM_THREADS", std::to_string(kThreads).c_str(), 1);|' \
    -e 's|if (ducc0::thread_pool_size() != 1)|if (ducc0::thread_pool_size() != kThreads)|' \
    -e 's|"ducc0 thread pool is not single-threaded"|"ducc0 thread pool is not of the asked size"|' \
    "$kit/peer_bench.cpp" >"$work/kit/peer_bench.cpp.new"
cmp -s "$work/kit/peer_bench.cpp.new" "$work/kit/peer_bench.cpp" 2>/dev/null ||
  mv "$work/kit/peer_bench.cpp.new" "$work/kit/peer_bench.cpp"
peer=$(sh "$work/kit/build.sh" "$work/build" | tail -n 1)

all=$(nproc)
for t in 1 2 4 8 $all; do
  GORX_PEER_THREADS=$t "$peer" sht "$B" "$M" 1e-10 3 | sed "s/^/threads=$t /"
done
"${GORX_BUILD_DIR:-$repo/build}/bench/gorx_bench_threads" \
  --benchmark_filter="BM_sphere<.*>/N:$B/M:$M/" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
