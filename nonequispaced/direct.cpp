// Direct node transforms for any dimension, the exact reference of the fast ones:
//   forward  f_j     = sum_k f_hat_k e^{-i Omega},   adjoint  f_hat_k = sum_j f_j e^{+i Omega},
// Omega = 2 pi k.x_j built as the prefix sums Omega_{t+1} = Omega_t + (2 pi x_t) k_t (for d = 1
// as (k x) 2 pi), each term by its own complex exponential so that no rounding accumulates along
// a frequency axis. Position i of an axis holds the frequency i - N/2 (odd N: -floor(N/2) ...).
#include "nonequispaced/window.hpp"

#include <gorx/nonequispaced.hpp>

#include <algorithm>
#include <complex>
#include <cstdint>

namespace {

using gorx::nonequispaced::two_pi;

struct direct_view {
    gorx_plan* p;
    const double* x; ///< the node's coordinates
    gorx_complex* f; ///< the node's value
};

/// Visits the frequencies of axes t ... d-1 below the row-major position offset, with the phase
/// Omega_t of the axes before, in storage order (node outermost, last axis fastest).
template <bool forward>
void direct_level(const direct_view& v, std::int64_t t, std::int64_t offset, double phase) {
    gorx_plan* p = v.p;
    if (t == p->d) {
        if constexpr (forward)
            *v.f += p->f_hat[offset] * std::exp(gorx_complex(0.0, -phase));
        else
            p->f_hat[offset] += *v.f * std::exp(gorx_complex(0.0, phase));
        return;
    }
    const std::int64_t N = p->N[t];
    for (std::int64_t i = 0; i < N; ++i) {
        const double k = static_cast<double>(i - N / 2);
        const double next = p->d == 1 ? (k * v.x[0]) * two_pi : phase + (v.x[t] * two_pi) * k;
        direct_level<forward>(v, t + 1, offset * N + i, next);
    }
}

template <bool forward> void direct_transform(gorx_plan* p) {
    if (p->d < 0 || !p->x || !p->f || !p->f_hat) return;
    if constexpr (forward)
        std::fill_n(p->f, p->M_total, gorx_complex{});
    else
        std::fill_n(p->f_hat, p->N_total, gorx_complex{});
    for (std::int64_t j = 0; j < p->M_total; ++j)
        direct_level<forward>({p, p->x + j * p->d, p->f + j}, 0, 0, 0.0);
}

} // namespace

void gorx_trafo_direct(gorx_plan* plan) {
    direct_transform<true>(plan);
}
void gorx_adjoint_direct(gorx_plan* plan) {
    direct_transform<false>(plan);
}
