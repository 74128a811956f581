#!/usr/bin/env bash
# The program's reading and echoing of node lines on one thread, two builds side by side: each
# script is a test case whose node block is followed by a bad item, so that the run ends right
# after the block is read and echoed (status 2), with no transform or weight in between:
#   samples     1e6 sample lines "theta phi re im" in, 1e6 echo lines out
#   evaluation  1e6 evaluation lines "theta phi" in, 1e6 echo lines out
# Numbers in "%.17g". The runs alternate between the builds, each pinned to one core, standard
# error to a file (in memory, /dev/shm, where there is one: no disk writes in the timings);
# the table gives the median and the fastest run of each and the ratio of the
# medians (second build / first). Standard output and error of the two builds are compared.
#
# Usage: bench/reading_stage.sh FIRST_PROGRAM SECOND_PROGRAM [ROUNDS [CORE]]
set -euo pipefail

first=$1
second=$2
rounds=${3:-9}
core=${4:-1}
python=/usr/bin/python3
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d -p "$shm")
trap 'rm -rf "$work"' EXIT

"$python" - "$work" <<'EOF'
import sys
import numpy as np
work = sys.argv[1]
M = 1000000
rng = np.random.default_rng(1)
theta, phi = np.arccos(rng.uniform(-1, 1, M)), rng.uniform(-np.pi, np.pi, M)
values = np.column_stack([theta, phi, np.cos(3 * theta) + 0.5 * np.sin(phi),
                          np.sin(2 * theta) * np.cos(phi)])
with open(work + "/samples.txt", "w") as out:
    out.write("testcases=1\nvexil=0\nbandwidth=0\nnodes=%d\n" % M)
    np.savetxt(out, values, fmt="%.17g")
    out.write("nodes_eval=x\n")
with open(work + "/evaluation.txt", "w") as out:
    out.write("testcases=1\nvexil=0\nbandwidth=0\nnodes=0\nnodes_eval=%d\n" % (M + 1))
    np.savetxt(out, values[:, :2], fmt="%.17g")
    out.write("x 0\n")
EOF

seconds() { # program script output-prefix
    local start end
    start=$(date +%s%N)
    taskset -c "$core" "$1" <"$2" >"$3.out" 2>"$3.err" || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
fastest() { printf '%s\n' "$@" | sort -n | head -1; }

echo "load: $(uptime | sed 's/.*load average: //')"
printf '%-11s %22s %22s %7s\n' block "first median (min) ms" "second median (min) ms" ratio
for block in samples evaluation; do
    a=()
    b=()
    for ((i = 0; i < rounds; i++)); do
        a+=("$(seconds "$first" "$work/$block.txt" "$work/a")")
        b+=("$(seconds "$second" "$work/$block.txt" "$work/b")")
    done
    ma=$(median "${a[@]}")
    mb=$(median "${b[@]}")
    printf '%-11s %22s %22s %7s\n' "$block" "$ma ($(fastest "${a[@]}"))" "$mb ($(fastest "${b[@]}"))" \
        "$(awk -v x="$mb" -v y="$ma" 'BEGIN {printf "%.2f", x / y}')"
    cmp -s "$work/a.out" "$work/b.out" && cmp -s "$work/a.err" "$work/b.err" ||
        echo "  the builds' output differs"
done
echo "load: $(uptime | sed 's/.*load average: //')"
