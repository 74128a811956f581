#!/usr/bin/env bash
# gorx against ducc0 on one core: the 2-d node transform (forward and adjoint, the program's node
# flags, with ordering, and on the grid length and cut-off that gorx chooses by accuracy and cost
# for an accuracy at least ducc0's: the "chosen" columns) and the spherical transform (synthesis and its adjoint at scattered
# points, complex field) of the plan-style routines ("sphere") and of the C++ layer with its
# default options ("layer"), both programs run interleaved case by case, the ratio gorx/ducc0 of
# the median times printed with both accuracies. With --threads both run on T threads on the
# cores of --cores (gorx_bench_peers by GORX_BENCH_THREADS, the kit by PEER_THREADS); with several
# counts every case runs at each count in turn and the table adds each program's speed-up over
# the first count.
#
# Usage: bench/compare_peers.sh [--quick] [--reps R] [--core C] [--threads T[,T...]]
#                               [--cores LIST] [--N "N ..."] [--B "B ..."]
#   --quick    only M = 1e5 (about two minutes instead of ten)
#   --threads  thread counts (default 1), e.g. 8 or 1,8
#   --cores    the cores of the runs, a taskset list such as 7-14 (default: the core of --core)
#   --N, --B   the node-transform sizes (default "66 130 258 514") and the bandwidths (default
#              "64 128 256 512"); an empty list leaves that transform out
# Environment:
#   GORX_PEERS_KIT    the directory of the ducc0 kit (required unless GORX_PEER_BENCH is set)
#   GORX_PEERS_BUILD  where the kit is built (default: $TMPDIR/gorx-peers-build), outside the
#                     source tree and its build directories
#   GORX_PEER_BENCH   a built peer_bench to run instead of building the kit
#   GORX_BUILD_DIR    gorx's build directory (default: build-bench in the repository)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
reps=5
core=3
quick=0
thread_list=1
cores=
node_sizes="66 130 258 514"
bandwidths="64 128 256 512"
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --reps) reps=$2; shift ;;
    --core) core=$2; shift ;;
    --threads) thread_list=$2; shift ;;
    --cores) cores=$2; shift ;;
    --N) node_sizes=$2; shift ;;
    --B) bandwidths=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

threads=${thread_list//,/ }
for t in $threads; do
  case $t in
    '' | *[!0-9]* | 0) echo "compare_peers.sh: --threads takes counts >= 1, not $t" >&2; exit 2 ;;
  esac
done
cores=${cores:-$core}

build=${GORX_BUILD_DIR:-$repo/build-bench}
python=/usr/bin/python3

if [ -n "${GORX_PEER_BENCH:-}" ]; then
  peer=$GORX_PEER_BENCH
else
  kit=${GORX_PEERS_KIT:-}
  if [ -z "$kit" ] || [ ! -f "$kit/build.sh" ]; then
    echo "compare_peers.sh: set GORX_PEERS_KIT to the directory of the ducc0 kit" >&2
    exit 1
  fi
  peer_build=${GORX_PEERS_BUILD:-${TMPDIR:-/tmp}/gorx-peers-build}
  echo "== building the ducc0 kit into $peer_build" >&2
  sh "$kit/build.sh" "$peer_build" >&2
  peer=$peer_build/peer_bench
fi
echo "== building gorx into $build" >&2
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGORX_BUILD_BENCH=ON \
  -DGORX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target gorx_bench_peers >&2
gorx=$build/bench/gorx_bench_peers

run() { taskset -c "$cores" "$@"; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The instruction set gorx's kernels dispatch to on this processor (the report's context).
simd=$(run "$gorx" --benchmark_filter='^node/trafo/N:66/M:100000/variant:0$' \
  --benchmark_min_time=0.01 2>&1 >/dev/null | sed -n 's/^simd_target: //p')
echo "gorx vector kernels: ${simd:-unknown}; ducc0 built with -march=native"
[ "$threads" = 1 ] || echo "threads: $threads on cores $cores"

sizes_M="100000 1000000"
[ "$quick" = 1 ] && sizes_M="100000"

# Every log line starts with its program and thread count: "ducc0,T," or "gorx,T,".
peer_case() { # T arguments...
  local t=$1
  shift
  PEER_THREADS=$t run "$peer" "$@" | sed "s/^/ducc0,$t,/" >>"$log"
}
gorx_case() { # T filter
  GORX_BENCH_THREADS=$1 run "$gorx" --benchmark_filter="$2" --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
    grep '_median' | sed "s/^/gorx,$1,/" >>"$log"
}

for M in $sizes_M; do
  for N in $node_sizes; do
    for t in $threads; do
      echo "== node transform N=$N M=$M threads=$t" >&2
      peer_case "$t" nufft2d "$N" "$M" 3e-11 "$reps"
      gorx_case "$t" "^node/(trafo|adjoint)/N:$N/M:$M/"
    done
  done
  for B in $bandwidths; do
    for t in $threads; do
      echo "== spherical transform B=$B M=$M threads=$t" >&2
      peer_case "$t" sht "$B" "$M" 1e-10 "$reps"
      gorx_case "$t" "^(sphere|layer)/(trafo|adjoint)/B:$B/M:$M\$"
    done
  done
done

"$python" - "$log" <<'EOF'
import re, sys

peer, ours = {}, {}
counts = []
for line in open(sys.argv[1]):
    source, _, rest = line.partition(',')
    t, _, rest = rest.partition(',')
    t = int(t)
    if t not in counts:
        counts.append(t)
    if source == 'ducc0':
        f = dict(kv.split('=') for kv in rest.split()[2:])
        if 'type' in f:
            key = ('node', 'trafo' if f['type'] == '2' else 'adjoint', int(f['N']), int(float(f['M'])))
            peer.setdefault(key, {})[t] = (float(f['exec_ms']), float(f['relerr']))
        else:
            B, M = int(f['B']), int(float(f['M']))
            peer.setdefault(('sphere', 'trafo', B, M), {})[t] = (float(f['synth_ms']),
                                                                 float(f['synth_relerr']))
            peer.setdefault(('sphere', 'adjoint', B, M), {})[t] = (float(f['adjoint_ms']),
                                                                   float(f['adjoint_relerr']))
    elif source == 'gorx':
        cells = next(iter([rest.split(',')]))
        name = cells[0].strip('"')
        m = re.match(r'(node|sphere|layer)/(trafo|adjoint)/[NB]:(\d+)/M:(\d+)(?:/variant:(\d))?_median',
                     name)
        if not m:
            continue
        # csv columns: name,iterations,real_time,cpu_time,time_unit,...,relerr (last counter)
        # csv columns: name,iterations,real_time,cpu_time,time_unit,...,[grid,m,]relerr (the
        # counters in alphabetical order; the node cases have all three)
        real_ms = float(cells[2])
        relerr = float(cells[-1]) if cells[-1].strip() else float('nan')
        grid = cells[-3].strip() if m[5] else ''
        cutoff = cells[-2].strip() if m[5] else ''
        key = (m[1], m[2], int(m[3]), int(m[4]))
        ours.setdefault(key, {}).setdefault(t, {})[int(m[5] or 0)] = (real_ms, relerr, grid,
                                                                         cutoff)

def peer_of(key):
    # The layer's cases are spherical transforms too.
    return peer.get(('sphere',) + key[1:] if key[0] == 'layer' else key)

order = lambda k: (k[0], k[3], k[2], k[1] != 'trafo')
if len(counts) > 1:
    # Each count's times and ratios, then the speed-ups over the first count; the node rows of
    # the two node flags one after the other.
    head = ['transform', 'direction', 'N or B', 'M']
    for t in counts:
        head += ['gorx ms (%d)' % t, 'ducc0 ms (%d)' % t, 'ratio (%d)' % t]
    for t in counts[1:]:
        head += ['gorx %d/%d' % (counts[0], t), 'ducc0 %d/%d' % (counts[0], t)]
    head += ['gorx relerr (%d)' % counts[-1], 'ducc0 relerr (%d)' % counts[-1]]
    print('| ' + ' | '.join(head) + ' |')
    print('|---|---|' + '--:|' * (len(head) - 2))
    for key in sorted(ours, key=order):
        p = peer_of(key)
        if not p or any(t not in p or t not in ours[key] for t in counts):
            continue
        for ordered in sorted(ours[key][counts[0]]):
            if any(ordered not in ours[key][t] for t in counts):
                continue
            g = {t: ours[key][t][ordered] for t in counts}
            name = key[0] + {0: '', 1: ' 0x1611', 2: ' chosen'}[ordered]
            cells = [name, key[1], str(key[2]), '%g' % key[3]]
            for t in counts:
                cells += ['%.1f' % g[t][0], '%.1f' % p[t][0], '%.2f' % (g[t][0] / p[t][0])]
            for t in counts[1:]:
                cells += ['%.1f' % (g[counts[0]][0] / g[t][0]),
                          '%.1f' % (p[counts[0]][0] / p[t][0])]
            cells += ['%.1e' % g[counts[-1]][1], '%.1e' % p[counts[-1]][1]]
            print('| ' + ' | '.join(cells) + ' |')
    sys.exit(0)
only = counts[0] if counts else 1

print('| transform | direction | N or B | M | gorx ms (0x611) | gorx ms (0x1611) | ducc0 ms | '
      'ratio 0x611 | ratio 0x1611 | gorx relerr | ducc0 relerr | '
      'chosen n, m | gorx ms (chosen) | ratio chosen | chosen relerr |')
print('|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|')
for key in sorted(ours, key=order):
    p = peer_of(key)
    if not p or only not in p or only not in ours[key]:
        continue
    p_ms, p_err = p[only]
    g = ours[key][only]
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
