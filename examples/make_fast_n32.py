#!/usr/bin/env python3
"""Writes examples/fast_n32.txt: a fast-path test case of bandwidth 32.

The function is a sum of three zonal bumps of bandwidth N = 32,
    f(w) = sum_j c_j K(w . v_j),  K(t) = sum_k (k+1)^(-5/2) (2k+1)/(4 pi) P_k(t),
sampled at 3000 nodes of a Fibonacci spiral (an oversampled, weighted fit) and evaluated at
8 further nodes. Prints the exact magnitudes |f| at the evaluation nodes.

Usage: python3 examples/make_fast_n32.py  (from the repository root)
"""
import math

N, M = 32, 3000
EVALUATION = [(0.3, 0.1), (0.7, 0.4), (1.2, -2.0), (1.57, 1.0),
              (2.0, -1.9), (2.5, 3.0), (3.0, -0.5), (1.4, 2.8)]


def spiral(count, turn=0.0):
    golden = math.pi * (3 - math.sqrt(5))
    return [(math.acos(1 - (2 * j + 1) / count), (j * golden + turn) % (2 * math.pi) - math.pi)
            for j in range(count)]


def unit(theta, phi):
    return (math.sin(theta) * math.cos(phi), math.sin(theta) * math.sin(phi), math.cos(theta))


DAMPING = [(k + 1) ** -2.5 for k in range(N + 1)]


def kernel(t):
    # Legendre polynomials by (k) P_k = (2k-1) t P_{k-1} - (k-1) P_{k-2}.
    p_prev, p = 1.0, t
    total = DAMPING[0] / (4 * math.pi) + DAMPING[1] * 3 / (4 * math.pi) * t
    for k in range(2, N + 1):
        p_prev, p = p, ((2 * k - 1) * t * p - (k - 1) * p_prev) / k
        total += DAMPING[k] * (2 * k + 1) / (4 * math.pi) * p
    return total


CENTRES = [(unit(0.7, 0.4), 1.0 + 0j), (unit(2.0, -1.9), 0.6j), (unit(1.4, 2.8), -0.4 + 0.3j)]


def f(theta, phi):
    w = unit(theta, phi)
    return sum(c * kernel(sum(a * b for a, b in zip(w, v))) for v, c in CENTRES)


def main():
    lines = ["testcases=1", "vexil=1", "gorx=1", "cutoff=6", "fpt=1", "threshold=1000.0",
             f"bandwidth={N}", f"nodes={M}"]
    for theta, phi in spiral(M, 0.25):
        v = f(theta, phi)
        lines.append(f"{theta:.17g} {phi:.17g} {v.real:.17g} {v.imag:.17g}")
    lines.append(f"nodes_eval={len(EVALUATION)}")
    lines += [f"{theta:.17g} {phi:.17g}" for theta, phi in EVALUATION]
    with open("examples/fast_n32.txt", "w") as out:
        out.write("\n".join(lines) + "\n")
    for theta, phi in EVALUATION:
        print(f"{abs(f(theta, phi)):.6e}")


if __name__ == "__main__":
    main()
