"""gorx.fit beside healpy.map2alm on a HEALPix map, and what the module adds to the C++ fit.

    PYTHONPATH=build/python:build/bench/python /usr/bin/python3 bench/bench_python_fit.py \\
        [--nside 128] [--lmax 256] [--repeats 3] [--threads 0] [--overhead]

The map: a random band-limited real field of spectrum C_l = 1/(l+1)^2 up to lmax (healpy.synalm
of a fixed seed, healpy.alm2map), sampled at the pixel centres. Both fit the same map:
gorx.fit(theta, phi, map, lmax) with its defaults, and healpy.map2alm(map, lmax, iter=3), the
HEALPix quadrature with three Jacobi refinements. Reported per side: the median time of the
repeats and the relative l2 error of the coefficients against the true ones (in gorx's
convention, gorx.from_healpy). The runs alternate, so that both see the same state of a shared
machine; the ratio of the medians is the figure to compare.

--overhead also times gorx.fit against gorx::fit alone (gorx_bench_python.time_fit, built with
GORX_BUILD_BENCH=ON beside the benchmarks) on complex samples at the same nodes: argument checks
and conversions are what the ratio shows beyond 1.
"""

import argparse
import os
import statistics
import time

import numpy as np

import gorx


def relative_error(a, truth):
    return float(np.linalg.norm(a - truth) / np.linalg.norm(truth))


def median_times(runs, repeats):
    """Alternating runs: {name: (median seconds, last result)}."""
    seconds = {name: [] for name in runs}
    results = {}
    for _ in range(repeats):
        for name, run in runs.items():
            start = time.perf_counter()
            results[name] = run()
            seconds[name].append(time.perf_counter() - start)
    return {name: (statistics.median(s), results[name]) for name, s in seconds.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--nside", type=int, default=128)
    parser.add_argument("--lmax", type=int, default=256)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--threads", type=int, default=0, help="gorx threads (0: every one)")
    parser.add_argument("--overhead", action="store_true")
    args = parser.parse_args()
    import healpy

    np.random.seed(256)
    ell = np.arange(args.lmax + 1)
    alm = healpy.synalm(1.0 / (ell + 1.0) ** 2, lmax=args.lmax)
    sky = healpy.alm2map(alm, args.nside, lmax=args.lmax)
    theta, phi = healpy.pix2ang(args.nside, np.arange(sky.size))
    truth = gorx.from_healpy(alm, args.lmax)

    gorx.fit(theta, phi, sky, args.lmax, threads=args.threads)  # warm-up: tables, plans
    timed = median_times({
        "gorx.fit": lambda: gorx.fit(theta, phi, sky, args.lmax, threads=args.threads),
        "healpy.map2alm(iter=3)": lambda: healpy.map2alm(sky, lmax=args.lmax, iter=3),
    }, args.repeats)
    fit_seconds, fit = timed["gorx.fit"]
    healpy_seconds, healpy_alm = timed["healpy.map2alm(iter=3)"]
    print(f"HEALPix nside {args.nside} ({sky.size} pixels), lmax {args.lmax}, spectrum "
          f"1/(l+1)^2, {args.repeats} repeats, gorx threads {args.threads or os.cpu_count()}, "
          f"OMP_NUM_THREADS={os.environ.get('OMP_NUM_THREADS', 'unset')}")
    print(f"gorx.fit (defaults)     {fit_seconds:8.3f} s  error "
          f"{relative_error(fit.coefficients, truth):.2e}  {fit.steps} steps, {fit.stop_reason}")
    print(f"healpy.map2alm iter=3   {healpy_seconds:8.3f} s  error "
          f"{relative_error(gorx.from_healpy(healpy_alm, args.lmax), truth):.2e}")
    print(f"time ratio gorx / healpy: {fit_seconds / healpy_seconds:.3f}")

    if args.overhead:
        import gorx_bench_python

        values = sky + 0j
        python_seconds, cpp_seconds = [], []
        for _ in range(args.repeats):
            start = time.perf_counter()
            gorx.fit(theta, phi, values, args.lmax)
            python_seconds.append(time.perf_counter() - start)
            cpp_seconds += gorx_bench_python.time_fit(theta, phi, values, args.lmax, 1)
        print(f"gorx.fit / gorx::fit (complex samples, defaults): "
              f"{statistics.median(python_seconds) / statistics.median(cpp_seconds):.4f}")


if __name__ == "__main__":
    main()
