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
#include "fpt/pruned_transform.hpp"

#include <gorx/util.hpp>

#include <cmath>

namespace gorx::fpt {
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
            p.factors[k * R + r] = {std::cos(angle), std::sin(angle)};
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
    gorx_complex* rows = p.scratch;
    // Per coefficient k, the factors of all rows r: long inner loops also for small n.
    const std::int32_t width = 2 * n, stride = R * width; // row length, operand distance
    for (std::int32_t r = 0; r < R; ++r) {
        gorx_complex* V = rows + r * width;
        V[0] = u[0] * first_scale;
        V[n] = gorx_complex{};
        V[stride] = v[0] * first_scale;
        V[stride + n] = gorx_complex{};
    }
    for (std::int32_t k = 1; k < n; ++k) {
        const gorx_complex* f = p.factors + k * R;
        const double ur = u[k].real(), ui = u[k].imag(), vr = v[k].real(), vi = v[k].imag();
        gorx_complex* up = rows + k;
        gorx_complex* down = rows + width - k;
        for (std::int32_t r = 0; r < R; ++r) {
            // f X and conj(f) X from the same products.
            const double fr = f[r].real(), fi = f[r].imag();
            const std::int32_t at = r * width;
            up[at] = {fr * ur - fi * ui, fr * ui + fi * ur};
            down[at] = {fr * ur + fi * ui, fr * ui - fi * ur};
            up[at + stride] = {fr * vr - fi * vi, fr * vi + fi * vr};
            down[at + stride] = {fr * vr + fi * vi, fr * vi - fi * vr};
        }
    }
    fftw_execute(p.synthesis);
    return rows + 2 * T;
}

gorx_complex* pruned_nodes(const pruned_plan& p) {
    return p.scratch + 2 * p.T;
}

void pruned_analysis_reordered(const pruned_plan& p, gorx_complex* u, gorx_complex* v) {
    const std::int32_t T = p.T, n = p.n, R = T / (2 * n);
    fftw_execute(p.analysis);
    const gorx_complex* F = p.scratch;
    gorx_complex* const operands[2] = {u, v};
    for (int o = 0; o < 2; ++o) {
        gorx_complex* Y = operands[o];
        const gorx_complex* Fo = F + o * R * 2 * n;
        gorx_complex first{};
        for (std::int32_t r = 0; r < R; ++r) first += Fo[r * 2 * n];
        Y[0] = 2.0 * first;
        // Per coefficient k, the sum over the rows r of conj(f) A + f B = Re f (A + B) +
        // i Im f (B - A), A = F_r(k), B = F_r(2n - k).
        for (std::int32_t k = 1; k < n; ++k) {
            const gorx_complex* f = p.factors + k * R;
            double yr = 0.0, yi = 0.0;
            for (std::int32_t r = 0; r < R; ++r) {
                const gorx_complex A = Fo[r * 2 * n + k], B = Fo[r * 2 * n + 2 * n - k];
                const double fr = f[r].real(), fi = f[r].imag();
                const double sr = A.real() + B.real(), si = A.imag() + B.imag();
                const double dr = B.real() - A.real(), di = B.imag() - A.imag();
                yr += fr * sr - fi * di;
                yi += fr * si + fi * dr;
            }
            Y[k] = {yr, yi};
        }
    }
}

void pruned_synthesis(const pruned_plan& p, gorx_complex* u, gorx_complex* v) {
    const std::int32_t T = p.T;
    const gorx_complex* values = pruned_synthesis_reordered(p, u, v, 1.0);
    gorx_complex* const operands[2] = {u, v};
    for (int o = 0; o < 2; ++o) {
        gorx_complex* Y = operands[o];
        const gorx_complex* uo = values + o * T;
        for (std::int32_t j = 0; j < T / 2; ++j) {
            Y[2 * j] = uo[j];
            Y[2 * j + 1] = uo[T - 1 - j];
        }
    }
}

void pruned_analysis(const pruned_plan& p, gorx_complex* u, gorx_complex* v) {
    const std::int32_t T = p.T;
    gorx_complex* values = pruned_nodes(p);
    const gorx_complex* const operands[2] = {u, v};
    for (int o = 0; o < 2; ++o) {
        const gorx_complex* X = operands[o];
        gorx_complex* vo = values + o * T;
        for (std::int32_t j = 0; j < T / 2; ++j) {
            vo[j] = X[2 * j];
            vo[T - 1 - j] = X[2 * j + 1];
        }
    }
    pruned_analysis_reordered(p, u, v);
}

} // namespace gorx::fpt
