// The Legendre grid stage: per order, the recurrence sums at the northern points
// (sphere/legendre_kernels.hpp), the samples g_j = g_n(theta_j), j < T, from their even and odd
// parts, and the cosine (n even) or sine (n odd) sums of <gorx/legendre_grid.hpp> through one
// complex FFT of length T per row: with theta_j = pi (2j + 1) / (2T), reorder the samples as
//
//   v_r = g_{2r},   v_{T-1-r} = sigma g_{2r+1}   (sigma = 1 for n even, -1 for n odd),
//
// so that l theta_j runs over 2 pi l r / T + pi l / (2T) (up to a multiple of 2 pi, and a sign
// of the angle that sigma takes care of for the sines). With V_l = sum_r v_r e^{-2 pi i l r / T}
// and t_l = e^{-i pi l / (2T)} / (2T) that gives, for 0 <= l <= N (V_T = V_0),
//
//   n even:  c(l) = c(-l) = t_l V_l + conj(t_l) V_{T-l},
//   n odd:   c(l) = -c(-l) = conj(t_l) V_{T-l} - t_l V_l.
//
// The adjoint applies the transposes in reverse: V^_l from c(l) +- c(-l), a backward FFT, and
// the samples taken back out of the order v and folded into even and odd parts.
#include "sphere/coefficients.hpp"
#include "sphere/legendre_kernels.hpp"

#include <gorx/legendre_grid.hpp>
#include <gorx/threads.hpp>
#include <gorx/util.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    gorx_complex* fft_in = nullptr;  ///< 2 rows x T: the samples of orders +m and -m, as v
    gorx_complex* fft_out = nullptr; ///< 2 rows x T

    slot_buffers(int N, int T, int half) {
        // Every array starts on a cache line (8 doubles), so that the kernels' vector loads
        // never straddle two lines.
        const auto line = [](std::int64_t count) { return (count + 7) / 8 * 8; };
        const std::int64_t degrees = line(N + 2);
        const std::int64_t points = line(padded_points(half));
        const std::int64_t rows = line(2 * 2 * std::int64_t{T});
        const std::int64_t size =
            (3 + 2 * components) * points + components * degrees + 2 * rows + 8;
        block = gorx_alloc<double>(size);
        std::fill_n(block, size, 0.0);
        double* next =
            block + (8 - reinterpret_cast<std::uintptr_t>(block) / sizeof(double) % 8) % 8;
        const auto take = [&next](std::int64_t count) {
            double* here = next;
            next += count;
            return here;
        };
        // The FFT arrays first: FFTW's plans, made on slot 0's arrays, assume the alignment of
        // the block, which every slot shares.
        fft_in = reinterpret_cast<gorx_complex*>(take(rows));
        fft_out = reinterpret_cast<gorx_complex*>(take(rows));
        work.p0 = take(points);
        work.p1 = take(points);
        work.scale = take(points);
        for (int c = 0; c < components; ++c) {
            work.even[c] = take(points);
            work.odd[c] = take(points);
            coef[c] = take(degrees);
        }
    }
    ~slot_buffers() { gorx_free(block); }
    slot_buffers(const slot_buffers&) = delete;
    slot_buffers& operator=(const slot_buffers&) = delete;
};

fftw_plan plan_rows(int T, gorx_complex* in, gorx_complex* out, int sign, bool measured) {
    auto* i = reinterpret_cast<fftw_complex*>(in);
    auto* o = reinterpret_cast<fftw_complex*>(out);
    fftw_plan plan =
        fftw_plan_many_dft(1, &T, 2, i, nullptr, 1, T, o, nullptr, 1, T, sign,
                           (measured ? FFTW_MEASURE : FFTW_ESTIMATE) | FFTW_DESTROY_INPUT);
    if (!plan) throw std::runtime_error("legendre_grid: FFTW could not plan a transform");
    return plan;
}

/// w y without the checks for infinite and nan parts of std::complex's product (the factors are
/// finite here).
inline gorx_complex times(gorx_complex w, gorx_complex y) {
    return {w.real() * y.real() - w.imag() * y.imag(), w.real() * y.imag() + w.imag() * y.real()};
}

/// conj(w) y, likewise.
inline gorx_complex conj_times(gorx_complex w, gorx_complex y) {
    return {w.real() * y.real() + w.imag() * y.imag(), w.real() * y.imag() - w.imag() * y.real()};
}

/// Asks for the cache lines of count values from p (for writing when `write`).
template <bool write> void prefetch(const gorx_complex* p, std::int64_t count) {
    const char* bytes = reinterpret_cast<const char*>(p);
    for (std::int64_t i = 0; i < count * std::int64_t{sizeof(gorx_complex)}; i += 64)
        __builtin_prefetch(bytes + i, write ? 1 : 0);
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
    /// Order m's alpha_{m+i} and norm_{m+i}, i = 0 ... N-m, from steps + 2 step_offset(m).
    double* steps = nullptr;
    std::vector<std::unique_ptr<slot_buffers>> slots;
    fftw_plan forward_rows = nullptr, adjoint_rows = nullptr;
    std::vector<gorx_complex> twiddle; ///< N+1: t_l, l = 0 ... N
    std::vector<int> order_of;         ///< T: the position of sample j in v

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
        steps = gorx_alloc<double>(2 * step_offset(N + 1));
        for (int m = 0; m <= N; ++m) {
            double* alpha = steps + 2 * step_offset(m);
            recurrence_steps(m, N, alpha, alpha + (N + 1 - m));
        }
        for (int t = 0; t < threads; ++t)
            slots.push_back(std::make_unique<slot_buffers>(N, T, half));
        {
            const fftw_planner_lock planning;
            forward_rows =
                plan_rows(T, slots[0]->fft_in, slots[0]->fft_out, FFTW_FORWARD, measured);
            adjoint_rows =
                plan_rows(T, slots[0]->fft_in, slots[0]->fft_out, FFTW_BACKWARD, measured);
        }
        for (int l = 0; l <= N; ++l)
            twiddle.push_back(std::polar(0.5 / T, -std::numbers::pi * l / (2.0 * T)));
        for (int j = 0; j < T; ++j) order_of.push_back(j % 2 == 0 ? j / 2 : T - (j + 1) / 2);
    }
    ~impl() {
        const fftw_planner_lock planning;
        for (fftw_plan p : {forward_rows, adjoint_rows})
            if (p) fftw_destroy_plan(p);
        gorx_free(x);
        gorx_free(start);
        gorx_free(scale);
        gorx_free(steps);
    }
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    /// Entries of the orders below m in each of the tables alpha and norm.
    std::int64_t step_offset(int m) const {
        return std::int64_t{m} * (N + 1) - std::int64_t{m} * (m - 1) / 2;
    }
    const double* norms(int m) const { return steps + 2 * step_offset(m) + (N + 1 - m); }

    order_problem problem(int m) const {
        order_problem p;
        p.m = m;
        p.N = N;
        p.half = half;
        p.x = x;
        p.start = start + std::int64_t{m} * half;
        p.start_scale = scale + std::int64_t{m} * half;
        p.alpha = steps + 2 * step_offset(m);
        return p;
    }

    /// packed: a holds a(k, n) at k^2 + k + n instead of the plans' layout.
    template <bool packed>
    void forward_order(int m, const gorx_complex* a, gorx_complex* c, slot_buffers& b) const;
    template <bool packed>
    void adjoint_order(int m, const gorx_complex* c, gorx_complex* a, slot_buffers& b) const;
};

namespace {

const gorx_complex* const_row(const gorx_complex* coeffs, std::int32_t N, std::int32_t n) {
    const std::int64_t width = 2 * static_cast<std::int64_t>(N) + 2;
    return coeffs + width * (N + 1 - n) + (N + 1);
}

} // namespace

template <bool packed>
void legendre_grid::impl::forward_order(int m, const gorx_complex* a, gorx_complex* c,
                                        slot_buffers& b) const {
    // The two orders +m and -m share the functions lambda_k^m: four real sums at once.
    // The rows of c that this order writes, and those of a that the next order (on one thread)
    // reads, travel from memory while the recurrence runs.
    const std::int64_t width = 2 * std::int64_t{N} + 2;
    prefetch<true>(c + width * (N + 1 - m), width);
    if (m > 0) prefetch<true>(c + width * (N + 1 + m), width);
    if (!packed && m < N) {
        prefetch<false>(const_row(a, N, m + 1) + m + 1, N - m);
        prefetch<false>(const_row(a, N, -m - 1) + m + 1, N - m);
    }
    // The kernel's recurrence yields lambda_k / norm_k: the coefficients carry norm_k.
    const double* norm = norms(m) - m; // norm[k], k >= m
    // a(k, n): in the plans' layout row N+1-n, column N+1+k; packed at k^2 + k + n.
    auto coefficient = [a, this](int k, int n) {
        if constexpr (packed)
            return a[std::int64_t{k} * k + k + n];
        else
            return const_row(a, N, n)[k];
    };
    for (int k = m; k <= N; ++k) {
        const gorx_complex z = coefficient(k, m);
        b.coef[0][k] = norm[k] * z.real();
        b.coef[1][k] = norm[k] * z.imag();
    }
    if (m > 0) {
        for (int k = m; k <= N; ++k) {
            const gorx_complex z = coefficient(k, -m);
            b.coef[2][k] = norm[k] * z.real();
            b.coef[3][k] = norm[k] * z.imag();
        }
    } else {
        std::fill(b.coef[2] + m, b.coef[2] + N + 1, 0.0);
        std::fill(b.coef[3] + m, b.coef[3] + N + 1, 0.0);
    }
    forward_sums(problem(m), b.coef, b.work);
    // Samples at theta_j and pi - theta_j (even part plus and minus odd part), put in the order
    // v, the odd j with the sign sigma.
    const double sigma = m % 2 == 0 ? 1.0 : -1.0;
    const int* at = order_of.data();
    for (int row = 0; row < 2; ++row) {
        const double* er = b.work.even[2 * row];
        const double* ei = b.work.even[2 * row + 1];
        const double* o_r = b.work.odd[2 * row];
        const double* oi = b.work.odd[2 * row + 1];
        gorx_complex* v = b.fft_in + std::int64_t{row} * T;
        for (int j = 0; j < half; ++j) {
            const int south = T - 1 - j;
            const double ns = j % 2 == 0 ? 1.0 : sigma, ss = south % 2 == 0 ? 1.0 : sigma;
            // (At the equator of an odd T, j = T-1-j: the value written last is the one kept.)
            v[at[south]] = {ss * (er[j] - o_r[j]), ss * (ei[j] - oi[j])};
            v[at[j]] = {ns * (er[j] + o_r[j]), ns * (ei[j] + oi[j])};
        }
    }
    fftw_execute_dft(forward_rows, reinterpret_cast<fftw_complex*>(b.fft_in),
                     reinterpret_cast<fftw_complex*>(b.fft_out));
    const gorx_complex* t = twiddle.data();
    for (int row = 0; row < 2; ++row) {
        if (m == 0 && row > 0) break;
        const gorx_complex* V = b.fft_out + std::int64_t{row} * T;
        gorx_complex* out = c + (2 * std::int64_t{N} + 2) * (N + 1 - (row == 0 ? m : -m)) + (N + 1);
        out[-N - 1] = 0.0;
        if (m % 2 == 0) {
            out[0] = 2.0 * t[0] * V[0];
            for (int l = 1; l <= N; ++l) {
                const gorx_complex z = times(t[l], V[l]) + conj_times(t[l], V[T - l]);
                out[l] = z;
                out[-l] = z;
            }
        } else {
            out[0] = 0.0;
            for (int l = 1; l <= N; ++l) {
                const gorx_complex z = conj_times(t[l], V[T - l]) - times(t[l], V[l]);
                out[l] = z;
                out[-l] = -z;
            }
        }
    }
}

template <bool packed>
void legendre_grid::impl::adjoint_order(int m, const gorx_complex* c, gorx_complex* a,
                                        slot_buffers& b) const {
    // As in the forward transform: the rows of a that this order writes, and those of c that the
    // next order reads, travel from memory meanwhile.
    const std::int64_t width = 2 * std::int64_t{N} + 2;
    if (!packed) {
        prefetch<true>(a + width * (N + 1 - m), width);
        if (m > 0) prefetch<true>(a + width * (N + 1 + m), width);
    }
    if (m < N) {
        prefetch<false>(const_row(c, N, m + 1) - N, 2 * N + 1);
        prefetch<false>(const_row(c, N, -m - 1) - N, 2 * N + 1);
    }
    // Transposed conversion: with z_l = c(l) + sigma c(-l), l = 1 ... N, V^_l takes
    // sigma conj(t_l) z_l and V^_{T-l} takes t_l z_l (summed where the two meet), V^_0 = 2 t_0 c(0)
    // for even n and 0 for odd n; then a backward FFT, and the samples out of the order v folded
    // into even and odd parts.
    const double sigma = m % 2 == 0 ? 1.0 : -1.0;
    const gorx_complex* t = twiddle.data();
    for (int row = 0; row < 2; ++row) {
        gorx_complex* V = b.fft_in + std::int64_t{row} * T;
        if (m == 0 && row > 0) {
            std::fill_n(V, T, gorx_complex{});
            break;
        }
        const gorx_complex* in = const_row(c, N, row == 0 ? m : -m);
        if (m % 2 == 0) {
            V[0] = 2.0 * t[0] * in[0];
            for (int l = 1; l <= N; ++l) V[l] = conj_times(t[l], in[l] + in[-l]);
            std::fill(V + N + 1, V + T, gorx_complex{});
            for (int l = 1; l <= N; ++l) V[T - l] += times(t[l], in[l] + in[-l]);
        } else {
            V[0] = 0.0;
            for (int l = 1; l <= N; ++l) V[l] = -conj_times(t[l], in[l] - in[-l]);
            std::fill(V + N + 1, V + T, gorx_complex{});
            for (int l = 1; l <= N; ++l) V[T - l] += times(t[l], in[l] - in[-l]);
        }
    }
    fftw_execute_dft(adjoint_rows, reinterpret_cast<fftw_complex*>(b.fft_in),
                     reinterpret_cast<fftw_complex*>(b.fft_out));
    const int* at = order_of.data();
    for (int row = 0; row < 2; ++row) {
        const gorx_complex* v = b.fft_out + std::int64_t{row} * T;
        double* er = b.work.even[2 * row];
        double* ei = b.work.even[2 * row + 1];
        double* o_r = b.work.odd[2 * row];
        double* oi = b.work.odd[2 * row + 1];
        for (int j = 0; j < half; ++j) {
            const int south = T - 1 - j;
            const double ns = j % 2 == 0 ? 1.0 : sigma, ss = south % 2 == 0 ? 1.0 : sigma;
            const gorx_complex north = ns * v[at[j]], southern = ss * v[at[south]];
            const gorx_complex sum = north + southern, difference = north - southern;
            er[j] = sum.real();
            ei[j] = sum.imag();
            o_r[j] = difference.real();
            oi[j] = difference.imag();
        }
        if (T % 2 != 0) { // the equator, once
            const gorx_complex g = (half - 1) % 2 == 0 ? v[at[half - 1]] : sigma * v[at[half - 1]];
            er[half - 1] = o_r[half - 1] = g.real();
            ei[half - 1] = oi[half - 1] = g.imag();
        }
    }
    adjoint_sums(problem(m), b.coef, b.work);
    const double* norm = norms(m) - m;
    for (int sign : {+1, -1}) {
        if (m == 0 && sign < 0) break;
        const int first = sign > 0 ? 0 : 2;
        if constexpr (packed) {
            for (int k = m; k <= N; ++k)
                a[std::int64_t{k} * k + k + sign * m] = {norm[k] * b.coef[first][k],
                                                         norm[k] * b.coef[first + 1][k]};
        } else {
            gorx_complex* row = a + width * (N + 1 - sign * m) + (N + 1);
            std::fill(row - (N + 1), row + m, gorx_complex{});
            for (int k = m; k <= N; ++k)
                row[k] = {norm[k] * b.coef[first][k], norm[k] * b.coef[first + 1][k]};
        }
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
    run_forward<false>(a, c);
}

void legendre_grid::adjoint(const gorx_complex* c, gorx_complex* a) {
    run_adjoint<false>(c, a);
}

void legendre_grid::forward_packed(const gorx_complex* a, gorx_complex* c) {
    run_forward<true>(a, c);
}

void legendre_grid::adjoint_packed(const gorx_complex* c, gorx_complex* a) {
    run_adjoint<true>(c, a);
}

template <bool packed> void legendre_grid::run_forward(const gorx_complex* a, gorx_complex* c) {
    impl& s = *impl_;
    const std::int64_t width = 2 * std::int64_t{s.N} + 2;
    std::fill_n(c, width, gorx_complex{}); // row 0: order N+1
    // The low orders, of the longest degree ranges, are handed out first.
    parallel_for(s.threads, s.N + 1, [&](std::int64_t m, int slot) {
        s.forward_order<packed>(static_cast<int>(m), a, c, *s.slots[std::size_t(slot)]);
    });
}

template <bool packed> void legendre_grid::run_adjoint(const gorx_complex* c, gorx_complex* a) {
    impl& s = *impl_;
    // The plans' layout has a row 0 (order N+1) outside the triangle; the packed one none.
    if (!packed) std::fill_n(a, 2 * std::int64_t{s.N} + 2, gorx_complex{});
    parallel_for(s.threads, s.N + 1, [&](std::int64_t m, int slot) {
        s.adjoint_order<packed>(static_cast<int>(m), c, a, *s.slots[std::size_t(slot)]);
    });
}

} // namespace gorx::sphere
