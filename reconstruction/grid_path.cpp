// The grid path's products: forward c = stage(f_hat), f = node transform of c; adjoint in
// reverse, each step the transpose of its forward counterpart.
#include "reconstruction/grid_path.hpp"

namespace gorx::reconstruction {

namespace {

// The window tabulated per node and dimension; FFT plans made once, at construction. The nodes
// stay the caller's: a copy would cost 16 bytes per node of fresh memory and a pass over them.
// The stage's coefficients are those of a function on the sphere over the doubled colatitude,
// c(-l, n) = (-1)^n c(l, n), and its adjoint reads c(l, n) and c(-l, n) as the transpose of
// writing both: the node transform may keep to that symmetry (two rows by one FFT).
constexpr std::uint32_t node_flags = PRE_DECONV | PRE_TENSOR_PSI | SEPARATE_FFT_OUTPUT |
                                     MAKE_FFT_PLANS | OWN_F_HAT | COLATITUDE_SYMMETRY;

void grid_forward(matvec_plan* header) {
    auto* p = static_cast<grid_path*>(header);
    p->stage.forward(p->f_hat, p->node.f_hat);
    p->node.f = p->f;
    if (p->direct_node_step)
        gorx_trafo_direct(&p->node);
    else
        gorx_trafo_2d(&p->node);
}

void grid_adjoint(matvec_plan* header) {
    auto* p = static_cast<grid_path*>(header);
    p->node.f = p->f;
    if (p->direct_node_step)
        gorx_adjoint_direct(&p->node);
    else
        gorx_adjoint_2d(&p->node);
    p->stage.adjoint(p->node.f_hat, p->f_hat);
}

} // namespace

grid_path::grid_path(int N, std::int64_t M, double* x, int grid, int cutoff, int threads,
                     bool direct_node, gorx_complex* coefficients, gorx_complex* values,
                     bool measured_fft)
    : stage(N, threads, measured_fft), direct_node_step(direct_node) {
    const int width = 2 * N + 2;
    N_total = std::int64_t{width} * width;
    M_total = M;
    f_hat = coefficients;
    f = values;
    matvec_forward = grid_forward;
    matvec_adjoint = grid_adjoint;
    // Bandwidth 2N+2 per angle holds the Fourier indices -N-1 ... N (the first row and column
    // stay zero).
    const int bandwidths[2] = {width, width};
    const int lengths[2] = {grid, grid};
    const std::uint32_t flags = (direct_node ? node_flags & ~MAKE_FFT_PLANS : node_flags) |
                                (measured_fft ? 0u : ESTIMATED_FFT_PASSES);
    gorx_init_guru_threads(&node, 2, bandwidths, static_cast<int>(M), lengths, cutoff, flags,
                           FFTW_ESTIMATE | FFTW_DESTROY_INPUT, threads);
    node.x = x;
    node.f = values;
    if (!direct_node) gorx_precompute_one_psi(&node);
}

void grid_path::forward_packed(const gorx_complex* a) {
    stage.forward_packed(a, node.f_hat);
    node.f = f;
    if (direct_node_step)
        gorx_trafo_direct(&node);
    else
        gorx_trafo_2d(&node);
}

void grid_path::adjoint_packed(gorx_complex* a) {
    node.f = f;
    if (direct_node_step)
        gorx_adjoint_direct(&node);
    else
        gorx_adjoint_2d(&node);
    stage.adjoint_packed(node.f_hat, a);
}

grid_path::~grid_path() {
    gorx_finalize(&node);
}

} // namespace gorx::reconstruction
