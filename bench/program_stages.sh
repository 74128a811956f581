#!/usr/bin/env bash
# Where the whole program spends its time: one weighted test case (default bandwidth 512, 1e6
# sample nodes, cut-off 6, fpt=1, gorx=1, 1000 evaluation nodes), run once, its standard error
# read line by line and time-stamped, so that the stages between the echoes add up to the total:
#   reading and echoing the sample nodes and the evaluation nodes; the transforms' setup
#   (vexil_precompute, the node plans with their FFT planning, vexil_precompute_x) and the weights
#   (up to the first weight printed); the echo of the weights; the 29 solver steps (two transforms
#   each), the evaluation and output.
# The time stamps cost about a second of reading per 1e6 lines; the total from /usr/bin/time is
# the program's own.
#
# Usage: bench/program_stages.sh [BANDWIDTH [NODES [EVALUATION_NODES]]]
#   GORX_BUILD_DIR  build directory with gorx-reconstruct (default: build)
#   GORX_PROGRAM_ARGS  arguments of the program, such as "--threads 8" (default: none)
#   GORX_STAGES_INPUT  file that keeps the generated script: made when missing, used as it is
#                      otherwise (to compare builds on one input without generating it again)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
B=${1:-512}
M=${2:-1000000}
E=${3:-1000}
program=${GORX_BUILD_DIR:-$repo/build}/gorx-reconstruct
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input=${GORX_STAGES_INPUT:-$work/in.txt}
[ -s "$input" ] || "$python" - "$B" "$M" "$E" >"$input" <<'EOF'
import sys
import numpy as np
B, M, E = (int(a) for a in sys.argv[1:4])
rng = np.random.default_rng(1)
out = sys.stdout
out.write("testcases=1\nvexil=1\ngorx=1\ncutoff=6\nfpt=1\nthreshold=1000.0\n")
out.write("bandwidth=%d\nnodes=%d\n" % (B, M))
theta, phi = np.arccos(rng.uniform(-1, 1, M)), rng.uniform(-np.pi, np.pi, M)
values = np.column_stack([theta, phi, np.cos(3 * theta) + 0.5 * np.sin(phi),
                          np.sin(2 * theta) * np.cos(phi)])
np.savetxt(out, values, fmt="%.17g")
out.write("nodes_eval=%d\n" % E)
np.savetxt(out, np.column_stack([np.arccos(rng.uniform(-1, 1, E)),
                                 rng.uniform(-np.pi, np.pi, E)]), fmt="%.17g")
EOF

/usr/bin/time -f "total %e s, maximum resident %M KB" -o "$work/time.txt" \
  "$program" ${GORX_PROGRAM_ARGS:-} <"$input" 2>&1 >"$work/out.txt" |
  "$python" -c '
import sys, time
M, E = int(sys.argv[1]), int(sys.argv[2])
start = time.monotonic()
marks = {}
steps = []
n = 0
for line in sys.stdin.buffer:
    n += 1
    now = time.monotonic() - start
    if n in (7, 8, 9, 8 + M, 9 + M, 9 + M + E, 10 + M + E):
        marks[n] = now
    elif line.startswith(b"sum"):
        marks["sum"] = now
    elif line.startswith(b"Residual"):
        steps.append(now)
end = time.monotonic() - start
rows = [
    ("script head up to the node count", 0.0, marks[8]),
    ("reading and echoing the sample nodes", marks[8], marks[8 + M]),
    ("reading and echoing the evaluation nodes", marks[8 + M], marks[9 + M + E]),
    ("setup of the transforms, weights", marks[9 + M + E], marks[10 + M + E]),
    ("echo of the weights", marks[10 + M + E], marks["sum"]),
    ("first solver step (preparation)", marks["sum"], steps[0]),
    ("solver steps 2 ... %d" % len(steps), steps[0], steps[-1]),
    ("last step, evaluation and output", steps[-1], end),
]
for name, a, b in rows:
    print("%-45s %8.2f s" % (name, b - a))
print("%-45s %8.2f s" % ("sum of the stages", end))
' "$M" "$E"
cat "$work/time.txt"
