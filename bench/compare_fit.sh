#!/usr/bin/env bash
# The default gorx::fit against ducc0's pseudo_analysis_general (LSMR) on the same data, one
# thread, case by case in one run: the ducc0 kit writes the points, samples and true
# coefficients (peer_bench fit B M eps maxiter dist FILE), then bench_fit_peer fits that file
# with gorx's defaults. Prints both times, iterations and coefficient errors, and the ratio.
#
# Usage: bench/compare_fit.sh [--quick] [--eps E]
#   --quick   leave out B = 512, M = 1e6
#   --eps E   ducc0's relative tolerance (default 1e-10)
# Environment: GORX_PEER_BENCH (default /work/build-peers/peer_bench), GORX_BUILD_DIR (default
# build in the repository), GORX_FIT_CORE (default 3: both programs pinned there by taskset).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
peer=${GORX_PEER_BENCH:-/work/build-peers/peer_bench}
build=${GORX_BUILD_DIR:-$repo/build}
core=${GORX_FIT_CORE:-3}
eps=1e-10
quick=0
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --eps) eps=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
gorx=$build/bench/gorx_bench_fit_peer
[ -x "$gorx" ] || { echo "compare_fit.sh: build $gorx first (GORX_BUILD_BENCH=ON)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cases="uniform:256:1000000 tracks:64:100000"
[ "$quick" = 1 ] || cases="$cases uniform:512:1000000"
printf '%-8s %4s %8s | %10s %6s %9s | %10s %6s %9s | %6s\n' dist B M ducc0_ms iters error \
  gorx_ms steps error ratio
for c in $cases; do
  IFS=: read -r dist B M <<<"$c"
  file=$work/$dist-$B-$M.bin
  line=$(taskset -c "$core" "$peer" fit "$B" "$M" "$eps" 1000 "$dist" "$file" 3)
  ducc_ms=$(sed -n 's/.*fit_ms=\([^ ]*\).*/\1/p' <<<"$line")
  ducc_it=$(sed -n 's/.*iterations=\([^ ]*\).*/\1/p' <<<"$line")
  ducc_err=$(sed -n 's/.*coef_relerr=\([^ ]*\).*/\1/p' <<<"$line")
  out=$(GORX_FIT_DATA=$file taskset -c "$core" "$gorx" --benchmark_format=csv 2>/dev/null |
        grep '_median')
  # name,iterations,real_time,cpu_time,time_unit,(5 empty),coef_relerr,converged,rel_residual,steps
  gorx_ms=$(cut -d, -f3 <<<"$out")
  gorx_err=$(cut -d, -f11 <<<"$out")
  gorx_steps=$(cut -d, -f14 <<<"$out")
  ratio=$(awk -v a="$gorx_ms" -v b="$ducc_ms" 'BEGIN {printf "%.2f", a / b}')
  printf '%-8s %4s %8s | %10.1f %6s %9s | %10.1f %6s %9s | %6s\n' "$dist" "$B" "$M" \
    "$ducc_ms" "$ducc_it" "$ducc_err" "$gorx_ms" "$gorx_steps" "$gorx_err" "$ratio"
done
