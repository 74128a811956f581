// The Legendre grid stage: per order, the recurrence sums at the northern points
// (sphere/legendre_kernels.hpp), the samples of the whole meridian from their even and odd
// parts, and the cosine or sine transform of the samples to the Fourier coefficients; and the
// transposed steps for the adjoint.
#include "sphere/coefficients.hpp"
#include "sphere/legendre_kernels.hpp"

#include <gorx/legendre_grid.hpp>
#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <numbers>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace gorx::sphere {

namespace {

using namespace legendre_detail;

constexpr double underflow_below = 0x1p-300;
constexpr double underflow_scale = 0x1p600;

/// One thread's scratch; the arrays of the kernels and of the FFTs in one allocation.
struct slot_buffers {
    double* block = nullptr;
    order_scratch work;
    double* coef[components] = {};
    double* fft_in = nullptr;  ///< components x T
    double* fft_out = nullptr; ///< components x T

    slot_buffers(int N, int T, int half) {
        const std::int64_t degrees = N + 2;
        const std::int64_t points = padded_points(half);
        const std::int64_t size = (3 + 2 * components) * points +
                                  (2 + components) * degrees + 2 * components * std::int64_t{T} +
                                  partial_size(N);
        block = gorx_alloc<double>(size);
        std::fill_n(block, size, 0.0);
        double* next = block;
        const auto take = [&next](std::int64_t count) {
            double* here = next;
            next += count;
            return here;
        };
        // The FFT arrays first: FFTW's plans, made on slot 0's arrays, assume the alignment of
        // the block, which every slot shares.
        fft_in = take(components * std::int64_t{T});
        fft_out = take(components * std::int64_t{T});
        work.p0 = take(points);
        work.p1 = take(points);
        work.scale = take(points);
        for (int c = 0; c < components; ++c) {
            work.even[c] = take(points);
            work.odd[c] = take(points);
            coef[c] = take(degrees);
        }
        work.a_step = take(degrees);
        work.b_step = take(degrees);
        work.partial = take(partial_size(N));
    }
    ~slot_buffers() { gorx_free(block); }
    slot_buffers(const slot_buffers&) = delete;
    slot_buffers& operator=(const slot_buffers&) = delete;
};

fftw_plan plan_r2r(int T, double* in, double* out, fftw_r2r_kind kind) {
    fftw_plan plan = fftw_plan_many_r2r(1, &T, components, in, nullptr, 1, T, out, nullptr, 1, T,
                                        &kind, FFTW_MEASURE | FFTW_DESTROY_INPUT);
    if (!plan) throw std::runtime_error("legendre_grid: FFTW could not plan a transform");
    return plan;
}

} // namespace

struct legendre_grid::impl {
    int N = 0;
    int T = 0;    ///< colatitudes in (0, pi)
    int half = 0; ///< northern points, the equator among them when T is odd
    int threads = 1;
    double* x = nullptr;             ///< half: cos theta_j
    double* start = nullptr;         ///< (N+1) x half: v of lambda_m^m(theta_j)
    std::uint16_t* scale = nullptr;  ///< (N+1) x half: s of lambda_m^m(theta_j)
    std::vector<std::unique_ptr<slot_buffers>> slots;
    fftw_plan forward_even = nullptr, forward_odd = nullptr;
    fftw_plan adjoint_even = nullptr, adjoint_odd = nullptr;

    impl(int bandwidth, int thread_count)
        : N(bandwidth), T(static_cast<int>(friendly_length(bandwidth + 1))), half((T + 1) / 2),
          threads(std::max(thread_count, 1)) {
        x = gorx_alloc<double>(padded_points(half));
        std::fill_n(x, padded_points(half), 0.0);
        std::vector<double> sine(static_cast<std::size_t>(half));
        for (int j = 0; j < half; ++j) {
            const double theta = std::numbers::pi * (j + 0.5) / T;
            x[j] = std::cos(theta);
            sine[static_cast<std::size_t>(j)] = std::sin(theta);
        }
        // lambda_m^m = sqrt((2m+1)/(2m)) sin(theta) lambda_{m-1}^{m-1}, lambda_0^0 = 1/sqrt(4 pi),
        // as v 2^{-600 s} with v kept above 2^-300.
        const std::int64_t entries = (std::int64_t{N} + 1) * half;
        start = gorx_alloc<double>(entries);
        scale = gorx_alloc<std::uint16_t>(entries);
        for (int j = 0; j < half; ++j) {
            double v = std::sqrt(one_over_four_pi);
            std::uint16_t s = 0;
            for (int m = 0; m <= N; ++m) {
                if (m > 0) v *= std::sqrt((2.0 * m + 1.0) / (2.0 * m)) * sine[std::size_t(j)];
                if (v < underflow_below) {
                    v *= underflow_scale;
                    ++s;
                }
                start[std::int64_t{m} * half + j] = v;
                scale[std::int64_t{m} * half + j] = s;
            }
        }
        for (int t = 0; t < threads; ++t) slots.push_back(std::make_unique<slot_buffers>(N, T, half));
        double* in = slots[0]->fft_in;
        double* out = slots[0]->fft_out;
        forward_even = plan_r2r(T, in, out, FFTW_REDFT10);
        forward_odd = plan_r2r(T, in, out, FFTW_RODFT10);
        adjoint_even = plan_r2r(T, in, out, FFTW_REDFT01);
        adjoint_odd = plan_r2r(T, in, out, FFTW_RODFT01);
    }
    ~impl() {
        for (fftw_plan p : {forward_even, forward_odd, adjoint_even, adjoint_odd})
            if (p) fftw_destroy_plan(p);
        gorx_free(x);
        gorx_free(start);
        gorx_free(scale);
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    order_problem problem(int m) const {
        order_problem p;
        p.m = m;
        p.N = N;
        p.half = half;
        p.x = x;
        p.start = start + std::int64_t{m} * half;
        p.start_scale = scale + std::int64_t{m} * half;
        return p;
    }

    void forward_order(int m, const gorx_complex* a, gorx_complex* c, slot_buffers& b) const;
    void adjoint_order(int m, const gorx_complex* c, gorx_complex* a, slot_buffers& b) const;
};

namespace {

const gorx_complex* const_row(const gorx_complex* coeffs, std::int32_t N, std::int32_t n) {
    const std::int64_t width = 2 * static_cast<std::int64_t>(N) + 2;
    return coeffs + width * (N + 1 - n) + (N + 1);
}

} // namespace

void legendre_grid::impl::forward_order(int m, const gorx_complex* a, gorx_complex* c,
                                        slot_buffers& b) const {
    // The two orders +m and -m share the functions lambda_k^m: four real sums at once.
    const gorx_complex* plus = const_row(a, N, m);
    const gorx_complex* minus = const_row(a, N, -m);
    for (int k = m; k <= N; ++k) {
        b.coef[0][k] = plus[k].real();
        b.coef[1][k] = plus[k].imag();
        b.coef[2][k] = m > 0 ? minus[k].real() : 0.0;
        b.coef[3][k] = m > 0 ? minus[k].imag() : 0.0;
    }
    recurrence_steps(m, N, b.work.a_step, b.work.b_step);
    forward_sums(problem(m), b.coef, b.work);
    // Samples at theta_j and pi - theta_j: even part plus and minus odd part.
    for (int q = 0; q < components; ++q) {
        const double* e = b.work.even[q];
        const double* o = b.work.odd[q];
        double* g = b.fft_in + std::int64_t{q} * T;
        for (int j = 0; j < half; ++j) {
            g[T - 1 - j] = e[j] - o[j];
            g[j] = e[j] + o[j];
        }
    }
    const bool odd = m % 2 != 0;
    fftw_execute_r2r(odd ? forward_odd : forward_even, b.fft_in, b.fft_out);
    // Even: c(+-l) = Y_l / L; odd: c(+-l) = +-(i/L) Y'_{l-1}.
    const double inv_L = 0.5 / T;
    for (int sign : {+1, -1}) {
        if (m == 0 && sign < 0) break;
        const double* re = b.fft_out + std::int64_t{sign > 0 ? 0 : 2} * T;
        const double* im = re + T;
        gorx_complex* row = c + (2 * std::int64_t{N} + 2) * (N + 1 - sign * m) + (N + 1);
        row[-N - 1] = 0.0;
        if (!odd) {
            for (int l = 0; l <= N; ++l) {
                const gorx_complex v{re[l] * inv_L, im[l] * inv_L};
                row[l] = v;
                row[-l] = v;
            }
        } else {
            row[0] = 0.0;
            for (int l = 1; l <= N; ++l) {
                const gorx_complex v{-im[l - 1] * inv_L, re[l - 1] * inv_L};
                row[l] = v;
                row[-l] = -v;
            }
        }
    }
}

void legendre_grid::impl::adjoint_order(int m, const gorx_complex* c, gorx_complex* a,
                                        slot_buffers& b) const {
    const bool odd = m % 2 != 0;
    // Transposed conversion: X_0 = c(0), X_l = (c(l) + c(-l)) / 2 for the DCT-III; X_{l-1} =
    // (c(l) - c(-l)) / 2 for the DST-III; zero beyond N.
    for (int sign : {+1, -1}) {
        double* re = b.fft_in + std::int64_t{sign > 0 ? 0 : 2} * T;
        double* im = re + T;
        if (m == 0 && sign < 0) {
            std::fill_n(re, 2 * std::int64_t{T}, 0.0);
            break;
        }
        const gorx_complex* row = const_row(c, N, sign * m);
        if (!odd) {
            re[0] = row[0].real();
            im[0] = row[0].imag();
            for (int l = 1; l <= N; ++l) {
                const gorx_complex v = 0.5 * (row[l] + row[-l]);
                re[l] = v.real();
                im[l] = v.imag();
            }
            for (int l = N + 1; l < T; ++l) re[l] = im[l] = 0.0;
        } else {
            for (int l = 1; l <= N; ++l) {
                const gorx_complex v = 0.5 * (row[l] - row[-l]);
                re[l - 1] = v.real();
                im[l - 1] = v.imag();
            }
            for (int l = N + 1; l <= T; ++l) re[l - 1] = im[l - 1] = 0.0;
        }
    }
    fftw_execute_r2r(odd ? adjoint_odd : adjoint_even, b.fft_in, b.fft_out);
    // g = (2/L) Y (even) or (-2i/L) Y (odd); then its sums and differences about the equator.
    const double two_over_L = 1.0 / T;
    for (int sign : {+1, -1}) {
        const int first = sign > 0 ? 0 : 2;
        const double* yre = b.fft_out + std::int64_t{first} * T;
        const double* yim = yre + T;
        double* g[2] = {b.fft_in + std::int64_t{first} * T, b.fft_in + std::int64_t{first + 1} * T};
        for (int j = 0; j < T; ++j) {
            g[0][j] = odd ? yim[j] * two_over_L : yre[j] * two_over_L;
            g[1][j] = odd ? -yre[j] * two_over_L : yim[j] * two_over_L;
        }
    }
    for (int q = 0; q < components; ++q) {
        const double* g = b.fft_in + std::int64_t{q} * T;
        double* e = b.work.even[q];
        double* o = b.work.odd[q];
        for (int j = 0; j < half; ++j) {
            e[j] = g[j] + g[T - 1 - j];
            o[j] = g[j] - g[T - 1 - j];
        }
        if (T % 2 != 0) e[half - 1] = o[half - 1] = g[half - 1]; // the equator, once
    }
    recurrence_steps(m, N, b.work.a_step, b.work.b_step);
    adjoint_sums(problem(m), b.coef, b.work);
    const std::int64_t width = 2 * std::int64_t{N} + 2;
    for (int sign : {+1, -1}) {
        if (m == 0 && sign < 0) break;
        gorx_complex* row = a + width * (N + 1 - sign * m) + (N + 1);
        const int first = sign > 0 ? 0 : 2;
        std::fill(row - (N + 1), row + m, gorx_complex{});
        for (int k = m; k <= N; ++k) row[k] = {b.coef[first][k], b.coef[first + 1][k]};
    }
}

std::int64_t legendre_grid::friendly_length(std::int64_t n) {
    std::int64_t best = 1;
    while (best < n) best *= 2;
    for (std::int64_t p7 = 1; p7 < best; p7 *= 7)
        for (std::int64_t p5 = p7; p5 < best; p5 *= 5)
            for (std::int64_t p3 = p5; p3 < best; p3 *= 3) {
                std::int64_t v = p3;
                while (v < n) v *= 2;
                best = std::min(best, v);
            }
    return best;
}

legendre_grid::legendre_grid(int bandwidth, int threads) {
    if (bandwidth < 0)
        throw std::invalid_argument("legendre_grid: the bandwidth " + std::to_string(bandwidth) +
                                    " is negative");
    impl_ = std::make_unique<impl>(bandwidth, threads);
}

legendre_grid::~legendre_grid() = default;
legendre_grid::legendre_grid(legendre_grid&&) noexcept = default;
legendre_grid& legendre_grid::operator=(legendre_grid&&) noexcept = default;

int legendre_grid::bandwidth() const noexcept {
    return impl_->N;
}
int legendre_grid::points() const noexcept {
    return impl_->T;
}

void legendre_grid::forward(const gorx_complex* a, gorx_complex* c) {
    impl& s = *impl_;
    const std::int64_t width = 2 * std::int64_t{s.N} + 2;
    std::fill_n(c, width, gorx_complex{}); // row 0: order N+1
    // The low orders, of the longest degree ranges, are handed out first.
    parallel_for(s.threads, s.N + 1, [&](std::int64_t m, int slot) {
        s.forward_order(static_cast<int>(m), a, c, *s.slots[std::size_t(slot)]);
    });
}

void legendre_grid::adjoint(const gorx_complex* c, gorx_complex* a) {
    impl& s = *impl_;
    const std::int64_t width = 2 * std::int64_t{s.N} + 2;
    std::fill_n(a, width, gorx_complex{});
    parallel_for(s.threads, s.N + 1, [&](std::int64_t m, int slot) {
        s.adjoint_order(static_cast<int>(m), c, a, *s.slots[std::size_t(slot)]);
    });
}

} // namespace gorx::sphere
