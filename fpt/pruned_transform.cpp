// Pruned cosine transforms. The reordered route of fpt/cosine_transform.cpp writes the synthesis
// as u = inverse DFT of U, Y_{2j} = u_j, Y_{2j+1} = u_{T-1-j}, with U_k = conj(w_k) (X_k -
// i X_{T-k}), w_k = exp(-i pi k / (2T)). With X_k = 0 for k >= n, U is non-zero only at
// |kappa| < n (indices modulo T): U_kappa = exp(i pi kappa / (2T)) X_|kappa|. Splitting the
// index j = r + R q (r < R = T / (2n), q < 2n) and writing f_{kappa,r} = exp(i pi kappa (4r + 1)
// / (2T)),
//   u_{r + R q} = sum_{|kappa| < n} f_{kappa,r} X_|kappa| exp(2 pi i kappa q / (2n)):
// one inverse DFT of length 2n per row r of twiddled inputs (f_{-k,r} = conj(f_{k,r})). The
// analysis is the same split read backwards: with v_j = X_{2j}, v_{T-1-j} = X_{2j+1} (j < T/2)
// and F_r the forward DFT of length 2n of the row v_{r + R q} (q < 2n),
//   Y_k = sum_r conj(f_{k,r}) F_r(k) + f_{k,r} F_r(2n - k),
// which for k = 0 is 2 sum_r F_r(0). Cost: T (log2 2n + 2) complex operations per operand instead
// of T (log2 T + 2).
//
// The twiddled rows and the sums over the rows run on the vector layer (util/simd_inl.hpp),
// compiled once per instruction set: per row r the factors f_{k,r}, k < n, are contiguous, and
// a vector carries neighbouring coefficients k (the entries 2n - k walking down).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fpt/pruned_transform.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "util/simd_inl.hpp"

#include "fpt/pruned_transform.hpp"

#include "fpt/cosine_transform.hpp"

#include <gorx/util.hpp>

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace gorx::fpt::pruned_kernels::HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;
using gorx::simd::HWY_NAMESPACE::pair;
using gorx::simd::HWY_NAMESPACE::reversed_points;
using gorx::simd::HWY_NAMESPACE::times_and_conj_times;
using gorx::simd::HWY_NAMESPACE::wide;

/// Row V of width 2n for the coefficients X: V_k = f_k X_k, V_{2n-k} = conj(f_k) X_k for
/// k = k ... n-1 while vectors of d fit; k is left at the first coefficient not done.
template <class D>
HWY_INLINE void twiddled_row(D d, const double* HWY_RESTRICT f, const double* HWY_RESTRICT X,
                             std::int32_t n, std::int32_t& k, double* HWY_RESTRICT V) {
    constexpr std::int32_t K = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2);
    for (; k + K <= n; k += K) {
        hn::Vec<D> up, down;
        times_and_conj_times(d, hn::LoadU(d, f + 2 * k), hn::LoadU(d, X + 2 * k), up, down);
        hn::StoreU(up, d, V + 2 * k);
        hn::StoreU(reversed_points(d, down), d, V + 2 * (2 * n - k - K + 1));
    }
}

void synthesis_rows(const gorx_complex* factors, std::int32_t R, std::int32_t n,
                    const gorx_complex* u, const gorx_complex* v, double first_scale,
                    gorx_complex* rows) {
    const std::int32_t width = 2 * n, stride = R * width; // row length, operand distance
    const gorx_complex* const operands[2] = {u, v};
    for (std::int32_t r = 0; r < R; ++r) {
        const double* f = reinterpret_cast<const double*>(factors + r * n);
        for (int o = 0; o < 2; ++o) {
            gorx_complex* V = rows + o * stride + r * width;
            const gorx_complex* X = operands[o];
            V[0] = X[0] * first_scale;
            V[n] = gorx_complex{};
            double* row = reinterpret_cast<double*>(V);
            const double* x = reinterpret_cast<const double*>(X);
            std::int32_t k = 1;
            twiddled_row(wide{}, f, x, n, k, row);
            twiddled_row(pair{}, f, x, n, k, row);
        }
    }
}

/// Y_k += sum over the row r of conj(f_k) A + f_k B, A = F_r(k), B = F_r(2n - k), for k = k ...
/// n-1 while vectors of d fit: with S = A + B and D = B - A, the point-wise (Re f Re S - Im f
/// Im D, Re f Im S + Im f Re D), the product pattern of f times (S with the parts of D).
template <class D>
HWY_INLINE void row_sums(D d, const double* HWY_RESTRICT f, const double* HWY_RESTRICT F,
                         std::int32_t n, std::int32_t& k, double* HWY_RESTRICT Y) {
    constexpr std::int32_t K = static_cast<std::int32_t>(hn::MaxLanes(D{}) / 2);
    for (; k + K <= n; k += K) {
        const hn::Vec<D> A = hn::LoadU(d, F + 2 * k);
        const hn::Vec<D> B = reversed_points(d, hn::LoadU(d, F + 2 * (2 * n - k - K + 1)));
        const hn::Vec<D> S = hn::Add(A, B), Dif = hn::Sub(B, A);
        const hn::Vec<D> fv = hn::LoadU(d, f + 2 * k);
        const hn::Vec<D> real_part = hn::Mul(hn::DupEven(fv), S); // (fr sr, fr si)
        const hn::Vec<D> imag_part =
            hn::Mul(hn::DupOdd(fv), hn::Reverse2(d, Dif)); // (fi di, fi dr)
        const hn::Vec<D> term = hn::Add(real_part, hn::OddEven(imag_part, hn::Neg(imag_part)));
        hn::StoreU(hn::Add(hn::LoadU(d, Y + 2 * k), term), d, Y + 2 * k);
    }
}

void analysis_sums(const gorx_complex* factors, std::int32_t R, std::int32_t n,
                   const gorx_complex* F, gorx_complex* u, gorx_complex* v) {
    gorx_complex* const operands[2] = {u, v};
    for (int o = 0; o < 2; ++o) {
        gorx_complex* Y = operands[o];
        const gorx_complex* Fo = F + o * R * 2 * n;
        gorx_complex first{};
        for (std::int32_t r = 0; r < R; ++r) first += Fo[r * 2 * n];
        Y[0] = 2.0 * first;
        for (std::int32_t k = 1; k < n; ++k) Y[k] = gorx_complex{};
        double* y = reinterpret_cast<double*>(Y);
        for (std::int32_t r = 0; r < R; ++r) {
            const double* f = reinterpret_cast<const double*>(factors + r * n);
            const double* row = reinterpret_cast<const double*>(Fo + r * 2 * n);
            std::int32_t k = 1;
            row_sums(wide{}, f, row, n, k, y);
            row_sums(pair{}, f, row, n, k, y);
        }
    }
}

} // namespace gorx::fpt::pruned_kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gorx::fpt {
namespace pruned_kernels {
HWY_EXPORT(synthesis_rows);
HWY_EXPORT(analysis_sums);
} // namespace pruned_kernels

namespace {

constexpr double pi = 3.141592653589793;

fftw_complex* as_fftw(gorx_complex* p) {
    return reinterpret_cast<fftw_complex*>(p);
}

} // namespace

bool make_pruned_plan(pruned_plan& p, std::int32_t T, std::int32_t n, gorx_complex* scratch,
                      unsigned planner) {
    p.T = T;
    p.n = n;
    p.scratch = scratch;
    const std::int32_t R = T / (2 * n);
    p.factors = gorx_alloc<gorx_complex>(R * n);
    for (std::int32_t r = 0; r < R; ++r)
        for (std::int32_t k = 0; k < n; ++k) {
            // exp(i pi m / (2T)) with m = k (4r + 1) reduced modulo 4T.
            const std::int64_t m = (std::int64_t{k} * (4 * r + 1)) % (4 * std::int64_t{T});
            const double angle = pi * static_cast<double>(m) / (2.0 * T);
            p.factors[r * n + k] = {std::cos(angle), std::sin(angle)};
        }
    // Buffered solvers would allocate at every execution; the input is dead afterwards. The
    // rows are contiguous on the side of the factors and interleaved (stride R, u_{r + R q} at
    // r + R q) on the side of the nodes, so that the reordering to and from the nodes is the
    // contiguous one of the full transform; the two operands follow each other (T apart).
    const unsigned flags = planner | FFTW_NO_BUFFERING | FFTW_DESTROY_INPUT;
    fftw_complex* rows = as_fftw(scratch);
    fftw_complex* nodes = as_fftw(scratch + 2 * T);
    const fftw_iodim to_nodes[1] = {{2 * n, 1, R}};
    const fftw_iodim to_nodes_loops[2] = {{R, 2 * n, 1}, {2, T, T}};
    p.synthesis =
        fftw_plan_guru_dft(1, to_nodes, 2, to_nodes_loops, rows, nodes, FFTW_BACKWARD, flags);
    const fftw_iodim from_nodes[1] = {{2 * n, R, 1}};
    const fftw_iodim from_nodes_loops[2] = {{R, 1, 2 * n}, {2, T, T}};
    p.analysis =
        fftw_plan_guru_dft(1, from_nodes, 2, from_nodes_loops, nodes, rows, FFTW_FORWARD, flags);
    return p.synthesis != nullptr && p.analysis != nullptr;
}

void release_pruned_plan(pruned_plan& p) {
    if (p.synthesis != nullptr) fftw_destroy_plan(p.synthesis);
    if (p.analysis != nullptr) fftw_destroy_plan(p.analysis);
    gorx_free(p.factors);
    p = pruned_plan{};
}

const gorx_complex* pruned_synthesis_reordered(const pruned_plan& p, const gorx_complex* u,
                                               const gorx_complex* v, double first_scale) {
    const std::int32_t T = p.T, n = p.n, R = T / (2 * n);
    HWY_DYNAMIC_DISPATCH(pruned_kernels::synthesis_rows)
    (p.factors, R, n, u, v, first_scale, p.scratch);
    fftw_execute(p.synthesis);
    return p.scratch + 2 * T;
}

gorx_complex* pruned_nodes(const pruned_plan& p) {
    return p.scratch + 2 * p.T;
}

void pruned_analysis_reordered(const pruned_plan& p, gorx_complex* u, gorx_complex* v) {
    const std::int32_t T = p.T, n = p.n, R = T / (2 * n);
    fftw_execute(p.analysis);
    HWY_DYNAMIC_DISPATCH(pruned_kernels::analysis_sums)(p.factors, R, n, p.scratch, u, v);
}

void pruned_synthesis(const pruned_plan& p, gorx_complex* u, gorx_complex* v) {
    const std::int32_t T = p.T;
    const gorx_complex* values = pruned_synthesis_reordered(p, u, v, 1.0);
    gorx_complex* const operands[2] = {u, v};
    for (int o = 0; o < 2; ++o) {
        gorx_complex* Y = operands[o];
        const gorx_complex* uo = values + o * T;
        interleave_mirrored(T, uo, Y);
    }
}

void pruned_analysis(const pruned_plan& p, gorx_complex* u, gorx_complex* v) {
    const std::int32_t T = p.T;
    gorx_complex* values = pruned_nodes(p);
    const gorx_complex* const operands[2] = {u, v};
    for (int o = 0; o < 2; ++o) {
        const gorx_complex* X = operands[o];
        gorx_complex* vo = values + o * T;
        split_mirrored(T, X, vo);
    }
    pruned_analysis_reordered(p, u, v);
}

} // namespace gorx::fpt
#endif // HWY_ONCE
