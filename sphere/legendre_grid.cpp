// The Legendre grid stage: per order, the recurrence sums at the northern points
// (sphere/legendre_kernels.hpp), the samples of the doubled meridian from their even and odd
// parts, and one complex FFT per row to the Fourier coefficients; and the transposed steps for
// the adjoint. With theta_j = 2 pi (j + 1/2) / L, L = 2T,
//
//   c(l, n) = (1/L) sum_{j<L} g_n(theta_j) e^{i l theta_j} = w_l Y_l,   w_l = e^{i pi l / L} / L,
//
// Y the unnormalised backward DFT of the L samples (g_n(theta_{L-1-j}) = (-1)^n g_n(theta_j)).
// (One complex FFT of length 2T costs about half of the four real cosine or sine transforms of
// length T that the symmetry would allow.)
#include "sphere/coefficients.hpp"
#include "sphere/legendre_kernels.hpp"

#include <gorx/legendre_grid.hpp>
#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <cmath>
#include <fftw3.h>
#include <memory>
#include <numbers>
#include <stdexcept>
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
    gorx_complex* fft_in = nullptr;  ///< 2 rows x L: the samples of orders +m and -m
    gorx_complex* fft_out = nullptr; ///< 2 rows x L

    slot_buffers(int N, int T, int half) {
        const std::int64_t degrees = N + 2;
        const std::int64_t points = padded_points(half);
        const std::int64_t size = (3 + 2 * components) * points + (2 + components) * degrees +
                                  2 * 2 * 2 * (2 * std::int64_t{T}) + partial_size;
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
        fft_in = reinterpret_cast<gorx_complex*>(take(2 * 2 * (2 * std::int64_t{T})));
        fft_out = reinterpret_cast<gorx_complex*>(take(2 * 2 * (2 * std::int64_t{T})));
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
        work.partial = take(partial_size);
    }
    ~slot_buffers() { gorx_free(block); }
    slot_buffers(const slot_buffers&) = delete;
    slot_buffers& operator=(const slot_buffers&) = delete;
};

fftw_plan plan_rows(int L, gorx_complex* in, gorx_complex* out, int sign, bool measured) {
    auto* i = reinterpret_cast<fftw_complex*>(in);
    auto* o = reinterpret_cast<fftw_complex*>(out);
    fftw_plan plan =
        fftw_plan_many_dft(1, &L, 2, i, nullptr, 1, L, o, nullptr, 1, L, sign,
                           (measured ? FFTW_MEASURE : FFTW_ESTIMATE) | FFTW_DESTROY_INPUT);
    if (!plan) throw std::runtime_error("legendre_grid: FFTW could not plan a transform");
    return plan;
}

} // namespace

struct legendre_grid::impl {
    int N = 0;
    int T = 0;    ///< colatitudes in (0, pi)
    int half = 0; ///< northern points, the equator among them when T is odd
    int threads = 1;
    double* x = nullptr;            ///< half: cos theta_j
    double* start = nullptr;        ///< (N+1) x half: v of lambda_m^m(theta_j)
    std::uint16_t* scale = nullptr; ///< (N+1) x half: s of lambda_m^m(theta_j)
    std::vector<std::unique_ptr<slot_buffers>> slots;
    fftw_plan forward_rows = nullptr, adjoint_rows = nullptr;
    std::vector<gorx_complex> twiddle; ///< 2N+1: w_l, l = -N ... N

    impl(int bandwidth, int thread_count, bool measured)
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
        std::vector<double> step(static_cast<std::size_t>(N) + 1);
        for (int m = 1; m <= N; ++m) step[std::size_t(m)] = std::sqrt((2.0 * m + 1.0) / (2.0 * m));
        for (int j = 0; j < half; ++j) {
            double v = std::sqrt(one_over_four_pi);
            std::uint16_t s = 0;
            for (int m = 0; m <= N; ++m) {
                if (m > 0) v *= step[std::size_t(m)] * sine[std::size_t(j)];
                if (v < underflow_below) {
                    v *= underflow_scale;
                    ++s;
                }
                start[std::int64_t{m} * half + j] = v;
                scale[std::int64_t{m} * half + j] = s;
            }
        }
        for (int t = 0; t < threads; ++t)
            slots.push_back(std::make_unique<slot_buffers>(N, T, half));
        {
            const fftw_planner_lock planning;
            forward_rows =
                plan_rows(2 * T, slots[0]->fft_in, slots[0]->fft_out, FFTW_BACKWARD, measured);
            adjoint_rows =
                plan_rows(2 * T, slots[0]->fft_in, slots[0]->fft_out, FFTW_FORWARD, measured);
        }
        const int L = 2 * T;
        for (int l = -N; l <= N; ++l)
            twiddle.push_back(std::polar(1.0 / L, std::numbers::pi * l / L));
    }
    ~impl() {
        const fftw_planner_lock planning;
        for (fftw_plan p : {forward_rows, adjoint_rows})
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
    // Samples at theta_j and pi - theta_j (even part plus and minus odd part), continued to the
    // doubled meridian: g(theta_{L-1-j}) = (-1)^m g(theta_j).
    const int L = 2 * T;
    const double parity = m % 2 == 0 ? 1.0 : -1.0;
    for (int row = 0; row < 2; ++row) {
        const double* er = b.work.even[2 * row];
        const double* ei = b.work.even[2 * row + 1];
        const double* o_r = b.work.odd[2 * row];
        const double* oi = b.work.odd[2 * row + 1];
        gorx_complex* g = b.fft_in + std::int64_t{row} * L;
        for (int j = 0; j < half; ++j) {
            const gorx_complex north{er[j] + o_r[j], ei[j] + oi[j]};
            const gorx_complex south{er[j] - o_r[j], ei[j] - oi[j]};
            // (At the equator of an odd T, j = T-1-j: the value written last is the one kept.)
            g[T - 1 - j] = south;
            g[T + j] = parity * south;
            g[j] = north;
            g[L - 1 - j] = parity * north;
        }
    }
    fftw_execute_dft(forward_rows, reinterpret_cast<fftw_complex*>(b.fft_in),
                     reinterpret_cast<fftw_complex*>(b.fft_out));
    const gorx_complex* w = twiddle.data() + N; // w[l], |l| <= N
    for (int row = 0; row < 2; ++row) {
        if (m == 0 && row > 0) break;
        const gorx_complex* y = b.fft_out + std::int64_t{row} * L;
        gorx_complex* out = c + (2 * std::int64_t{N} + 2) * (N + 1 - (row == 0 ? m : -m)) + (N + 1);
        out[-N - 1] = 0.0;
        out[0] = w[0] * y[0];
        for (int l = 1; l <= N; ++l) {
            out[l] = w[l] * y[l];
            out[-l] = w[-l] * y[L - l];
        }
    }
}

void legendre_grid::impl::adjoint_order(int m, const gorx_complex* c, gorx_complex* a,
                                        slot_buffers& b) const {
    // Transposed conversion: X_l = conj(w_l) c(l) at index l mod L (zero for |l| > N), a
    // forward DFT, and the doubled meridian folded back: g_j = G_j + (-1)^m G_{L-1-j}.
    const int L = 2 * T;
    const double parity = m % 2 == 0 ? 1.0 : -1.0;
    const gorx_complex* w = twiddle.data() + N;
    for (int row = 0; row < 2; ++row) {
        gorx_complex* x = b.fft_in + std::int64_t{row} * L;
        if (m == 0 && row > 0) {
            std::fill_n(x, L, gorx_complex{});
            break;
        }
        const gorx_complex* in = const_row(c, N, row == 0 ? m : -m);
        x[0] = std::conj(w[0]) * in[0];
        for (int l = 1; l <= N; ++l) {
            x[l] = std::conj(w[l]) * in[l];
            x[L - l] = std::conj(w[-l]) * in[-l];
        }
        std::fill(x + N + 1, x + L - N, gorx_complex{});
    }
    fftw_execute_dft(adjoint_rows, reinterpret_cast<fftw_complex*>(b.fft_in),
                     reinterpret_cast<fftw_complex*>(b.fft_out));
    for (int row = 0; row < 2; ++row) {
        const gorx_complex* y = b.fft_out + std::int64_t{row} * L;
        double* er = b.work.even[2 * row];
        double* ei = b.work.even[2 * row + 1];
        double* o_r = b.work.odd[2 * row];
        double* oi = b.work.odd[2 * row + 1];
        for (int j = 0; j < half; ++j) {
            const gorx_complex north = y[j] + parity * y[L - 1 - j];
            const gorx_complex south = y[T - 1 - j] + parity * y[T + j];
            const gorx_complex sum = north + south, difference = north - south;
            er[j] = sum.real();
            ei[j] = sum.imag();
            o_r[j] = difference.real();
            oi[j] = difference.imag();
        }
        if (T % 2 != 0) { // the equator, once
            const gorx_complex g = y[half - 1] + parity * y[L - half];
            er[half - 1] = o_r[half - 1] = g.real();
            ei[half - 1] = oi[half - 1] = g.imag();
        }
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

legendre_grid::legendre_grid(int bandwidth, int threads, bool measured) {
    if (bandwidth < 0)
        throw std::invalid_argument("legendre_grid: the bandwidth " + std::to_string(bandwidth) +
                                    " is negative");
    impl_ = std::make_unique<impl>(bandwidth, threads, measured);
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
