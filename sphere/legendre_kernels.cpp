// The recurrence loops of the Legendre grid stage, written once as plain contiguous loops over
// the grid points; on x86-64 the compiler builds them for AVX-512, AVX2 and the baseline, and
// the loader picks the best the processor has.
#include "sphere/legendre_kernels.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(__SANITIZE_THREAD__)
#define GORX_LEGENDRE_CLONES                                                                   \
    __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define GORX_LEGENDRE_CLONES
#endif

namespace gorx::sphere::legendre_detail {

namespace {

constexpr double rescale_above = 0x1p300;
constexpr double rescale_by = 0x1p-600;
// Points of the reductions' partial sums: one vector of eight doubles, two of four.
constexpr int lanes = 8;

/// p0 = 0 (lambda_{m-1}), p1 = lambda_m^m, s per point, with every v brought below 2^300
/// while s > 0; returns the end of the leading run of points with s > 0.
int start(const order_problem& p, order_scratch& w) {
    int scaled_end = 0;
    for (int j = 0; j < p.half; ++j) {
        double v = p.start[j];
        double s = p.start_scale[j];
        if (s > 0 && v > rescale_above) {
            v *= rescale_by;
            s -= 1;
        }
        w.p0[j] = 0.0;
        w.p1[j] = v;
        w.scale[j] = s;
        if (s > 0) scaled_end = j + 1;
    }
    return scaled_end;
}

/// One step on the scaled run [0, end): the new value into p0 (p1 keeps the old one), both
/// rescaled where they outgrow the range; returns the new end of the run. The caller adds
/// the points with s = 0 through mask(j).
int careful_step(int end, double A, double B, const double* x, order_scratch& w) {
    double* __restrict p0 = w.p0;
    double* __restrict p1 = w.p1;
    double* __restrict s = w.scale;
    for (int j = 0; j < end; ++j) {
        double next = A * x[j] * p1[j] - B * p0[j];
        double old = p1[j];
        const bool grow = s[j] > 0.0 && std::abs(next) > rescale_above;
        const double f = grow ? rescale_by : 1.0;
        next *= f;
        old *= f;
        s[j] -= grow ? 1.0 : 0.0;
        p0[j] = next;
        p1[j] = old;
    }
    while (end > 0 && s[end - 1] == 0.0) --end;
    return end;
}

} // namespace

void recurrence_steps(int m, int N, double* a_step, double* b_step) {
    double previous = 0.0;
    for (int k = m + 1; k <= N; ++k) {
        const double kk = static_cast<double>(k), mm = static_cast<double>(m);
        const double A = std::sqrt((4.0 * kk * kk - 1.0) / ((kk - mm) * (kk + mm)));
        a_step[k] = A;
        b_step[k] = k == m + 1 ? 0.0 : A / previous;
        previous = A;
    }
}

GORX_LEGENDRE_CLONES
void forward_sums(const order_problem& p, const double* const coef[components],
                  order_scratch& w) {
    const int half = p.half, m = p.m;
    int scaled_end = start(p, w);
    for (int c = 0; c < components; ++c) {
        double* __restrict e = w.even[c];
        double* __restrict o = w.odd[c];
        const double a = coef[c][m];
        for (int j = 0; j < half; ++j) {
            e[j] = w.scale[j] == 0.0 ? a * w.p1[j] : 0.0;
            o[j] = 0.0;
        }
    }
    const double* __restrict x = p.x;
    for (int k = m + 1; k <= p.N; ++k) {
        const double A = w.a_step[k], B = w.b_step[k];
        double* const* sums = (k - m) % 2 == 0 ? w.even : w.odd;
        double* __restrict s0 = sums[0];
        double* __restrict s1 = sums[1];
        double* __restrict s2 = sums[2];
        double* __restrict s3 = sums[3];
        const double c0 = coef[0][k], c1 = coef[1][k], c2 = coef[2][k], c3 = coef[3][k];
        int from = 0;
        if (scaled_end > 0) {
            const int end = scaled_end;
            scaled_end = careful_step(end, A, B, x, w);
            for (int j = 0; j < end; ++j) {
                const double v = w.scale[j] == 0.0 ? w.p0[j] : 0.0;
                s0[j] += c0 * v;
                s1[j] += c1 * v;
                s2[j] += c2 * v;
                s3[j] += c3 * v;
            }
            from = end;
        }
        double* __restrict p0 = w.p0;
        const double* __restrict p1 = w.p1;
        for (int j = from; j < half; ++j) {
            const double v = A * x[j] * p1[j] - B * p0[j];
            p0[j] = v;
            s0[j] += c0 * v;
            s1[j] += c1 * v;
            s2[j] += c2 * v;
            s3[j] += c3 * v;
        }
        std::swap(w.p0, w.p1);
    }
}

GORX_LEGENDRE_CLONES
void adjoint_sums(const order_problem& p, double* const coef[components], order_scratch& w) {
    const int half = p.half, m = p.m;
    int scaled_end = start(p, w);
    for (int c = 0; c < components; ++c) {
        const double* e = w.even[c];
        double sum = 0.0;
        for (int j = 0; j < half; ++j) sum += w.scale[j] == 0.0 ? w.p1[j] * e[j] : 0.0;
        coef[c][m] = sum;
    }
    const double* __restrict x = p.x;
    for (int k = m + 1; k <= p.N; ++k) {
        const double A = w.a_step[k], B = w.b_step[k];
        double* const* data = (k - m) % 2 == 0 ? w.even : w.odd;
        const double* __restrict d0 = data[0];
        const double* __restrict d1 = data[1];
        const double* __restrict d2 = data[2];
        const double* __restrict d3 = data[3];
        double t0 = 0.0, t1 = 0.0, t2 = 0.0, t3 = 0.0;
        int from = 0;
        if (scaled_end > 0) {
            const int end = scaled_end;
            scaled_end = careful_step(end, A, B, x, w);
            for (int j = 0; j < end; ++j) {
                const double v = w.scale[j] == 0.0 ? w.p0[j] : 0.0;
                t0 += v * d0[j];
                t1 += v * d1[j];
                t2 += v * d2[j];
                t3 += v * d3[j];
            }
            from = end;
        }
        // Partial sums per lane, so that the loop vectorises without reassociating a sum.
        double q0[lanes] = {}, q1[lanes] = {}, q2[lanes] = {}, q3[lanes] = {};
        double* __restrict p0 = w.p0;
        const double* __restrict p1 = w.p1;
        int j = from;
        for (; j + lanes <= half; j += lanes)
            for (int q = 0; q < lanes; ++q) {
                const double v = A * x[j + q] * p1[j + q] - B * p0[j + q];
                p0[j + q] = v;
                q0[q] += v * d0[j + q];
                q1[q] += v * d1[j + q];
                q2[q] += v * d2[j + q];
                q3[q] += v * d3[j + q];
            }
        for (; j < half; ++j) {
            const double v = A * x[j] * p1[j] - B * p0[j];
            p0[j] = v;
            t0 += v * d0[j];
            t1 += v * d1[j];
            t2 += v * d2[j];
            t3 += v * d3[j];
        }
        for (int q = 0; q < lanes; ++q) {
            t0 += q0[q];
            t1 += q1[q];
            t2 += q2[q];
            t3 += q3[q];
        }
        coef[0][k] = t0;
        coef[1][k] = t1;
        coef[2][k] = t2;
        coef[3][k] = t3;
        std::swap(w.p0, w.p1);
    }
}

} // namespace gorx::sphere::legendre_detail
