#!/usr/bin/env bash
# The memory budget of the program against what its test cases really take: for each
# bandwidth N and sample count M, one fast-path test case (cut-off 6, fpt=1, 100 evaluation
# nodes) runs with a preloaded shim that records the process's virtual size when the budget
# reads it (the check before the case's allocations) and its peak virtual size (VmPeak) and
# peak resident size (VmHWM) at exit. The need is the growth of the address space beyond the
# check, which is what an address-space limit (ulimit -v) has to leave room for; the estimate
# should be at or above it, by not much.
#
# Usage: bench/memory_peaks.sh [N:M ...]   (default: 256:100 1024:100 1440:100 2048:100
#                                          64:10000000)
#   GORX_BUILD_DIR     build directory with gorx-reconstruct (default: build)
#   GORX_PROGRAM_ARGS  arguments of the program, such as "--threads 8" (default: none; the
#                      estimate counts the threads given there)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
program=${GORX_BUILD_DIR:-$repo/build}/gorx-reconstruct
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(256:100 1024:100 1440:100 2048:100 64:10000000)

cat >"$work/shim.c" <<'SHIM'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static long long check_kb = -1;
static long long status_kb(const char* key) {
    FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "fopen");
    FILE* f = real("/proc/self/status", "r");
    char line[256];
    long long v = -1;
    size_t n = strlen(key);
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, key, n) == 0) v = atoll(line + n + 1);
    if (f) fclose(f);
    return v;
}
FILE* fopen(const char* path, const char* mode) {
    FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "fopen");
    if (check_kb < 0 && strcmp(path, "/proc/self/statm") == 0) check_kb = status_kb("VmSize:");
    return real(path, mode);
}
__attribute__((destructor)) static void report(void) {
    const char* file = getenv("GORX_PEAK_FILE");
    FILE* (*real)(const char*, const char*) = dlsym(RTLD_NEXT, "fopen");
    FILE* out = file ? real(file, "w") : NULL;
    if (!out) return;
    fprintf(out, "%lld %lld %lld\n", check_kb, status_kb("VmPeak:"), status_kb("VmHWM:"));
    fclose(out);
}
SHIM
cc -O2 -shared -fPIC -o "$work/shim.so" "$work/shim.c" -ldl

cat >"$work/estimate.cpp" <<'EST'
#include "driver/memory_budget.hpp"
#include <cstdio>
#include <cstdlib>
int main(int, char** argv) {
    const gorx::driver::case_shape shape{true,   6,      std::atoll(argv[1]), std::atoll(argv[2]),
                                         100,    1000.0, std::atoi(argv[3])};
    std::printf("%.0f\n", gorx::driver::case_memory_bytes(shape));
}
EST
c++ -std=c++20 -O2 -I"$repo" -o "$work/estimate" "$work/estimate.cpp" "$repo/driver/memory_budget.cpp"

threads=$(sed -n 's/.*--threads \([0-9]*\).*/\1/p' <<<"${GORX_PROGRAM_ARGS:-}")
[ -n "$threads" ] || threads=1
[ "$threads" != 0 ] || threads=$(nproc)
printf "%6s %9s %12s %12s %12s %8s\n" N M "estimate MiB" "need MiB" "peak RSS MiB" "est/need"
for size in "${sizes[@]}"; do
    N=${size%%:*}
    M=${size##*:}
    /usr/bin/python3 - "$N" "$M" >"$work/in.txt" <<'GEN'
import sys
import numpy as np
N, M = int(sys.argv[1]), int(sys.argv[2])
E = 100
rng = np.random.default_rng(1)
out = sys.stdout
out.write("testcases=1\nvexil=1\ngorx=1\ncutoff=6\nfpt=1\nthreshold=1000.0\n")
out.write("bandwidth=%d\nnodes=%d\n" % (N, M))
theta, phi = np.arccos(rng.uniform(-1, 1, M)), rng.uniform(-np.pi, np.pi, M)
np.savetxt(out, np.column_stack([theta, phi, np.cos(3 * theta), np.sin(phi)]), fmt="%.9g")
out.write("nodes_eval=%d\n" % E)
np.savetxt(out, np.column_stack([np.arccos(rng.uniform(-1, 1, E)),
                                 rng.uniform(-np.pi, np.pi, E)]), fmt="%.9g")
GEN
    GORX_PEAK_FILE="$work/peak.txt" LD_PRELOAD="$work/shim.so" \
        "$program" --quiet ${GORX_PROGRAM_ARGS:-} <"$work/in.txt" >/dev/null 2>"$work/err.txt" ||
        { echo "N=$N M=$M: exit $?"; tail -3 "$work/err.txt"; continue; }
    read -r check peak hwm <"$work/peak.txt"
    estimate=$("$work/estimate" "$N" "$M" "$threads")
    /usr/bin/python3 -c "
import sys
N, M, est, check, peak, hwm = map(float, sys.argv[1:])
need = (peak - check) * 1024
print('%6d %9d %12.1f %12.1f %12.1f %8.3f' % (N, M, est / 2**20, need / 2**20, hwm / 1024, est / need))
" "$N" "$M" "$estimate" "$check" "$peak" "$hwm"
done
