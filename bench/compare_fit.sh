#!/usr/bin/env bash
# The default gorx::fit against ducc0's pseudo_analysis_general (LSMR) on the same data, one
# thread, case by case in one run: the ducc0 kit writes the points, samples and true
# coefficients (peer_bench fit B M eps maxiter dist FILE), then bench_fit_peer fits that file
# with gorx's defaults. Prints both times, iterations and coefficient errors, and the ratio.
# With --rounds R the two programs alternate R times on each case (the machine's load varies
# between them less than between whole runs) and the times printed are medians over rounds.
# With --threads both programs run on T threads (gorx::fit's transform_options::threads by
# GORX_FIT_THREADS, the kit by PEER_THREADS) on the cores of --cores; with several counts every
# case runs at each count in turn, a row per count.
#
# Usage: bench/compare_fit.sh [--quick] [--eps E] [--rounds R] [--gorx BUILD]...
#                             [--threads T[,T...]] [--cores LIST]
#   --quick     leave out B = 512, M = 1e6
#   --eps E     ducc0's relative tolerance (default 1e-10)
#   --rounds R  alternate the programs R times per case (default 1)
#   --gorx DIR  time the bench_fit_peer of this build too (repeatable: before/after columns in
#               the same run, each with its ratio to ducc0)
#   --threads   thread counts (default 1), e.g. 8 or 1,8: a column "T" is added before the rest
#   --cores     the cores of the runs, a taskset list such as 7-14 (default GORX_FIT_CORE)
# Environment: GORX_PEER_BENCH (default /work/build-peers/peer_bench), GORX_BUILD_DIR (default
# build in the repository), GORX_FIT_CORE (default 3: both programs pinned there by taskset).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
peer=${GORX_PEER_BENCH:-/work/build-peers/peer_bench}
build=${GORX_BUILD_DIR:-$repo/build}
core=${GORX_FIT_CORE:-3}
eps=1e-10
quick=0
rounds=1
thread_list=1
cores=
builds=("$build")
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --eps) eps=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --gorx) builds+=("$2"); shift ;;
    --threads) thread_list=$2; shift ;;
    --cores) cores=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
core=${cores:-$core}
threads=${thread_list//,/ }
for t in $threads; do
  case $t in
    '' | *[!0-9]* | 0) echo "compare_fit.sh: --threads takes counts >= 1, not $t" >&2; exit 2 ;;
  esac
done
for b in "${builds[@]}"; do
  [ -x "$b/bench/gorx_bench_fit_peer" ] ||
    { echo "compare_fit.sh: build $b/bench/gorx_bench_fit_peer first (GORX_BUILD_BENCH=ON)" >&2
      exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }

cases="uniform:256:1000000 tracks:64:100000"
[ "$quick" = 1 ] || cases="$cases uniform:512:1000000"
header=$(printf '%-8s %4s %8s | %10s %6s %9s' dist B M ducc0_ms iters error)
[ "$threads" = 1 ] || header=$(printf '%3s %s' T "$header")
for i in "${!builds[@]}"; do
  header+=$(printf ' | %10s %6s %9s %6s' "gorx${i}_ms" steps error ratio)
done
echo "$header"
for c in $cases; do
  IFS=: read -r dist B M <<<"$c"
  file=$work/$dist-$B-$M.bin
  for t in $threads; do
    : >"$work/ducc"
    for i in "${!builds[@]}"; do : >"$work/gorx$i"; done
    for ((round = 0; round < rounds; ++round)); do
      # One timed call after the kit's warm-up; the file is written once, on the first round.
      if [ ! -f "$file" ]; then
        line=$(PEER_THREADS=$t taskset -c "$core" "$peer" fit "$B" "$M" "$eps" 1000 "$dist" \
          "$file" 1)
      else
        line=$(PEER_THREADS=$t taskset -c "$core" "$peer" fit "$B" "$M" "$eps" 1000 "$dist" \
          "$work/again.bin" 1)
      fi
      echo "$line" >>"$work/ducc"
      for i in "${!builds[@]}"; do
        # name,iterations,real_time,cpu_time,time_unit,(5 empty),coef_relerr,converged,
        # rel_residual,steps
        GORX_FIT_DATA=$file GORX_FIT_THREADS=$t taskset -c "$core" \
          "${builds[$i]}/bench/gorx_bench_fit_peer" --benchmark_format=csv 2>/dev/null |
          grep '_median' >>"$work/gorx$i"
      done
    done
    ducc_ms=$(field fit_ms <"$work/ducc" | median)
    ducc_it=$(field iterations <"$work/ducc" | tail -1)
    ducc_err=$(field coef_relerr <"$work/ducc" | tail -1)
    row=$(printf '%-8s %4s %8s | %10.1f %6s %9s' "$dist" "$B" "$M" "$ducc_ms" "$ducc_it" "$ducc_err")
    [ "$threads" = 1 ] || row=$(printf '%3s %s' "$t" "$row")
    for i in "${!builds[@]}"; do
      gorx_ms=$(cut -d, -f3 <"$work/gorx$i" | median)
      gorx_err=$(cut -d, -f11 <"$work/gorx$i" | tail -1)
      gorx_steps=$(cut -d, -f14 <"$work/gorx$i" | tail -1)
      ratio=$(awk -v a="$gorx_ms" -v b="$ducc_ms" 'BEGIN {printf "%.2f", a / b}')
      row+=$(printf ' | %10.1f %6s %9s %6s' "$gorx_ms" "$gorx_steps" "$gorx_err" "$ratio")
    done
    echo "$row"
  done
done
