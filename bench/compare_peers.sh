#!/usr/bin/env bash
# gorx against ducc0 on one core: the 2-d node transform (forward and adjoint, the program's node
# flags, with ordering, and on the grid length and cut-off that gorx chooses by accuracy and cost
# for an accuracy at least ducc0's: the "chosen" columns) and the spherical transform (synthesis and its adjoint at scattered
# points, complex field) of the plan-style routines ("sphere") and of the C++ layer with its
# default options ("layer"), both programs run interleaved case by case, the ratio gorx/ducc0 of
# the median times printed with both accuracies.
#
# Usage: bench/compare_peers.sh [--quick] [--reps R] [--core C]
#   --quick   only M = 1e5 (about two minutes instead of ten)
# Environment:
#   GORX_PEERS_KIT    the directory of the ducc0 kit (required)
#   GORX_PEERS_BUILD  where the kit is built (default: $TMPDIR/gorx-peers-build), outside the
#                     source tree and its build directories
#   GORX_BUILD_DIR    gorx's build directory (default: build-bench in the repository)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
reps=5
core=3
quick=0
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --reps) reps=$2; shift ;;
    --core) core=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

kit=${GORX_PEERS_KIT:-}
if [ -z "$kit" ] || [ ! -f "$kit/build.sh" ]; then
  echo "compare_peers.sh: set GORX_PEERS_KIT to the directory of the ducc0 kit" >&2
  exit 1
fi
peer_build=${GORX_PEERS_BUILD:-${TMPDIR:-/tmp}/gorx-peers-build}
build=${GORX_BUILD_DIR:-$repo/build-bench}
python=/usr/bin/python3

echo "== building the ducc0 kit into $peer_build" >&2
sh "$kit/build.sh" "$peer_build" >&2
peer=$peer_build/peer_bench
echo "== building gorx into $build" >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGORX_BUILD_BENCH=ON \
  -DGORX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target gorx_bench_peers >&2
gorx=$build/bench/gorx_bench_peers

run() { taskset -c "$core" "$@"; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The instruction set gorx's kernels dispatch to on this processor (the report's context).
simd=$(run "$gorx" --benchmark_filter='^node/trafo/N:66/M:100000/variant:0$' \
  --benchmark_min_time=0.01 2>&1 >/dev/null | sed -n 's/^simd_target: //p')
echo "gorx vector kernels: ${simd:-unknown}; ducc0 built with -march=native"

sizes_M="100000 1000000"
[ "$quick" = 1 ] && sizes_M="100000"

gorx_case() { # filter
  run "$gorx" --benchmark_filter="$1" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    grep '_median' | sed 's/^/gorx,/' >>"$log"
}

for M in $sizes_M; do
  for N in 66 130 258 514; do
    echo "== node transform N=$N M=$M" >&2
    run "$peer" nufft2d "$N" "$M" 3e-11 "$reps" | sed 's/^/ducc0,/' >>"$log"
    gorx_case "^node/(trafo|adjoint)/N:$N/M:$M/"
  done
  for B in 64 128 256 512; do
    echo "== spherical transform B=$B M=$M" >&2
    run "$peer" sht "$B" "$M" 1e-10 "$reps" | sed 's/^/ducc0,/' >>"$log"
    gorx_case "^(sphere|layer)/(trafo|adjoint)/B:$B/M:$M\$"
  done
done

"$python" - "$log" <<'EOF'
import re, sys

peer, ours = {}, {}
for line in open(sys.argv[1]):
    source, _, rest = line.partition(',')
    if source == 'ducc0':
        f = dict(kv.split('=') for kv in rest.split()[2:])
        if 'type' in f:
            key = ('node', 'trafo' if f['type'] == '2' else 'adjoint', int(f['N']), int(float(f['M'])))
            peer[key] = (float(f['exec_ms']), float(f['relerr']))
        else:
            B, M = int(f['B']), int(float(f['M']))
            peer[('sphere', 'trafo', B, M)] = (float(f['synth_ms']), float(f['synth_relerr']))
            peer[('sphere', 'adjoint', B, M)] = (float(f['adjoint_ms']), float(f['adjoint_relerr']))
    elif source == 'gorx':
        cells = next(iter([rest.split(',')]))
        name = cells[0].strip('"')
        m = re.match(r'(node|sphere|layer)/(trafo|adjoint)/[NB]:(\d+)/M:(\d+)(?:/variant:(\d))?_median',
                     name)
        if not m:
            continue
        # csv columns: name,iterations,real_time,cpu_time,time_unit,...,[grid,m,]relerr (the
        # counters in alphabetical order; the node cases have all three)
        real_ms = float(cells[2])
        relerr = float(cells[-1]) if cells[-1].strip() else float('nan')
        grid = cells[-3].strip() if m[5] else ''
        cutoff = cells[-2].strip() if m[5] else ''
        key = (m[1], m[2], int(m[3]), int(m[4]))
        ours.setdefault(key, {})[int(m[5] or 0)] = (real_ms, relerr, grid, cutoff)

print('| transform | direction | N or B | M | gorx ms (0x611) | gorx ms (0x1611) | ducc0 ms | '
      'ratio 0x611 | ratio 0x1611 | gorx relerr | ducc0 relerr | '
      'chosen n, m | gorx ms (chosen) | ratio chosen | chosen relerr |')
print('|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|')
for key in sorted(ours, key=lambda k: (k[0], k[3], k[2], k[1] != 'trafo')):
    # The layer's cases are spherical transforms too.
    peer_key = ('sphere',) + key[1:] if key[0] == 'layer' else key
    if peer_key not in peer:
        continue
    p_ms, p_err = peer[peer_key]
    g = ours[key]
    plain = g.get(0)
    ordered = g.get(1)
    cells = [key[0], key[1], str(key[2]), '%g' % key[3],
             '%.1f' % plain[0], '%.1f' % ordered[0] if ordered else '-', '%.1f' % p_ms,
             '%.2f' % (plain[0] / p_ms), '%.2f' % (ordered[0] / p_ms) if ordered else '-',
             '%.1e' % plain[1], '%.1e' % p_err]
    chosen = g.get(2)
    if chosen:
        cells += ['%d, %d' % (float(chosen[2]), float(chosen[3])), '%.1f' % chosen[0],
                  '%.2f' % (chosen[0] / p_ms), '%.1e' % chosen[1]]
    else:
        cells += ['-'] * 4
    print('| ' + ' | '.join(cells) + ' |')
EOF
