"""What the Python module adds to a fit: gorx.fit against the C++ call gorx::fit on the same data.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_fit.py [--bandwidth 64]
        [--nodes 100000] [--repeats 7]

Both sides fit the same complex samples with the automatic options (Voronoi weights, damping,
29 steps, epsilon 1e-10). The C++ side is gorx._gorx._time_fit, which times gorx::fit alone on
nodes and values already converted; the Python side is the whole gorx.fit call, argument checks
and conversions included. The runs alternate, so that both see the same state of a shared
machine, and the medians are compared as a ratio, as is every pair run back to back.
"""

import argparse
import statistics
import time

import numpy as np

import gorx
from gorx import _gorx


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bandwidth", type=int, default=64)
    parser.add_argument("--nodes", type=int, default=100_000)
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()

    rng = np.random.default_rng(64)
    theta = np.arccos(rng.uniform(-1.0, 1.0, args.nodes))
    phi = rng.uniform(-np.pi, np.pi, args.nodes)
    values = np.exp(np.cos(theta)) * np.exp(1j * np.sin(theta) * np.cos(phi))
    values += 0.01 * (rng.standard_normal(args.nodes) + 1j * rng.standard_normal(args.nodes))

    fit = gorx.fit(theta, phi, values, args.bandwidth)  # warm-up: tables, FFTW plans
    _gorx._time_fit(theta, phi, values, args.bandwidth, 1)
    python_seconds, cpp_seconds = [], []
    for _ in range(args.repeats):
        start = time.perf_counter()
        fit = gorx.fit(theta, phi, values, args.bandwidth)
        python_seconds.append(time.perf_counter() - start)
        cpp_seconds.append(_gorx._time_fit(theta, phi, values, args.bandwidth, 1)[0])

    py_median = statistics.median(python_seconds)
    cpp_median = statistics.median(cpp_seconds)
    print(f"B = {args.bandwidth}, M = {args.nodes}, {fit.steps} steps, {args.repeats} repeats")
    print(f"gorx.fit (Python)  median {py_median:.4f} s  "
          f"(min {min(python_seconds):.4f}, max {max(python_seconds):.4f})")
    print(f"gorx::fit (C++)    median {cpp_median:.4f} s  "
          f"(min {min(cpp_seconds):.4f}, max {max(cpp_seconds):.4f})")
    pair_ratios = [p / c for p, c in zip(python_seconds, cpp_seconds)]
    print(f"ratio Python / C++: {py_median / cpp_median:.4f} (medians), "
          f"{min(python_seconds) / min(cpp_seconds):.4f} (minima), "
          f"{statistics.median(pair_ratios):.4f} (median of the pairs run back to back)")


if __name__ == "__main__":
    main()
